// The end of a solo game: the result panel, the stored score and time, the closing message, the
// share card, and the high-score form with its word list and the entry it sends.
#include "solo/MCQGameManager.h"
#include "solo/Main.h"
#include "solo/solo_player.h"
#include "support/local_http_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string_view>

namespace lumbrik {
namespace {

using ::testing::Contains;
using ::testing::Pair;
using testing::SoloPlayer;
using testing::TestApp;

constexpr const char* kFirstLevel = "You stayed in level 1. Practice makes perfect!";
constexpr const char* kSecondLevel = "You reached level 2. Nice work!";
constexpr const char* kThirdLevel = "You made it to level 3. Impressive!";
constexpr const char* kOuch = "Ouch: Garvish has left the building";

// Ends a game as the ninth Next does, with `right` right answers and `seconds` of game time, and
// lets the result panel slide in.
void endGame(SoloPlayer& play, int right, float seconds) {
    play.load("mcq rivaz");
    play.answerRight();
    play.shared().correctanswers = right;
    play.shared().rundenzeit = seconds;
    play.shared().totalquestionstoask = 1;
    play.next();
    ASSERT_EQ(play.quiz().end, 1.f);
    play.step(0.45);
}

void openForm(SoloPlayer& play) {
    play.click("gameover/btnToHighscore");
    play.step(0.45);
}

class SoloResultTest : public ::testing::Test {
  protected:
    void SetUp() override { game->device().setReachabilityOverride(true); }

