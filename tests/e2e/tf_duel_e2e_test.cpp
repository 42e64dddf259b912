// True/false duels between headless games in one process against a real lumbrik-server on
// 127.0.0.1, matched by the connection screen. The duel scene is the real one with a short list of
// statements put in through a content overlay; its turns are shortened from the scene's 5 seconds
// to kTurnSeconds and its reveals from 1 second to kRevealSeconds, so the duels run quickly.
#include "multiplayer/multiplayer_tf_game.h"
#include "support/rooms_server_process.h"
#include "support/slow_build.h"
#include "support/tcp_proxy.h"
#include "support/test_app.h"

#include <algorithm>

#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <spdlog/spdlog.h>
#include <thread>

namespace lumbrik {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::RoomsServerProcess;
using testing::TestApp;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kDuel = "multiplayer_tf_general";
constexpr const char* kPanel = "ResponseUI/GamePanel/";
constexpr double kTurnSeconds = 1.0;
constexpr double kRevealSeconds = 0.5;

// What a player does in a turn, by the truth of the statement on screen (the duel draws the order
// of its statements, so the tests answer by what they see).
enum class Tap { None, Right, Wrong, WrongThenRight };

// The right answers run true, false, true. The plans and expected scores in the tests are worked
// out from this order, so a change here alters them all.
const json kStatements = json::array({
    {{"question", "First statement, which is true."}, {"isTrue", true}},
    {{"question", "Second statement, which is false."}, {"isTrue", false}},
    {{"question", "Third statement, which is true."}, {"isTrue", true}},
});

// What one game saw of a duel.
struct Seen {
    std::vector<std::string> statements; // the statement of each turn, in the order shown
    std::vector<int> turns;
    std::vector<SteadyClock::time_point> starts;
    // Of each turn: the status line and the answer line on its last frame before the next turn,
    // and when the answer line first told the answer.
    std::vector<std::string> lastStatus, lastAnswer;
    std::vector<std::optional<SteadyClock::time_point>> toldAt;
};

class TfDuelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(server.url().empty()) << server.error();
        address = server.url();
        dir = testing::makeTempDir("tf-duel");
        useStatements(json(kStatements));
    }
    void TearDown() override {
        games.clear();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // The real duel scene with `statements` as its list and their number as its count.
    void useStatements(const json& statements) {
        std::ifstream in(testing::contentRoot() / "scenes" / (std::string(kDuel) + ".json"));
        json scene = json::parse(in);
        for (json& object : scene["objects"]) {
            if (object.contains("controllers")) {
                json& fields = object["controllers"][0]["fields"];
                fields["questions"] = statements;
                fields["totalquestionstoask"] = statements.size();
                fields["turnSeconds"] = kTurnSeconds;
                fields["revealSeconds"] = kRevealSeconds;
            }
        }
        overlay = dir / ("overlay-" + std::to_string(overlays++));
        std::filesystem::create_directories(overlay / "scenes");
        std::ofstream(overlay / "scenes" / (std::string(kDuel) + ".json")) << scene.dump();
    }

    TestApp& addGame(const std::string& name) {
        // The overlay is passed at construction, so a later useStatements does not reach this
        // game. Holding the games by pointer keeps the returned references valid while the vector
        // grows.
        games.push_back(std::make_unique<TestApp>(name, overlay));
        TestApp& game = *games.back();
        game->rooms().setAddress(address);
        return game;
    }

    // All games advance together, even when a test waits for just one: a peer that stood still
    // could not answer its opponent. The sleep gives the server process time to pass messages on.
    void frame() {
        for (auto& game : games)
            game->app().frame(TestApp::kDt);
        std::this_thread::sleep_for(2ms);
    }
    // The condition is tested after a frame, never before the first one, so an input set just
    // before the call has been processed once. The limit is real time, not game time.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
        const auto deadline = SteadyClock::now() + limit;
        while (SteadyClock::now() < deadline) {
            frame();
            if (done())
                return true;
        }
        return false;
    }

    static multiplayer_tf_game* duel(TestApp& game) {
        if (!game->scene() || game->scenes().activeName() != kDuel)
            return nullptr;
        for (Controller* c : game->scene()->controllers()) {
            if (auto* d = dynamic_cast<multiplayer_tf_game*>(c))
                return d;
        }
        return nullptr;
    }
    static std::string text(TestApp& game, const std::string& path) {
        return game.find(kPanel + path).text->text;
    }
    static bool click(TestApp& game, const std::string& path) {
        Object* o = game->scene()->root().find(kPanel + path);
        return o && game->click(*o).ok();
    }

    // Both games through the connection screen into one duel room; the first is the master.
    void match(TestApp& first, TestApp& second) {
        // The games enter one after the other, not together. The first is already in the duel
        // scene before the second connects, so it opens the room and becomes its master.
        for (TestApp* game : {&first, &second}) {
            (*game)->prefs().setString("Multiplayer_Category", kDuel);
            game->load("multiplayer_menu");
            ASSERT_TRUE(
                runUntil([&] { return text(*game, "StateCard/statetext") == "You can connect now"; }));
            // The nickname is the name of the app's log, the same one that SCOPED_TRACE prints in
            // the tests.
            game->find(std::string(kPanel) + "NickBox/NickName").inputField->text = game->app().log().name();
            ASSERT_TRUE(click(*game, "connectbutton"));
            ASSERT_TRUE(runUntil([&] { return duel(*game) != nullptr; }));
        }
        ASSERT_TRUE(first->rooms().isMasterClient());
    }

    static void tap(TestApp& game, Tap what) {
        const auto press = [&](bool sayTrue) {
            click(game, std::string("Answers/") + (sayTrue ? "TrueButton" : "FalseButton"));
        };
        multiplayer_tf_game* d = duel(game);
        if (!d || d->currentquestionnumber < 0)
            return;
        const bool truth = d->questions.at(static_cast<std::size_t>(d->currentquestionnumber)).isTrue;
        switch (what) {
        case Tap::None:
            break;
        case Tap::Right:
            press(truth);
            break;
        case Tap::Wrong:
            press(!truth);
            break;
        case Tap::WrongThenRight:
            press(!truth);
            press(truth);
            break;
        }
    }

    // The statements of the duel on `game`, in the order it asks them.
    static std::vector<std::string> orderOf(TestApp& game) {
        std::vector<std::string> texts;
        if (multiplayer_tf_game* d = duel(game)) {
            for (const std::size_t i : d->statementOrder())
                texts.push_back(d->questions.at(i).question);
        }
        return texts;
    }

    // Runs the duel to its end on every game in `players`, tapping as `plans` say in each turn
    // (and calling `during(turn)` once when the first game begins a turn); records what each saw.
    std::map<TestApp*, Seen> play(const std::map<TestApp*, std::vector<Tap>>& plans,
                                  const std::function<void(TestApp&, int)>& during = {}) {
        std::map<TestApp*, Seen> seen;
        const auto allEnded = [&] {
            for (const auto& [game, plan] : plans) {
                multiplayer_tf_game* d = duel(*game);
                if (!d || !d->isEnded)
                    return false;
            }
            return true;
        };
        const auto deadline = SteadyClock::now() + 40s;
        while (!allEnded() && SteadyClock::now() < deadline) {
            frame();
            for (const auto& [game, plan] : plans) {
                multiplayer_tf_game* d = duel(*game);
                Seen& s = seen[game];
                if (!d || d->isEnded || d->turn() < 1)
                    continue;
                if (!s.turns.empty() && s.turns.back() == d->turn()) {
                    s.lastStatus.back() = text(*game, "Status");
                    s.lastAnswer.back() = text(*game, "StatementCard/Kicker");
                    if (!s.toldAt.back() && s.lastAnswer.back().starts_with("✓"))
                        s.toldAt.back() = SteadyClock::now();
                    continue;
                }
                s.turns.push_back(d->turn());
                s.lastStatus.emplace_back();
                s.lastAnswer.emplace_back();
                s.toldAt.emplace_back();
                s.statements.push_back(text(*game, "StatementCard/Statement"));
                s.starts.push_back(SteadyClock::now());
                const auto index = static_cast<std::size_t>(d->turn() - 1);
                tap(*game, index < plan.size() ? plan[index] : Tap::None);
                if (during)
                    during(*game, d->turn());
            }
        }
        EXPECT_TRUE(allEnded()) << "the duel did not end in time";
        return seen;
    }

    RoomsServerProcess server;
    std::string address;
    std::filesystem::path dir;
    std::filesystem::path overlay;
    int overlays = 0;
    std::vector<std::unique_ptr<TestApp>> games;
};

