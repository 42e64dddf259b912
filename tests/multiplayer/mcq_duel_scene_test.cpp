// The duel scene on one headless game without a network: its question pool (the shipped one and
// pools it cannot use) and what leaving it does to the solo game's lives counter.
#include "multiplayer/mcq_duel_rules.h"
#include "multiplayer/multiplayer_mcq_game.h"
#include "solo/MCQGameManager.h"
#include "solo/Main.h"
#include "support/local_http_server.h"
#include "support/result_assert.h"
#include "support/test_app.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>
#include <sstream>

namespace lumbrik {
namespace {

using testing::TestApp;
constexpr const char* kScene = "multiplayer_mcq_general";

multiplayer_mcq_game& duelOf(TestApp& game) {
    for (Controller* c : game->scene()->controllers()) {
        if (auto* duel = dynamic_cast<multiplayer_mcq_game*>(c))
            return *duel;
    }
    throw std::runtime_error("no duel controller in " + game->scenes().activeName());
}

TEST(McqDuelScene, TheShippedPoolIsCompleteAndNewToTheGame) {
    TestApp game("duel-pool");
    game.load(kScene);
    multiplayer_mcq_game& duel = duelOf(game);
    EXPECT_TRUE(duel.poolProblem().empty()) << duel.poolProblem();
    ASSERT_EQ(duel.unansweredQuestions.size(), duel.questions.size()) << "every question is usable";
    EXPECT_GE(duel.unansweredQuestions.size(), 60u);

    // Other modes' questions, so that the duel asks its own.
    std::set<std::string> elsewhere;
    std::ifstream table(testing::contentRoot() / "text" / "questions.csv");
    for (std::string line; std::getline(table, line);)
        elsewhere.insert(line.substr(0, line.find(';')));
    for (const char* file : {"challenge.json", "randomquiz.json"}) {
        std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& j) {
            if (j.is_object()) {
                for (const auto& [k, v] : j.items()) {
                    if ((k == "mcq" || k == "question") && v.is_string())
                        elsewhere.insert(v.get<std::string>());
                    else
                        walk(v);
                }
            } else if (j.is_array()) {
                for (const auto& v : j)
                    walk(v);
            }
        };
        walk(nlohmann::json::parse(*game->content().read(std::string("text/") + file)));
    }

