// The Report button of the solo quizzes' reveal and the panel it opens, on the real scenes and
// content, with the leaderboard host at an address nothing listens on: the report cannot arrive,
// the panel says so, closes by itself and the game goes on.
#include "online/question_report.h"
#include "solo/report_panel.h"
#include "support/local_http_server.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <string>

namespace lumbrik {
namespace {

using testing::TestApp;

constexpr const char* kButton = "ResponseUI/GamePanel/ReportButton";
constexpr const char* kSkip = "ResponseUI/GamePanel/SkipButton";
constexpr const char* kPanel = "ResponseUI/GamePanel/ReportPanel";
constexpr const char* kLeave = "ResponseUI/GamePanel/LeaveDialog";

class ReportPanelTest : public ::testing::Test {
  protected:
    bool click(const std::string& path) {
        Object* o = game->scene()->root().find(path);
        return o && game->click(*o).ok();
    }
    bool shown(const std::string& path) { return game.find(path).activeInHierarchy(); }
    std::string text(const std::string& path) { return game.find(path).text->text; }
    void pressBack() {
        game->device().setKey("Escape", true);
        game->device().setKey("Escape", false);
        game.frames(1);
    }

    TestApp game{"report-panel", std::nullopt, [](AppOptions& o) {
                     o.settings.hosts.leaderboard = "http://127.0.0.1:9";
                     o.settings.secrets.leaderboardSecret = "report-test";
                 }};
};

TEST_F(ReportPanelTest, EveryRevealOffersAReportThatStopsTheGameUntilItIsClosed) {
    struct Case {
        const char* scene;
        const char* answer; // a button that answers the question on screen
        const char* clock;  // the label that counts down
        const char* count;  // the label that numbers the questions
        bool hasSkip;
    };
    const Case cases[] = {
        {"mcq rivaz", "ResponseUI/GamePanel/Background/anSwerspanel/answers panel/option1",
         "ResponseUI/GamePanel/_Timer/imgTimerCicle/Count", "ResponseUI/GamePanel/txZähler", false},
        {"tf gk", "ResponseUI/GamePanel/TrueButton", "ResponseUI/GamePanel/Clock/Time",
         "ResponseUI/GamePanel/Progress", true},
        {"random quiz", "ResponseUI/GamePanel/option1", "ResponseUI/GamePanel/Clock/Time",
         "ResponseUI/GamePanel/Progress", true},
        {"level 1", "ResponseUI/GamePanel/option1", "ResponseUI/GamePanel/Clock/Time",
         "ResponseUI/GamePanel/Progress", true},
        // A level with one clock for all its questions: the clock must not run under the panel.
        {"level 3", "ResponseUI/GamePanel/option1", "ResponseUI/GamePanel/Clock/Time",
         "ResponseUI/GamePanel/Progress", true},
    };
    game->device().setReachabilityOverride(true);
    game->prefs().setInt("levelsunlocked", 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        game.load(c.scene);
        game.step(0.5);
        EXPECT_FALSE(shown(kButton)) << "nothing to report before the reveal";
        ASSERT_TRUE(click(c.answer));
        game.frames(1);
        ASSERT_TRUE(shown(kButton));
        EXPECT_EQ(text(kButton), "Report");
        if (c.hasSkip) {
            EXPECT_FALSE(shown(kSkip)) << "the button takes Skip's place";
        }
        const std::string asked = text(c.count);

        ASSERT_TRUE(click(kButton));
        ASSERT_TRUE(shown(kPanel));
        EXPECT_TRUE(shown(std::string(kPanel) + "/Box/Choices"));
        for (const report::Choice& choice : report::kChoices)
            EXPECT_EQ(text(std::string(kPanel) + "/Box/Choices/" + std::string(choice.reason)), choice.label);
        const std::string frozen = text(c.clock);
        game.step(3.0); // longer than any reveal's pause
        EXPECT_TRUE(shown(kPanel)) << "the reveal waits while the panel is open";
        EXPECT_EQ(text(c.clock), frozen);

        // The back key closes the panel, and only the panel; Cancel closes it too.
        pressBack();
        EXPECT_FALSE(shown(kPanel));
        EXPECT_FALSE(shown(kLeave));
        EXPECT_EQ(game->clock().timeScale(), 1.0);
        ASSERT_TRUE(click(kButton));
        ASSERT_TRUE(click(std::string(kPanel) + "/Box/Cancel"));
        EXPECT_FALSE(shown(kPanel));

        // A choice: the post cannot arrive, the panel says so and closes by itself; the report
        // can be tried again, and the game goes on.
        ASSERT_TRUE(click(kButton));
        ASSERT_TRUE(click(std::string(kPanel) + "/Box/Choices/typo"));
        EXPECT_FALSE(shown(std::string(kPanel) + "/Box/Choices"));
        const std::string notice = std::string(kPanel) + "/Box/Notice";
        ASSERT_TRUE(testing::pumpUntil(game.app(), [&] { return text(notice) != ReportPanel::kSending; }));
        EXPECT_EQ(text(notice), report::notice(report::Outcome::Offline));
        EXPECT_EQ(text(std::string(kPanel) + "/Box/Cancel"), "Close");
        game.step(ReportPanel::kNoticeSeconds - 0.2);
        EXPECT_TRUE(shown(notice)) << "the outcome stays a while";
        game.step(0.3);
        EXPECT_FALSE(shown(kPanel));
        EXPECT_EQ(text(kButton), "Report");
        if (std::string(c.scene) == "mcq rivaz") {
            ASSERT_TRUE(click("ResponseUI/GamePanel/btnNextQuestion"));
        }
        game.step(1.5);
        EXPECT_NE(text(c.count), asked) << "the next question";
        EXPECT_FALSE(shown(kButton));
    }
}

} // namespace
} // namespace lumbrik