std::vector<std::string> sortedStatementTexts(std::size_t count) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i)
        texts.push_back(kStatements[i]["question"]);
    std::sort(texts.begin(), texts.end());
    return texts;
}

std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

TEST_F(TfDuelTest, BothSeeTheSameStatementsInTurnsOfTheSceneLengthAndTheWinnerTakesTheCoins) {
    TestApp& alice = addGame("Alice");
    TestApp& bob = addGame("Bob");
    match(alice, bob);

    // During turn 2 both show the turn's status; the verdicts of the taps are checked on the way.
    std::map<TestApp*, std::string> verdictAfterTurn1, answerAfterTurn1;
    const auto seen = play({{&alice, {Tap::Right, Tap::Right, Tap::Right}},
                            {&bob, {Tap::None, Tap::WrongThenRight, Tap::Right}}},
                           [&](TestApp& game, int turn) {
                               if (turn == 1) {
                                   verdictAfterTurn1[&game] = text(game, "Verdict");
                                   answerAfterTurn1[&game] = text(game, "StatementCard/Kicker");
                               }
                               if (turn == 2) {
                                   EXPECT_FALSE(game.find(std::string(kPanel) + "Answers").activeSelf())
                                       << "one answer per turn: the answers are hidden after a tap";
                               }
                           });
    EXPECT_EQ(verdictAfterTurn1[&alice], "✓");
    EXPECT_EQ(verdictAfterTurn1[&bob], "") << "no tap, no verdict picture";
    const bool firstIsTrue = seen.at(&alice).statements.at(0).ends_with("which is true.");
    EXPECT_EQ(answerAfterTurn1[&alice], firstIsTrue ? "✓ The answer is True" : "✓ The answer is False")
        << "told once her answer is in";
    EXPECT_EQ(answerAfterTurn1[&bob], "True or false?") << "not told while he can still answer";
    EXPECT_EQ(seen.at(&alice).lastStatus, (std::vector<std::string>{"Correct", "Correct", "Correct"}));
    EXPECT_EQ(seen.at(&bob).lastStatus, (std::vector<std::string>{"Time's up", "Wrong", "Correct"}));
    // Bob's time ran out in turn 1: the answer showed through the whole reveal.
    ASSERT_TRUE(seen.at(&bob).toldAt.at(0));
    EXPECT_GT(std::chrono::duration<double>(seen.at(&bob).starts.at(1) - *seen.at(&bob).toldAt[0]).count(),
              kRevealSeconds - 0.1 * testing::kSlowBuild);

    for (TestApp* game : {&alice, &bob}) {
        SCOPED_TRACE(game->app().log().name());
        const Seen& s = seen.at(game);
        // Every statement once, in the order both players drew from the room.
        EXPECT_EQ(sorted(s.statements), sortedStatementTexts(3));
        EXPECT_EQ(s.statements, seen.at(&alice).statements);
        EXPECT_EQ(s.statements, orderOf(*game));
        EXPECT_EQ(s.turns, (std::vector<int>{1, 2, 3}));
        ASSERT_EQ(s.starts.size(), 3u);
        // A turn never ends early (each start is seen up to a frame late), its reveal holds for the
        // scene's pause, and the next turn begins then, before the master's fallback would start it.
        for (std::size_t i = 1; i < s.starts.size(); ++i) {
            const double gap = std::chrono::duration<double>(s.starts[i] - s.starts[i - 1]).count();
            EXPECT_GT(gap, kTurnSeconds + kRevealSeconds - 0.1 * testing::kSlowBuild) << "turn " << i + 1;
            EXPECT_LT(gap, kTurnSeconds + kRevealSeconds + multiplayer_tf_game::kTurnGraceSeconds)
                << "turn " << i + 1;
        }
        // Up to the next statement each turn shows its answer, and what became of the player's.
        for (std::size_t i = 0; i < s.statements.size(); ++i) {
            const bool isTrue = s.statements[i].ends_with("which is true.");
            EXPECT_EQ(s.lastAnswer.at(i), isTrue ? "✓ The answer is True" : "✓ The answer is False")
                << "turn " << i + 1;
        }
        EXPECT_EQ(text(*game, "Status"), "Game End");
        EXPECT_EQ(text(*game, "Time"), "0.0");
        EXPECT_EQ(text(*game, "StatementCard/Statement"), "");
        EXPECT_FALSE(game->find(std::string(kPanel) + "Answers").activeSelf());
    }
    // The clients' turns start together.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_LT(std::chrono::abs(seen.at(&alice).starts[i] - seen.at(&bob).starts[i]),
                  150ms * testing::kSlowBuild)
            << "turn " << i + 1;

    // Alice 3, Bob 1: only the first (wrong) of his two taps in turn 2 counted.
    EXPECT_EQ(text(alice, "GameOver/winorlose"), "You Win");
    EXPECT_EQ(text(alice, "GameOver/stars"), "★★★");
    EXPECT_EQ(text(alice, "GameOver/Scores/Local"), "Your Score :     3");
    EXPECT_EQ(text(alice, "GameOver/Scores/Remote"), "Opponent Score :     1");
    EXPECT_EQ(text(alice, "GameOver/Coins/Balance"), "100  Previously : 0");
    EXPECT_EQ(text(bob, "GameOver/winorlose"), "You Lose");
    EXPECT_EQ(text(bob, "GameOver/stars"), "☆☆☆");
    EXPECT_EQ(text(bob, "GameOver/Scores/Local"), "Your Score :     1");
    EXPECT_EQ(text(bob, "GameOver/Scores/Remote"), "Opponent Score :     3");
    EXPECT_EQ(text(bob, "GameOver/Coins/Balance"), "-100  Previously : 0");

    const std::map<std::string, int> aliceKeys = {{"Coins", 100},
                                                  {"Multiplayer_stars", 3},
                                                  {"Multiplayer_tf_played", 1},
                                                  {"Multiplayer_tf_won", 1},
                                                  {"Multiplayer_tf_lost", 0},
                                                  {"Multiplayer_tf_draw", 0}};
    const std::map<std::string, int> bobKeys = {
        {"Coins", -100},           {"Multiplayer_stars", 0},   {"Multiplayer_tf_played", 1},
        {"Multiplayer_tf_won", 0}, {"Multiplayer_tf_lost", 1}, {"Multiplayer_tf_draw", 0}};
    for (const auto& [key, value] : aliceKeys)
        EXPECT_EQ(alice->prefs().getInt(key, -999), value) << "Alice " << key;
    for (const auto& [key, value] : bobKeys)
        EXPECT_EQ(bob->prefs().getInt(key, -999), value) << "Bob " << key;

    // The result panel slid in; its menu button leaves the service for the duel menu.
    alice.step(1.0);
    EXPECT_FLOAT_EQ(alice.find(std::string(kPanel) + "GameOver").x, 0.f);
    ASSERT_TRUE(click(alice, "GameOver/btnMenu"));
    alice.frames(1);
    EXPECT_EQ(alice->scenes().activeName(), "multiplayer_category_select");
    EXPECT_FALSE(alice->rooms().connected());

    // The statistics screen shows the results.
    bob.load("user_multiplayer_stats");
    EXPECT_EQ(text(bob, "Tf/total"), "1");
    EXPECT_EQ(text(bob, "Tf/details"), "Wins : 0\nLoss : 1\nDraw 0");
    EXPECT_EQ(text(bob, "CoinsTile/coins"), "-100");
    EXPECT_EQ(text(bob, "StarsTile/stars"), "0");
}