    int perLevel[4] = {0, 0, 0, 0};
    std::set<std::string> texts;
    for (const mcqquestion& q : duel.unansweredQuestions) {
        ++perLevel[q.level];
        EXPECT_TRUE(texts.insert(q.mcq).second) << "twice: " << q.mcq;
        EXPECT_FALSE(elsewhere.contains(q.mcq)) << "asked by another mode too: " << q.mcq;
        const std::set<std::string> answers = {q.option1, q.option2, q.option3, q.option4};
        EXPECT_EQ(answers.size(), 4u) << "answers repeat: " << q.mcq;
        EXPECT_TRUE(q.atrue && !q.btrue && !q.ctrue && !q.dtrue) << "the pool keeps the right answer first";
    }
    // A duel takes three questions of each level; far more keep duels varied.
    for (int level = 1; level <= 3; ++level)
        EXPECT_GE(perLevel[level], 20) << "level " << level;
}

TEST(McqDuelScene, APoolTheDuelCannotUseIsNamedInTheWaitingRoom) {
    struct Case {
        const char* name;
        std::string file;
        std::string problem;
    } cases[] = {
        {"empty", R"({"questions": []})", "No questions could be loaded for the duel"},
        {"five",
         R"({"questions": [)"
         R"({"mcq": "q1", "option1": "a", "option2": "b", "option3": "c", "option4": "d", "level": 1},)"
         R"({"mcq": "q2", "option1": "a", "option2": "b", "option3": "c", "option4": "d", "level": 1},)"
         R"({"mcq": "q3", "option1": "a", "option2": "b", "option3": "c", "option4": "d", "level": 2},)"
         R"({"mcq": "q4", "option1": "a", "option2": "b", "option3": "c", "option4": "d", "level": 3},)"
         R"({"mcq": "q5", "option1": "a", "option2": "b", "option3": "c", "option4": "d", "level": 3},)"
         R"({"mcq": "no level", "option1": "a", "option2": "b", "option3": "c", "option4": "d"},)"
         R"({"mcq": "", "option1": "a", "option2": "b", "option3": "c", "option4": "d", "level": 2},)"
         R"({"mcq": "no answer", "option1": "a", "option2": "", "option3": "c", "option4": "d", "level": 2}]})",
         "The duel needs 9 questions but only 5 could be loaded, so it cannot start."},
    };
    for (const Case& c : cases) {
        const auto overlay = testing::makeTempDir(std::string("duel-overlay-") + c.name);
        std::filesystem::create_directories(overlay / "text");
        std::ofstream(overlay / "text" / "duel_mcq.json") << c.file;
        TestApp game(c.name, overlay);
        game.load(kScene);
        multiplayer_mcq_game& duel = duelOf(game);
        EXPECT_NE(duel.poolProblem().find(c.problem), std::string::npos)
            << c.name << ": " << duel.poolProblem();
        EXPECT_EQ(game.find("ResponseUI/_Waiting/poolnotice").text->text, duel.poolProblem()) << c.name;
        EXPECT_FALSE(game.find("ResponseUI/_Waiting/Play !").activeSelf()) << c.name;
        std::filesystem::remove_all(overlay);
    }
}

TEST(McqDuelScene, LeavingTheDuelLetsTheNextSoloGameStartAnew) {
    TestApp game("duel-leben");
    // A solo game left half-way would go on from its third question if the lives said so.
    game->shared<MCQGameManager::Shared>().totalquestionstoask = 3;
    game.load(kScene);
    EXPECT_EQ(Main::leben(game.app()), mcqduel::kLives);
    game.load("mcq rivaz");
    EXPECT_EQ(Main::leben(game.app()), 2);
    EXPECT_EQ(game->shared<MCQGameManager::Shared>().totalquestionstoask, 9) << "a new solo game";

    // Any way out counts, the back button too.
    game.load(kScene);
    duelOf(game).OnbtnBack();
    game.frames(1);
    EXPECT_EQ(game->scenes().activeName(), "play_with_friend");
    EXPECT_EQ(Main::leben(game.app()), 0);
}

// The decoded value of `name` in a URL-encoded form body.
std::string formValue(const std::string& body, const std::string& name) {
    std::istringstream pairs(body);
    for (std::string pair; std::getline(pairs, pair, '&');) {
        if (!pair.starts_with(name + "="))
            continue;
        std::string value;
        for (std::size_t i = name.size() + 1; i < pair.size(); ++i) {
            if (pair[i] == '%' && i + 2 < pair.size()) {
                value += static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                value += pair[i] == '+' ? ' ' : pair[i];
            }
        }
        return value;
    }
    return "(absent)";
}

TEST(McqDuelScene, TheLeaderboardEntrySendsTheDuelsScoreAndTimeAndOpensTheList) {
    testing::LocalHttpServer server;
    server.respond(testing::ScriptedResponse{200, "OK", {}, "ok#Maximilian Seba#6#4"});
    const auto dataDir = testing::makeTempDir("duel-entry");
    AppOptions options;
    options.settings = testing::closedHosts();
    options.contentRoot = testing::contentRoot();
    options.dataDir = dataDir;
    options.settings.hosts.leaderboard = server.url();
    options.logger =
        std::make_shared<spdlog::logger>("entry", std::make_shared<spdlog::sinks::null_sink_mt>());
    auto app = testing::createApp(options);
    // As a duel's end leaves them; the form offers the name of the private-room screen.
    app->prefs().setFloat("mpScore", 6.f);
    app->prefs().setFloat("mpZeit", 95.5f);
    app->prefs().setString("multiplayerName", "Max");
    ASSERT_TRUE(testing::succeeded(app->loadAndRunFrame(kScene, TestApp::kDt)));
    multiplayer_mcq_game& duel = *[&] {
        for (Controller* c : app->scene()->controllers())
            if (auto* d = dynamic_cast<multiplayer_mcq_game*>(c))
                return d;
        return static_cast<multiplayer_mcq_game*>(nullptr);
    }();
    auto steps = [&](double seconds) {
        for (double t = 0; t < seconds; t += TestApp::kDt)
            app->frame(TestApp::kDt);
    };

    duel.OnbtnAddToHighscore();
    steps(0.5);
    EXPECT_EQ(duel.enterName->x, 0.f);
    EXPECT_EQ(duel.inputName->text, "Max");

    // A listed word is refused, as name or as affiliation; editing the name takes the notice away.
    for (const auto& [name, affiliation] :
         {std::pair{"Admin", ""}, std::pair{"Max", "ROOT"}, std::pair{" ", ""}}) {
        duel.inputName->text = name;
        duel.inputAffiliation->text = affiliation;
        duel.OnbtnSubmit();
        EXPECT_TRUE(duel.badword->activeSelf()) << name << "/" << affiliation;
    }
    Object* nameField = app->scene()->find("ResponseUI/GamePanel/ui/enterName/NameBox/Name");
    ASSERT_TRUE(testing::succeeded(app->typeInto(*nameField, "Maximilian Sebastian")));
    EXPECT_FALSE(duel.badword->activeSelf());
    duel.inputAffiliation->text = "Lindenfeld Grammar School Club";
    duel.OnbtnSubmit();
    EXPECT_EQ(app->prefs().getString("Name"), "Maximilian Seba");
    EXPECT_EQ(app->prefs().getString("jumptoentry"), "true");

    ASSERT_TRUE(testing::pumpUntil(*app, [&] { return !server.requests().empty(); }));
    const std::string body = server.requests().front().body;
    EXPECT_EQ(formValue(body, "name"), "Maximilian Seba");
    EXPECT_EQ(formValue(body, "score"), "6");
    EXPECT_EQ(formValue(body, "time"), "01:35:29");
    EXPECT_EQ(formValue(body, "affiliation"), "Lindenfeld Grammar School");
    steps(0.5);
    EXPECT_EQ(app->scenes().activeName(), "highscores");
    app.reset();
    std::filesystem::remove_all(dataDir);
}

} // namespace
} // namespace lumbrik