    TestApp game{"solo-result", testing::soloContent()};
    SoloPlayer play{game.app()};
};

TEST_F(SoloResultTest, ThePanelShowsTheCountsAndTimeAndTheScoreAndTimeAreStored) {
    endGame(play, 7, 95.5f);

    EXPECT_EQ(play.panel("gameover").x, 0.f);
    EXPECT_EQ(play.text("QuestionCard/Question"), "END OF QUESTIONS");
    EXPECT_EQ(play.text("gameover/Counts/Right/Value"), "7");
    EXPECT_EQ(play.text("gameover/Counts/Wrong/Value"), "0");
    EXPECT_EQ(play.text("gameover/Image 2/txTime"), "1:35:29");
    EXPECT_EQ(play.text("_ShareScreen/imgEntry/txScore"), "7 Questions in 1:35:29 min");
    EXPECT_EQ(play.quiz().Description, "I just scored 7 in Tolvex Android Game. CAN YOU BEAT ME?");
    EXPECT_EQ(play.text("gameover/txLevelmsg"), kThirdLevel);
    EXPECT_TRUE(play.shown("gameover/txCongratulations"));
    EXPECT_TRUE(play.shown("gameover/btnToHighscore"));
    EXPECT_FALSE(play.shown("btnNextQuestion"));
    EXPECT_EQ(play.shown("_ShareScreen/imgAndroid"), game->device().platform() == "Android");
    EXPECT_EQ(play.leben(), 0);

    EXPECT_EQ(game->prefs().getInt("Score"), 7);
    EXPECT_FLOAT_EQ(game->prefs().getFloat("Zeit"), 95.5f);
    EXPECT_FALSE(game->prefs().hasKey("Name"));

    // The timer stays stopped on the result panel.
    const std::string counter = play.text("_Timer/imgTimerCicle/Count");
    play.step(25.0);
    EXPECT_EQ(play.text("_Timer/imgTimerCicle/Count"), counter);
    EXPECT_EQ(game->scenes().activeName(), "mcq rivaz");
}

TEST_F(SoloResultTest, TheClosingMessageFollowsTheQuestionsLeftUnlessNothingWasRight) {
    struct Case {
        int left, right;
        const char* message;
    };
    const Case cases[] = {
        {0, 9, kThirdLevel},  {3, 4, kThirdLevel}, {4, 3, kSecondLevel}, {5, 1, kSecondLevel},
        {6, 2, kSecondLevel}, {7, 1, kFirstLevel}, {8, 1, kFirstLevel},  {0, 0, kOuch},
        {5, 0, kOuch},        {8, 0, kOuch},
    };
    play.load("mcq rivaz");
    for (const Case& c : cases) {
        SCOPED_TRACE("left " + std::to_string(c.left) + ", right " + std::to_string(c.right));
        play.shared().totalquestionstoask = c.left;
        play.shared().correctanswers = c.right;
        play.panel("gameover/txLevelmsg").text->text = "";
        play.quiz().stopgame();
        EXPECT_EQ(play.text("gameover/txLevelmsg"), c.message);
        // No right answer: no leaderboard entry and no congratulation.
        EXPECT_EQ(play.shown("gameover/btnToHighscore"), c.right > 0);
        EXPECT_EQ(play.shown("gameover/txCongratulations"), c.right > 0);
    }
}

TEST_F(SoloResultTest, WithoutANetworkTheLeaderboardIsNotOfferedButTheResultIsStored) {
    game->device().setReachabilityOverride(false);
    endGame(play, 3, 40.25f);
    EXPECT_FALSE(play.shown("gameover/btnToHighscore"));
    EXPECT_TRUE(play.shown("gameover/txCongratulations"));
    EXPECT_EQ(game->prefs().getInt("Score"), 3);
    EXPECT_FLOAT_EQ(game->prefs().getFloat("Zeit"), 40.25f);
}

TEST_F(SoloResultTest, TheFormSlidesInAndOutAndTypingHidesTheRefusalNotice) {
    endGame(play, 5, 60.f);
    EXPECT_EQ(play.panel("enterName").x, 450.f);
    openForm(play);
    EXPECT_EQ(play.panel("enterName").x, 0.f);

    play.type("enterName/NameBox/Name", "Admin");
    play.click("enterName/Submit");
    EXPECT_TRUE(play.shown("enterName/badword"));
    play.type("enterName/NameBox/Name", "Admin2");
    EXPECT_FALSE(play.shown("enterName/badword"));

    play.type("enterName/NameBox/Name", "Root");
    play.click("enterName/Submit");
    EXPECT_TRUE(play.shown("enterName/badword"));
    play.type("enterName/AffiliationBox/Affiliation", "R");
    EXPECT_FALSE(play.shown("enterName/badword"));

    play.click("enterName/Cancel");
    play.step(0.45);
    EXPECT_EQ(play.panel("enterName").x, -450.f);
    EXPECT_EQ(game->scenes().activeName(), "mcq rivaz");
}

TEST(SoloEntryTest, TheWordListTheLimitsAndVisibilityDecideWhatIsSent) {
    constexpr const char* kListed = "Please choose another name or affiliation.";
    constexpr const char* kNoName = "Please enter a name";
    constexpr const char* kUnseen = "Please use only characters others can see";
    struct Case {
        const char* name;
        const char* affiliation;
        std::optional<std::string> stored; // the "Name" stored, none when refused
        const char* notice;                // the refusal's message
    };
    const Case cases[] = {
        {"Anna", "", "Anna", nullptr}, // the list's final line feed leaves no empty word
        {"Admin", "", std::nullopt, kListed},
        {"ROOT", "", std::nullopt, kListed},
        {"MoDeRaToR", "", std::nullopt, kListed},
        {"Sysadmin Sam", "", "Sysadmin Sam", nullptr}, // a listed word inside a name is fine
        {"Anna", "IDIOT", std::nullopt, kListed},
        {"Anna", "Root Valley School", "Anna", nullptr},
        {"  ", "", std::nullopt, kNoName}, // blanks are no name on a list
        {" ", "", std::nullopt, kNoName},
        {"", "Chess Club", std::nullopt, kNoName},
        {"\u200b\u200b", "", std::nullopt, kUnseen},
        {"\u00a0\u202f", "", std::nullopt, kUnseen},
        {"Ann\u202eevil", "", std::nullopt, kUnseen},
        {"Ann", "Club\u2028", std::nullopt, kUnseen},
        {"Anna", "\u3000", std::nullopt, kUnseen},
        {"\u674e\u5c0f\u9f99", "\u05d3\u05e0\u05d4", "\u674e\u5c0f\u9f99", nullptr}, // any script
        {"Maximilian Sebastian", "", "Maximilian Seba", nullptr},
        {"Zo\u00eb M\u00fcller-L\u00fcdenscheidt", "", "Zo\u00eb M\u00fcller-L\u00fcde",
         nullptr},                                           // in characters
        {"OfficialSupport Team", "", std::nullopt, kListed}, // its first 15 letters are listed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("name \"") + c.name + "\", affiliation \"" + c.affiliation + "\"");
        TestApp game{"solo-entry", testing::soloContent()};
        game->device().setReachabilityOverride(true);
        SoloPlayer play{game.app()};
        endGame(play, 5, 60.f);
        openForm(play);
        play.type("enterName/NameBox/Name", c.name);
        play.type("enterName/AffiliationBox/Affiliation", c.affiliation);
        play.click("enterName/Submit");

        EXPECT_EQ(play.shown("enterName/badword"), !c.stored.has_value());
        if (c.stored) {
            EXPECT_EQ(game->prefs().getString("Name"), *c.stored);
            EXPECT_EQ(game->prefs().getString("jumptoentry"), "true");
        } else {
            EXPECT_EQ(play.text("enterName/badword"), c.notice);
            EXPECT_FALSE(game->prefs().hasKey("Name"));
            EXPECT_FALSE(game->prefs().hasKey("jumptoentry"));
        }
        play.step(0.5);
        if (!c.stored) {
            EXPECT_EQ(game->scenes().activeName(), "mcq rivaz");
            EXPECT_EQ(play.panel("enterName").x, 0.f);
        }
    }
}

TEST_F(SoloResultTest, TheFormTakesWhatTheLeaderboardKeepsCountsAndOffersTheStoredName) {
    game->prefs().setString("User", "Zo\u00eb");
    endGame(play, 5, 60.f);
    openForm(play);
    // The start menu's name is offered; the counts follow it.
    EXPECT_EQ(play.panel("enterName/NameBox/Name").inputField->text, "Zo\u00eb");
    EXPECT_EQ(play.text("enterName/NameBox/Count"), "3/15");
    EXPECT_EQ(play.text("enterName/AffiliationBox/Count"), "0/25");
    // No field holds more than is sent, and the count says so as it is typed.
    play.type("enterName/NameBox/Name", "Maximilian Sebastian");
    play.type("enterName/AffiliationBox/Affiliation", "Lindenfeld Grammar School Club");
    EXPECT_EQ(play.panel("enterName/NameBox/Name").inputField->text, "Maximilian Seba");
    EXPECT_EQ(play.text("enterName/NameBox/Count"), "15/15");
    EXPECT_EQ(play.panel("enterName/AffiliationBox/Affiliation").inputField->text,
              "Lindenfeld Grammar School");
    EXPECT_EQ(play.text("enterName/AffiliationBox/Count"), "25/25");
    // What is sent is what the field shows.
    play.click("enterName/Submit");
    EXPECT_EQ(game->prefs().getString("Name"), "Maximilian Seba");
}

// The form body as name/value pairs.
std::vector<std::pair<std::string, std::string>> formFields(std::string_view body) {
    auto decode = [](std::string_view s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '+') {
                out += ' ';
            } else if (s[i] == '%' && i + 2 < s.size()) {
                out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    std::vector<std::pair<std::string, std::string>> fields;
    while (!body.empty()) {
        const auto amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        const auto eq = pair.find('=');
        fields.emplace_back(decode(pair.substr(0, eq)),
                            eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1)));
        body.remove_prefix(amp == std::string_view::npos ? body.size() : amp + 1);
    }
    return fields;
}

TEST(SoloSubmitTest, AnAcceptedEntrySendsTheCutTextsAndTheLeaderboardTimeThenLeaves) {
    testing::LocalHttpServer server;
    server.respond(testing::ScriptedResponse{200, "OK", {}, "ok#Maximilian Seba#7#3"});
    testing::SoloApp game([&](AppOptions& o) { o.settings.hosts.leaderboard = server.url(); });
    game.app().device().setReachabilityOverride(true);
    SoloPlayer play{game.app()};
    endGame(play, 7, 95.5f);
    openForm(play);
    play.type("enterName/NameBox/Name", "Maximilian Sebastian");
    play.type("enterName/AffiliationBox/Affiliation", "Lindenfeld Grammar School Club");
    play.click("enterName/Submit");

    ASSERT_TRUE(testing::pumpUntil(game.app(), [&] { return !server.requests().empty(); }));
    const auto fields = formFields(server.requests().front().body);
    EXPECT_THAT(fields, Contains(Pair("name", "Maximilian Seba")));
    EXPECT_THAT(fields, Contains(Pair("score", "7")));
    EXPECT_THAT(fields, Contains(Pair("time", "01:35:29")));
    EXPECT_THAT(fields, Contains(Pair("affiliation", "Lindenfeld Grammar School")));

    // The panel slides out over 0.4 s; without a leaderboard scene in the build the game goes back
    // to the start menu.
    play.step(0.5);
    const char* expected = game.app().scenes().has("highscores") ? "highscores" : "start";
    EXPECT_EQ(game.app().scenes().activeName(), expected);
}

} // namespace
} // namespace lumbrik