// The Report button of a statement's reveal: its panel lies over the duel, the turn clock runs
// on under it for both players, and the next statement takes it away.
TEST_F(TfDuelTest, AReportOnTheRevealLiesOverTheDuelAndTheNextStatementTakesItAway) {
    TestApp& alice = addGame("Alice");
    TestApp& bob = addGame("Bob");
    match(alice, bob);
    const auto shown = [](TestApp& game, const std::string& path) {
        return game.find(kPanel + path).activeInHierarchy();
    };
    ASSERT_TRUE(runUntil([&] { return duel(alice)->turn() == 1 && duel(bob)->turn() == 1; }));
    EXPECT_FALSE(shown(bob, "ReportButton")) << "nothing to report before the answer";
    tap(bob, Tap::Right);
    frame();
    ASSERT_TRUE(click(bob, "ReportButton"));
    EXPECT_TRUE(shown(bob, "ReportPanel"));
    EXPECT_EQ(bob->clock().timeScale(), 1.0);
    ASSERT_TRUE(runUntil([&] { return duel(alice)->turn() == 2 && duel(bob)->turn() == 2; }))
        << "the next statement comes for both while the panel is open";
    EXPECT_FALSE(shown(bob, "ReportPanel"));
    EXPECT_FALSE(shown(bob, "ReportButton"));
}

TEST_F(TfDuelTest, EqualScoresAreADrawForBoth) {
    useStatements(json::array({kStatements[0], kStatements[1]}));
    TestApp& alice = addGame("Alice");
    TestApp& bob = addGame("Bob");
    alice->prefs().setInt("Coins", 40);
    match(alice, bob);
    play({{&alice, {Tap::Right, Tap::Wrong}}, {&bob, {Tap::Right, Tap::None}}});

    for (TestApp* game : {&alice, &bob}) {
        SCOPED_TRACE(game->app().log().name());
        EXPECT_EQ(text(*game, "GameOver/winorlose"), "Draw");
        EXPECT_EQ(text(*game, "GameOver/stars"), "★☆☆");
        EXPECT_EQ(text(*game, "GameOver/Scores/Local"), "Your Score :     1");
        EXPECT_EQ(text(*game, "GameOver/Scores/Remote"), "Opponent Score :     1");
        EXPECT_EQ((*game)->prefs().getInt("Multiplayer_stars"), 1);
        EXPECT_EQ((*game)->prefs().getInt("Multiplayer_tf_draw"), 1);
        EXPECT_EQ((*game)->prefs().getInt("Multiplayer_tf_played"), 1);
    }
    EXPECT_EQ(text(alice, "GameOver/Coins/Balance"), "-10  Previously : 40");
    EXPECT_EQ(alice->prefs().getInt("Coins"), -10);
    EXPECT_EQ(bob->prefs().getInt("Coins"), -50);

    alice.load("user_multiplayer_stats");
    EXPECT_EQ(text(alice, "Tf/details"), "Wins : 0\nLoss : 0\nDraw 1");
    EXPECT_EQ(text(alice, "CoinsTile/coins"), "-10");
    EXPECT_EQ(text(alice, "StarsTile/stars"), "1");
}

class TfDuelLeaveTest : public TfDuelTest {
  protected:
    // One player presses the back key in turn 2; the other plays on alone and, at the end, wins
    // against 0. When the master is the one who leaves, the other takes over starting the turns.
    void leaveInTurnTwo(bool masterLeaves) {
        TestApp& alice = addGame("Alice");
        TestApp& bob = addGame("Bob");
        match(alice, bob);
        TestApp& leaver = masterLeaves ? alice : bob;
        TestApp& stayer = masterLeaves ? bob : alice;

        // Both score in turn 1, so the leaver's point would count if it were kept.
        ASSERT_TRUE(runUntil([&] { return duel(alice)->turn() == 1 && duel(bob)->turn() == 1; }));
        tap(alice, Tap::Right);
        tap(bob, Tap::Right);
        ASSERT_TRUE(runUntil([&] { return duel(stayer)->turn() == 2; }));
        leaver->device().setKey("Escape", true);
        frame();
        leaver->device().setKey("Escape", false);
        frame();
        EXPECT_EQ(leaver->scenes().activeName(), "multiplayer_category_select");
        EXPECT_FALSE(leaver->rooms().connected());

        // The one left keeps the clock and the status line of the running turn.
        ASSERT_TRUE(runUntil([&] { return !stayer->rooms().nextPlayer(); }));
        const std::string timeBefore = text(stayer, "Time");
        ASSERT_TRUE(runUntil([&] { return text(stayer, "Time") != timeBefore; }, 3s)) << "the clock runs";
        ASSERT_TRUE(runUntil([&] { return duel(stayer)->turn() == 3; }, 10s)) << "the turns go on";
        ASSERT_EQ(orderOf(stayer).size(), 3u);
        EXPECT_EQ(text(stayer, "StatementCard/Statement"), orderOf(stayer)[2]);
        frame();
        EXPECT_EQ(text(stayer, "Status"), "Question : 3 of 3");
        EXPECT_TRUE(text(stayer, "Time").ends_with(" Seconds")) << text(stayer, "Time");
        const float fill = duel(stayer)->TimerFillImage->fill;
        ASSERT_TRUE(runUntil([&] { return duel(stayer)->TimerFillImage->fill > fill + 0.1f; }, 3s))
            << "the timer bar fills";
        tap(stayer, Tap::Right);
        ASSERT_TRUE(runUntil([&] { return duel(stayer)->isEnded; }, 10s)) << "the duel reaches its end";
        EXPECT_EQ(text(stayer, "GameOver/winorlose"), "You Win");
        EXPECT_EQ(text(stayer, "GameOver/Scores/Local"), "Your Score :     2");
        EXPECT_EQ(text(stayer, "GameOver/Scores/Remote"), "Opponent Score :     0");
        EXPECT_EQ(stayer->prefs().getInt("Multiplayer_tf_won"), 1);
        EXPECT_EQ(stayer->prefs().getInt("Coins"), 100);
        EXPECT_FALSE(leaver->prefs().hasKey("Multiplayer_tf_played")) << "a duel left early is not settled";
    }
};

TEST_F(TfDuelLeaveTest, TheOpponentLeavesAndTheDuelSettlesAgainstZero) {
    leaveInTurnTwo(false);
}

TEST_F(TfDuelLeaveTest, TheMasterLeavesAndTheOtherPlaysOnAsMaster) {
    leaveInTurnTwo(true);
}

TEST_F(TfDuelTest, ALinkCutInATurnComesBackAndTheDuelPlaysOnWithTheSameStatements) {
    testing::TcpProxy proxy(server.port());
    TestApp& alice = addGame("Alice");
    TestApp& bob = addGame("Bob");
    bob->rooms().setAddress("ws://127.0.0.1:" + std::to_string(proxy.port()));
    match(alice, bob);
    ASSERT_TRUE(runUntil([&] { return duel(alice)->turn() == 1 && duel(bob)->turn() == 1; }));
    tap(alice, Tap::Right);
    tap(bob, Tap::Right);
    ASSERT_TRUE(runUntil([&] { return duel(alice)->turn() == 2 && duel(bob)->turn() == 2; }));

    // Bob's link drops in turn 2: Alice is told, Bob's answer is not taken, the turns go on.
    proxy.cut(true);
    ASSERT_TRUE(runUntil([&] {
        return text(alice, "Status") == "waiting for Bob to reconnect…" &&
               text(bob, "Status") == "Connection lost. Reconnecting…";
    }));
    tap(bob, Tap::Right);
    EXPECT_EQ(duel(bob)->localScore(), 1) << "no answer without a link";
    tap(alice, Tap::Right);
    proxy.restore();
    ASSERT_TRUE(runUntil([&] { return bob->rooms().connected(); }));

    // Both on the same third statement, with its clock and status.
    ASSERT_TRUE(runUntil([&] { return duel(alice)->turn() == 3 && duel(bob)->turn() == 3; }));
    frame();
    ASSERT_EQ(orderOf(alice).size(), 3u);
    EXPECT_EQ(orderOf(bob), orderOf(alice));
    for (TestApp* game : {&alice, &bob}) {
        SCOPED_TRACE(game->app().log().name());
        EXPECT_EQ(text(*game, "StatementCard/Statement"), orderOf(alice)[2]);
        EXPECT_EQ(text(*game, "Status"), "Question : 3 of 3");
        tap(*game, Tap::Right);
    }
    ASSERT_TRUE(runUntil([&] { return duel(alice)->isEnded && duel(bob)->isEnded; }));
    EXPECT_EQ(text(alice, "GameOver/Scores/Local"), "Your Score :     3");
    EXPECT_EQ(text(alice, "GameOver/Scores/Remote"), "Opponent Score :     2");
    EXPECT_EQ(text(alice, "GameOver/winorlose"), "You Win");
    EXPECT_EQ(text(bob, "GameOver/Scores/Local"), "Your Score :     2");
    EXPECT_EQ(text(bob, "GameOver/Scores/Remote"), "Opponent Score :     3");
    EXPECT_EQ(text(bob, "GameOver/winorlose"), "You Lose");
}

TEST_F(TfDuelTest, APeersOutOfRangeRpcsScoresAndTurnNumbersAreIgnored) {
    TestApp& alice = addGame("Alice");
    TestApp& mallory = addGame("Mallory");
    match(alice, mallory);
    RoomsClient& rogue = mallory->rooms();
    const int aliceActor = alice->rooms().localActor();
    const int rogueActor = rogue.localActor();

    const auto seen =
        play({{&alice, {Tap::Right, Tap::Right, Tap::Right}}, {&mallory, {}}}, [&](TestApp& game, int turn) {
            if (&game != &alice)
                return;
            if (turn == 1) {
                // The other duel's calls with indexes past any list, and a
                // negative count; a negative score; a wrong score for Alice.
                rogue.rpc("rcvRPC_QuestionNumber", {999, 7, -5});
                rogue.rpc("ShowLevel1");
                rogue.rpc("rpcNextQuestion", {-1});
                rogue.setScore(rogueActor, -4);
                rogue.setScore(aliceActor, 50);
                for (int i = 0; i < 60; ++i)
                    frame();
                EXPECT_EQ(duel(alice)->turn(), 1);
                EXPECT_EQ(duel(alice)->opponentScore(), 0);
                EXPECT_EQ(alice->rooms().score(aliceActor), 1) << "put back to what Alice scored";
                // A turn number past the list.
                rogue.setRoomProperties({{"Turn", 99}});
            }
            if (turn == 2)
                rogue.setRoomProperties({{"Turn", -3}}); // and a negative one
        });
    for (TestApp* game : {&alice, &mallory}) {
        SCOPED_TRACE(game->app().log().name());
        EXPECT_EQ(sorted(seen.at(game).statements), sortedStatementTexts(3))
            << "neither skipped nor repeated a statement";
        EXPECT_EQ(seen.at(game).statements, seen.at(&alice).statements);
        EXPECT_EQ(seen.at(game).turns, (std::vector<int>{1, 2, 3}));
    }
    EXPECT_EQ(text(alice, "GameOver/winorlose"), "You Win");
    EXPECT_EQ(text(alice, "GameOver/Scores/Local"), "Your Score :     3");
    EXPECT_EQ(text(alice, "GameOver/Scores/Remote"), "Opponent Score :     0");
    EXPECT_EQ(text(mallory, "GameOver/winorlose"), "You Lose");
    EXPECT_EQ(text(mallory, "GameOver/Scores/Remote"), "Opponent Score :     3");
}

TEST_F(TfDuelTest, AnEmptyListRefusesToStartAndLeavesTheRoom) {
    useStatements(json::array());
    // One player is enough here, so match is not used: the duel must refuse by itself, before any
    // opponent arrives.
    TestApp& alice = addGame("Alice");
    alice->prefs().setString("Multiplayer_Category", kDuel);
    alice.load("multiplayer_menu");
    ASSERT_TRUE(runUntil([&] { return text(alice, "StateCard/statetext") == "You can connect now"; }));
    ASSERT_TRUE(click(alice, "connectbutton"));
    ASSERT_TRUE(runUntil([&] { return duel(alice) != nullptr; }));
    // The scene may have only just become active when the wait ends; one more frame lets the duel
    // find its list empty and react.
    frame();
    EXPECT_EQ(text(alice, "Status"), "This duel has no statements, so it cannot start.");
    EXPECT_FALSE(alice.find(std::string(kPanel) + "Answers").activeSelf());
    // Leaving the room matters as much as the message: a player left waiting in it could be
    // matched with someone for a duel that cannot start.
    EXPECT_FALSE(alice->rooms().inRoom());
}

} // namespace
} // namespace lumbrik
