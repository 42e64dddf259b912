// The multiple-choice duel end to end: two to four headless games in one process against a real
// lumbrik-server on 127.0.0.1, from the waiting room to the result, and the ways a duel is cut
// short; what every client shows is compared turn by turn.
#include "app/palette.h"
#include "multiplayer/mcq_duel_rules.h"
#include "multiplayer/multiplayer_mcq_game.h"
#include "online/question_report.h"
#include "solo/Main.h"
#include "support/rooms_server_process.h"
#include "support/tcp_proxy.h"
#include "support/test_app.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <thread>

namespace lumbrik {
namespace {

using namespace std::chrono_literals;
using testing::RoomsServerProcess;
using testing::TestApp;

constexpr const char* kScene = "multiplayer_mcq_general";
const std::string kUi = "ResponseUI/GamePanel/ui/";
const std::string kPlay = "ResponseUI/_Waiting/Play !";
const std::string kNext = kUi + "btnNext";
const std::string kResult = kUi + "Game Over Panel/";
const std::string kLost = "ResponseUI/_LostPlayer";
constexpr const char* kOutOfCompetition = "All lives lost. \nKeep playing – out of competition";
constexpr const char* kPlayerLeft = "Game Interrupted!\n\nOne player left\nthe room.";

std::string answerPath(int k) {
    return kUi + "Answers panel/option " + std::to_string(k);
}
std::string markerPath(int k, int j) {
    return answerPath(k) + "/Scroll View/Viewport/Content/imgPoint" + std::to_string(j);
}

class McqDuelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing::makeTempDir("mcq-duel");
        startServer("");
    }
    // (Re)starts the server with `roomsSection` as the [rooms] settings.
    void startServer(const std::string& roomsSection) {
        server.reset();
        server = std::make_unique<RoomsServerProcess>(RoomsServerProcess::Security::Plain,
                                                      "[rooms]\n" + roomsSection);
        ASSERT_FALSE(server->url().empty()) << server->error();
        address = server->url();
        port = server->port();
    }
    void TearDown() override {
        games.clear();
        std::filesystem::remove_all(dir);
    }

    TestApp& addGame(const std::string& name, std::optional<std::filesystem::path> overlay = std::nullopt) {
        games.push_back(std::make_unique<TestApp>(name, std::move(overlay)));
        TestApp& game = *games.back();
        game->rooms().setAddress(address);
        auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(200);
        game->log().sinks().push_back(sink);
        logs[&game] = sink;
        return game;
    }

    // Runs frames of every game, paced to the clock, until `done` holds or `limit` has passed.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto& game : games)
                game->app().frame(TestApp::kDt);
            if (done())
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    void run(double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        runUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }

    // Connects as `nick`, makes or joins the room `key` and opens the duel in it.
    void enter(TestApp& game, const std::string& nick, const std::string& key, int createFor = 0) {
        RoomsClient& rooms = game->rooms();
        rooms.setNickName(nick);
        ASSERT_TRUE(rooms.connect());
        ASSERT_TRUE(runUntil([&] { return rooms.connected(); }));
        if (createFor > 0) {
            RoomCreation room;
            room.name = key;
            room.maxPlayers = createFor;
            room.properties = {{"RN", key}, {"CAT", kScene}};
            room.lobbyProperties = {"RN", "CAT"};
            ASSERT_TRUE(rooms.createRoom(room));
        } else {
            ASSERT_TRUE(rooms.joinRoom(key));
        }
        ASSERT_TRUE(runUntil([&] { return rooms.inRoom(); })) << nick << " did not get into " << key;
        game.load(kScene);
    }

    static multiplayer_mcq_game& duel(TestApp& game) {
        for (Controller* c : game->scene()->controllers()) {
            if (auto* d = dynamic_cast<multiplayer_mcq_game*>(c))
                return *d;
        }
        throw std::runtime_error("no duel on screen in " + game->scenes().activeName());
    }
    static bool onDuel(TestApp& game) { return game->scenes().activeName() == kScene; }
    static std::string text(TestApp& game, const std::string& path) { return game.find(path).text->text; }
    static bool shown(TestApp& game, const std::string& path) { return game.find(path).activeInHierarchy(); }
    static bool click(TestApp& game, const std::string& path) {
        const Result<void> clicked = game->click(game.find(path));
        EXPECT_TRUE(clicked.ok()) << path << ": " << clicked.error();
        return clicked.ok();
    }
    static Color color(TestApp& game, const std::string& path) { return game.find(path).image->color; }
    bool logged(TestApp& game, const std::string& part) {
        for (const std::string& line : logs[&game]->last_formatted()) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

    std::vector<TestApp*> players() {
        std::vector<TestApp*> out;
        for (auto& g : games)
            if (onDuel(*g))
                out.push_back(g.get());
        return out;
    }
    // Taps Play on the master and waits for the first question on every duel screen.
    void play(TestApp& master, std::vector<TestApp*> all) {
        ASSERT_TRUE(runUntil([&] { return shown(master, kPlay); })) << "Play is offered";
        click(master, kPlay);
        ASSERT_TRUE(runUntil([&] {
            return std::all_of(all.begin(), all.end(), [](TestApp* g) { return duel(*g).turnRunning(); });
        })) << "the first turn begins everywhere";
    }
    void waitReveal(const std::vector<TestApp*>& all) {
        ASSERT_TRUE(runUntil([&] {
            return std::all_of(all.begin(), all.end(), [](TestApp* g) {
                return !duel(*g).turnRunning() && duel(*g).btnNext->activeSelf();
            });
        })) << "every client reveals";
    }
    void nextTurn(TestApp& master, const std::vector<TestApp*>& all) {
        click(master, kNext);
        ASSERT_TRUE(runUntil([&] {
            return std::all_of(all.begin(), all.end(),
                               [](TestApp* g) { return duel(*g).turnRunning() || duel(*g).isEnded; });
        })) << "the next turn begins everywhere";
    }
    // Every client shows the master's question with the right answer at the same place.
    void expectSameQuestion(const std::vector<TestApp*>& all) {
        TestApp& first = *all.front();
        const mcqquestion& q = *duel(first).currentQuestion;
        for (TestApp* g : all) {
            ASSERT_TRUE(duel(*g).currentQuestion.has_value());
            const mcqquestion& other = *duel(*g).currentQuestion;
            EXPECT_EQ(other.mcq, q.mcq);
            EXPECT_EQ((std::vector{other.option1, other.option2, other.option3, other.option4}),
                      (std::vector{q.option1, q.option2, q.option3, q.option4}));
            EXPECT_EQ(other.correctOption(), q.correctOption());
            EXPECT_EQ(text(*g, kUi + "Questions Panel/questiontxtfield"), q.mcq);
            EXPECT_EQ(text(*g, kUi + "txZähler"), text(first, kUi + "txZähler"));
        }
    }
    static int right(TestApp& game) { return duel(game).currentQuestion->correctOption(); }
    static int wrong(TestApp& game) { return right(game) % 4 + 1; }
    void expectResultEnds(const std::vector<TestApp*>& all) {
        ASSERT_TRUE(runUntil([&] {
            return std::all_of(all.begin(), all.end(), [](TestApp* g) {
                return duel(*g).isEnded && g->find(kResult.substr(0, kResult.size() - 1)).x == 0.f &&
                       !(*g)->rooms().inRoom();
            });
        })) << "every client shows the result and leaves the room";
    }
    static std::int32_t pref(TestApp& game, const char* key) { return game->prefs().getInt(key); }

    std::filesystem::path dir;
    std::unique_ptr<RoomsServerProcess> server;
    std::string address;
    std::uint16_t port = 0;
    std::vector<std::unique_ptr<TestApp>> games;
    std::map<TestApp*, std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt>> logs;
};

TEST_F(McqDuelTest, TwoPlayersShareEveryQuestionAndSettleWithLivesCoinsAndStars) {
    TestApp& alice = addGame("alice");
    TestApp& bob = addGame("bob");
    enter(alice, "Alice", "pair", 2);
    EXPECT_EQ(text(alice, kUi + "Players/remoteplayernick"), "waiting for another player");
    EXPECT_FALSE(shown(alice, kPlay));
    enter(bob, "B", "pair");
    const std::vector<TestApp*> all = {&alice, &bob};

    // The waiting room lists both with their tags; only the master may start.
    ASSERT_TRUE(runUntil([&] {
        return text(bob, "ResponseUI/_Waiting/imgPlayer2/txName") == "B_ (B_2)" &&
               text(alice, "ResponseUI/_Waiting/imgPlayer2/txName") == "B_ (B_2)" && shown(alice, kPlay);
    }));
    EXPECT_EQ(text(bob, "ResponseUI/_Waiting/imgPlayer1/txName"), "Alice (Al1)");
    EXPECT_FALSE(shown(alice, "ResponseUI/_Waiting/imgPlayer3"));
    EXPECT_FALSE(shown(bob, kPlay));
    EXPECT_FALSE(alice->rooms().room()->open) << "a full room closes";
    duel(bob).OnbtnGO();
    run(0.3);
    EXPECT_EQ(duel(alice).turnManager()->turn(), 0) << "Play of a non-master does nothing";

    play(alice, all);
    EXPECT_FALSE(shown(alice, "ResponseUI/btnBack"));

    // The timer of every client follows the master's: sampled over half a second of turn 1.
    double skew = 0;
    for (int i = 0; i < 30; ++i) {
        run(1.0 / 60);
        const double master = duel(alice).imgTimerCicle->image->fill * 20.0;
        skew = std::max(skew, std::abs(duel(bob).imgTimerCicle->image->fill * 20.0 - master));
    }
    std::cout << "[ timer ] largest difference to the master's timer: " << skew * 1000 << " ms\n";
    RecordProperty("timer_skew_ms", std::to_string(skew * 1000));
    EXPECT_LT(skew, 0.050);

    for (int question = 1; question <= 9; ++question) {
        SCOPED_TRACE("question " + std::to_string(question));
        expectSameQuestion(all);
        EXPECT_EQ(duel(alice).currentQuestion->level, mcqduel::wantedDifficulty(10 - question));
        const int r = right(alice);
        click(alice, answerPath(r));
        // Bob gets the first two wrong and plays on out of competition.
        click(bob, answerPath(question <= 2 ? wrong(bob) : r));
        if (question == 1) {
            click(bob, answerPath(r)); // a second tap does not count
            EXPECT_EQ(duel(bob).tipp, wrong(bob));
        }
        waitReveal(all);
        if (question == 1) {
            // The reveal on Alice's screen: her marker on the green answer, Bob's on his red-free one.
            EXPECT_EQ(color(alice, answerPath(r)), alice->paletteColor(palette::revealRight));
            EXPECT_EQ(text(alice, markerPath(r, 1) + "/txName"), "Al1");
            EXPECT_EQ(color(alice, markerPath(r, 1)), alice->paletteColor(palette::revealNeutral));
            EXPECT_EQ(text(alice, markerPath(wrong(bob), 1) + "/txName"), "B_2");
            EXPECT_EQ(color(alice, markerPath(wrong(bob), 1)), alice->paletteColor(palette::revealWrong));
            EXPECT_FALSE(shown(alice, markerPath(r, 2)));
            // On Bob's own screen his choice is red, so his marker is grey.
            EXPECT_EQ(color(bob, answerPath(wrong(bob))), bob->paletteColor(palette::revealWrong));
            EXPECT_EQ(color(bob, markerPath(wrong(bob), 1)), bob->paletteColor(palette::revealNeutral));
            // An answer after the reveal does not count.
            const int before = duel(bob).peers().of(bob->rooms().localActor()).score;
            click(bob, answerPath(r));
            EXPECT_EQ(duel(bob).tipp, wrong(bob));
            EXPECT_EQ(duel(bob).peers().of(bob->rooms().localActor()).score, before);
            EXPECT_EQ(Main::leben(bob.app()), 1);
            duel(bob).OnbtnNext(); // Next of a non-master does nothing
            // His second heart is gone in each of its three sets once it has faded; the first stays.
            run(1.0);
            for (const std::string& set :
                 {kUi, std::string("ResponseUI/_Level/"), std::string("ResponseUI/_MultiRules/")}) {
                SCOPED_TRACE(set);
                EXPECT_FALSE(shown(bob, set + "imgHeart2"));
                EXPECT_TRUE(shown(bob, set + "imgHeart1"));
                EXPECT_TRUE(shown(alice, set + "imgHeart2"));
            }
        }
        if (question == 2) {
            EXPECT_EQ(text(bob, kUi + "correct_wrong/Text"), kOutOfCompetition);
        }
        if (question == 3) {
            EXPECT_EQ(Main::leben(bob.app()), 0);
            EXPECT_FLOAT_EQ(color(alice, markerPath(r, 2)).a, 0.5f) << "out of competition shows half clear";
            EXPECT_EQ(text(alice, kUi + "Players/remoteplayerscore"), "0");
        }
        EXPECT_EQ(text(alice, kUi + "Players/localplayerscore"), std::to_string(question));
        if (question < 9)
            nextTurn(alice, all);
    }
    click(alice, kNext);
    expectResultEnds(all);

    // Alice wins against Bob, Bob loses; both see the same ranking.
    for (TestApp* g : all) {
        EXPECT_EQ(text(*g, kResult + "Scroll View/Viewport/Content/Highscore1/txName"), "1. Alice(Al1)");
        EXPECT_EQ(text(*g, kResult + "Scroll View/Viewport/Content/Highscore2/txName"), "2. B(B_2)");
        EXPECT_FALSE(shown(*g, kResult + "Scroll View/Viewport/Content/Highscore3"));
        EXPECT_EQ(text(*g, kResult + "txRoomName"), "Room pair");
        EXPECT_TRUE(shown(*g, "ResponseUI/btnBack"));
        EXPECT_FLOAT_EQ((*g)->prefs().getFloat("mpZeit"), (*g)->prefs().getFloat("Zeit"));
        EXPECT_FLOAT_EQ((*g)->prefs().getFloat("mpScore"), static_cast<float>(pref(*g, "Score")));
        EXPECT_EQ(pref(*g, "Multiplayer_mcq_played"), 1);
    }
    EXPECT_EQ(text(alice, kResult + "winorlosetxt"),
              "You won the game.\nYou made it to level 3. Impressive!");
    EXPECT_EQ(text(alice, kResult + "ScoreCard/myfinalscoretxt"), "Your Score :     9");
    EXPECT_EQ(text(alice, kResult + "ScoreCard/oppfinalscoretxt"), "Opponent Score :     0");
    EXPECT_EQ(text(alice, kResult + "ScoreCard/coinstxt"), "100  Previously : 0");
    EXPECT_TRUE(shown(alice, kResult + "stars/threestars"));
    EXPECT_TRUE(shown(alice, kResult + "btnAddToHighscore"));
    EXPECT_EQ(pref(alice, "Coins"), 100);
    EXPECT_EQ(pref(alice, "Multiplayer_stars"), 3);
    EXPECT_EQ(pref(alice, "Multiplayer_mcq_won"), 1);
    EXPECT_FLOAT_EQ(alice->prefs().getFloat("mpScore"), 9.f);
    EXPECT_GT(alice->prefs().getFloat("mpZeit"), 0.f);
    EXPECT_EQ(color(alice, kResult + "Scroll View/Viewport/Content/Highscore1"),
              alice->paletteColor(palette::rowHighlight));

    EXPECT_EQ(text(bob, kResult + "winorlosetxt"),
              "Still not a winner.\nOuch: Garvish has left the building");
    EXPECT_EQ(text(bob, kResult + "ScoreCard/coinstxt"), "-100  Previously : 0");
    EXPECT_TRUE(shown(bob, kResult + "stars/nostar"));
    EXPECT_FALSE(shown(bob, kResult + "btnAddToHighscore"));
    EXPECT_EQ(pref(bob, "Coins"), -100);
    EXPECT_EQ(pref(bob, "Multiplayer_stars"), 0);
    EXPECT_EQ(pref(bob, "Multiplayer_mcq_lost"), 1);
    EXPECT_FLOAT_EQ(color(bob, kResult + "Scroll View/Viewport/Content/Highscore1").a, 0.f);

    click(alice, kResult + "btnMenu");
    click(bob, "ResponseUI/btnBack");
    alice.frames(1);
    bob.frames(1);
    EXPECT_EQ(alice->scenes().activeName(), "start");
    EXPECT_EQ(bob->scenes().activeName(), "play_with_friend");
    EXPECT_EQ(Main::leben(alice.app()), 0);
    EXPECT_EQ(Main::leben(bob.app()), 0);
}

TEST_F(McqDuelTest, AnswersCountOnlyWhileTheTurnRunsAndSilenceCostsALifeAndTheWholeTurn) {
    TestApp& a = addGame("a");
    TestApp& b = addGame("b");
    enter(a, "Ann", "quiet", 2);
    enter(b, "Bob", "quiet");
    const std::vector<TestApp*> all = {&a, &b};
    for (TestApp* g : all)
        duel(*g).turnSeconds = 1.5f; // the scene's 20 s, shortened for the test
    ASSERT_TRUE(runUntil([&] { return shown(a, kPlay); }));
    click(a, kPlay);
    // A tap during the intro, before the first turn has begun, is no answer.
    ASSERT_TRUE(runUntil([&] { return duel(b)._MultiRules->x == 0.f; }));
    duel(b).option1selected();
    EXPECT_EQ(duel(b).tipp, 0);
    ASSERT_TRUE(runUntil([&] { return duel(a).turnRunning() && duel(b).turnRunning(); }));

    const int r = right(a);
    click(a, answerPath(r));
    waitReveal(all); // Bob never answers: the turn's time runs out
    EXPECT_EQ(text(b, kUi + "correct_wrong/Text"), "Time's up – Too slow this time. Be quicker!")
        << "the first timeout text";
    for (int k = 1; k <= 4; ++k) // the right answer is marked for him too, none as his choice
        EXPECT_EQ(text(b, kUi + "Answers panel/option " + std::to_string(k) + "/Mark"), k == r ? "✓" : "");
    EXPECT_EQ(Main::leben(b.app()), 1);
    EXPECT_FLOAT_EQ(b->prefs().getFloat("Zeit"), 1.5f) << "the whole turn counts as his time";
    ASSERT_TRUE(runUntil([&] { return duel(a).peers().of(b->rooms().localActor()).leben == 1; }));
    EXPECT_FALSE(shown(a, markerPath(r, 2)));
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(k == r, shown(a, markerPath(k, 1))) << "only Ann's marker, answer " << k;

    // A tap after the reveal is no answer either, for the player who has none this turn.
    click(b, answerPath(r));
    run(0.3);
    EXPECT_EQ(duel(b).tipp, 0);
    EXPECT_EQ(duel(a).peers().of(b->rooms().localActor()).score, 0);
    EXPECT_FALSE(shown(a, markerPath(r, 2)));
    EXPECT_FALSE(shown(b, markerPath(r, 2)));
}

// The Report button of a duel's reveal: its panel lies over the duel and stops no clock, the back
// key closes it and leaves no duel, and the next question takes it away.
TEST_F(McqDuelTest, AReportOnTheRevealLetsTheDuelRunOnAndGoesWithTheNextQuestion) {
    TestApp& a = addGame("a");
    TestApp& b = addGame("b");
    enter(a, "Ann", "report", 2);
    enter(b, "Bob", "report");
    const std::vector<TestApp*> all = {&a, &b};
    for (TestApp* g : all)
        duel(*g).turnSeconds = 1.5f;
    play(a, all);
    const std::string button = kUi + "ReportButton", panel = kUi + "ReportPanel";
    EXPECT_FALSE(shown(b, button)) << "nothing to report while the turn runs";
    waitReveal(all);
    ASSERT_TRUE(shown(b, button));
    ASSERT_TRUE(click(b, button));
    EXPECT_TRUE(shown(b, panel));
    EXPECT_EQ(b->clock().timeScale(), 1.0) << "the duel's clock runs on";
    b->device().setKey("Escape", true);
    b->device().setKey("Escape", false);
    run(0.1);
    EXPECT_FALSE(shown(b, panel));
    EXPECT_TRUE(onDuel(b)) << "the back key closed only the panel";

    ASSERT_TRUE(click(b, button));
    ASSERT_TRUE(click(b, panel + "/Box/Choices/unclear"));
    // The test games have no leaderboard secret: nothing is sent, and the panel says so.
    EXPECT_EQ(text(b, panel + "/Box/Notice"), report::notice(report::Outcome::Offline));
    ASSERT_TRUE(runUntil([&] { return !shown(b, panel); })) << "the notice closes the panel";
    ASSERT_TRUE(click(b, button));
    nextTurn(a, all);
    EXPECT_FALSE(shown(b, panel)) << "the next question takes the panel away";
    EXPECT_FALSE(shown(b, button));
    EXPECT_TRUE(duel(b).turnRunning());
}

TEST_F(McqDuelTest, ThreePlayersWithEqualScoresAreRankedByTimeAndBothDraw) {
    TestApp& ann = addGame("ann");
    TestApp& ben = addGame("ben");
    TestApp& cid = addGame("cid");
    enter(ann, "Ann", "trio", 4);
    enter(ben, "Ben", "trio");
    enter(cid, "Cid", "trio");
    const std::vector<TestApp*> all = {&ann, &ben, &cid};
    play(ann, all);
    EXPECT_EQ(ann->rooms().room()->maxPlayers, 3) << "Play closes the room at its player count";

    // A fourth player finds the room closed.
    TestApp& dot = addGame("dot");
    dot->rooms().setNickName("Dot");
    dot->rooms().connect();
    ASSERT_TRUE(runUntil([&] { return dot->rooms().connected(); }));
    dot->rooms().joinRoom("trio");
    run(0.5);
    EXPECT_FALSE(dot->rooms().inRoom());

    for (int question = 1; question <= 9; ++question) {
        SCOPED_TRACE("question " + std::to_string(question));
        expectSameQuestion(all);
        const int r = right(ann);
        // Ann is always first, Ben right too but later; Cid is always wrong.
        click(ann, answerPath(r));
        click(cid, answerPath(wrong(cid)));
        run(0.25);
        click(ben, answerPath(r));
        waitReveal(all);
        if (question <= 2) {
            // Markers in the room's order: Ann and Ben share the right answer.
            EXPECT_EQ(text(cid, markerPath(r, 1) + "/txName"), "An1");
            EXPECT_EQ(text(cid, markerPath(r, 2) + "/txName"), "Be2");
            EXPECT_EQ(text(ann, markerPath(wrong(cid), 1) + "/txName"), "Ci3");
            EXPECT_FLOAT_EQ(color(ann, markerPath(wrong(cid), 1)).a, question == 1 ? 1.f : 0.5f);
        }
        if (question < 9)
            nextTurn(ann, all);
    }
    click(ann, kNext);
    expectResultEnds(all);

    for (TestApp* g : all) {
        EXPECT_EQ(text(*g, kResult + "Scroll View/Viewport/Content/Highscore1/txName"), "1. Ann(An1)");
        EXPECT_EQ(text(*g, kResult + "Scroll View/Viewport/Content/Highscore2/txName"), "2. Ben(Be2)");
        EXPECT_EQ(text(*g, kResult + "Scroll View/Viewport/Content/Highscore3/txName"), "3. Cid(Ci3)");
    }
    EXPECT_LT(ann->prefs().getFloat("mpZeit"), ben->prefs().getFloat("mpZeit"));
    // Ann ranks first, Ben second, yet with equal scores both draw against the best of the others.
    EXPECT_TRUE(text(ann, kResult + "winorlosetxt").starts_with("You won the game.\n"));
    EXPECT_TRUE(text(ben, kResult + "winorlosetxt").starts_with("Still not a winner.\n"));
    for (TestApp* g : {&ann, &ben}) {
        EXPECT_TRUE(shown(*g, kResult + "stars/onestar"));
        EXPECT_EQ(pref(*g, "Coins"), -50);
        EXPECT_EQ(pref(*g, "Multiplayer_stars"), 1);
        EXPECT_EQ(pref(*g, "Multiplayer_mcq_draw"), 1);
        EXPECT_EQ(pref(*g, "Multiplayer_mcq_won"), 0);
        EXPECT_EQ(text(*g, kResult + "ScoreCard/oppfinalscoretxt"), "Opponent Score :     9");
    }
    EXPECT_EQ(pref(cid, "Coins"), -100);
    EXPECT_EQ(pref(cid, "Multiplayer_mcq_lost"), 1);
    EXPECT_EQ(text(cid, kResult + "ScoreCard/oppfinalscoretxt"), "Opponent Score :     9");
}

TEST_F(McqDuelTest, FourPlayersAreEachSettledAgainstTheBestOfTheOthers) {
    // A 9, B 8, C 0, D 0: only A wins; B loses to A; C and D lose to A rather than draw each other.
    const char* nicks[] = {"Ada", "Bea", "Cal", "Dee"};
    for (int i = 0; i < 4; ++i) {
        TestApp& g = addGame(nicks[i]);
        enter(g, nicks[i], "best", i == 0 ? 4 : 0);
    }
    std::vector<TestApp*> all = players();
    ASSERT_EQ(all.size(), 4u);
    TestApp &ada = *all[0], &bea = *all[1], &cal = *all[2], &dee = *all[3];
    play(ada, all);
    for (int question = 1; question <= 9; ++question) {
        SCOPED_TRACE("question " + std::to_string(question));
        const int r = right(ada);
        click(ada, answerPath(r));
        click(bea, answerPath(question == 5 ? wrong(bea) : r));
        click(cal, answerPath(wrong(cal)));
        click(dee, answerPath(wrong(dee)));
        waitReveal(all);
        if (question < 9)
            nextTurn(ada, all);
    }
    click(ada, kNext);
    expectResultEnds(all);

    struct Expected {
        TestApp* game;
        int score, best;
        const char* headline;
        const char* star; // the star picture shown
        int coins, stars, won, lost, draw;
    };
    const Expected expected[] = {
        {&ada, 9, 8, "You won the game.\n", "threestars", 100, 3, 1, 0, 0},
        {&bea, 8, 9, "Still not a winner.\n", "nostar", -100, 0, 0, 1, 0},
        {&cal, 0, 9, "Still not a winner.\n", "nostar", -100, 0, 0, 1, 0},
        {&dee, 0, 9, "Still not a winner.\n", "nostar", -100, 0, 0, 1, 0},
    };
    int winners = 0;
    for (const Expected& e : expected) {
        TestApp& g = *e.game;
        SCOPED_TRACE(g->rooms().nickName());
        EXPECT_TRUE(text(g, kResult + "winorlosetxt").starts_with(e.headline));
        EXPECT_EQ(text(g, kResult + "ScoreCard/myfinalscoretxt"),
                  "Your Score :     " + std::to_string(e.score));
        EXPECT_EQ(text(g, kResult + "ScoreCard/oppfinalscoretxt"),
                  "Opponent Score :     " + std::to_string(e.best));
        EXPECT_EQ(text(g, kResult + "ScoreCard/coinstxt"), std::to_string(e.coins) + "  Previously : 0");
        for (const char* picture : {"threestars", "onestar", "nostar"})
            EXPECT_EQ(shown(g, kResult + "stars/" + picture), std::string(picture) == e.star) << picture;
        EXPECT_EQ(pref(g, "Coins"), e.coins);
        EXPECT_EQ(pref(g, "Multiplayer_stars"), e.stars);
        EXPECT_EQ(pref(g, "Multiplayer_mcq_won"), e.won);
        EXPECT_EQ(pref(g, "Multiplayer_mcq_lost"), e.lost);
        EXPECT_EQ(pref(g, "Multiplayer_mcq_draw"), e.draw);
        EXPECT_EQ(pref(g, "Multiplayer_mcq_played"), 1);
        EXPECT_FLOAT_EQ(g->prefs().getFloat("mpScore"), static_cast<float>(e.score));
        winners += pref(g, "Multiplayer_mcq_won");
    }
    EXPECT_EQ(winners, 1) << "one win in a duel without a tie";

    // The statistics screen agrees with the result.
    bea.load("user_multiplayer_stats");
    EXPECT_EQ(text(bea, "ResponseUI/GamePanel/Mcq/details"), "Wins : 0\nLoss : 1\nDraw 0");
}

TEST_F(McqDuelTest, FourPlayersOutOfLivesEndTheDuelAtTheNextTurn) {
    const char* nicks[] = {"Ada", "Bea", "Cal", "Dee"};
    for (int i = 0; i < 4; ++i) {
        TestApp& g = addGame(nicks[i]);
        enter(g, nicks[i], "four", i == 0 ? 4 : 0);
    }
    std::vector<TestApp*> all = players();
    ASSERT_EQ(all.size(), 4u);
    play(*all[0], all);

    for (int question = 1; question <= 2; ++question) {
        const int w = wrong(*all[0]);
        for (TestApp* g : all)
            click(*g, answerPath(w));
        waitReveal(all);
        // Four markers on one answer, in the room's order.
        for (TestApp* g : all) {
            for (int j = 1; j <= 4; ++j)
                EXPECT_EQ(text(*g, markerPath(w, j) + "/txName"), mcqduel::playerTag(nicks[j - 1], j))
                    << question << "/" << j;
            EXPECT_NE(text(*g, kUi + "correct_wrong/Text"), kOutOfCompetition)
                << "nobody is left in competition";
        }
        nextTurn(*all[0], all);
    }
    expectResultEnds(all);
    // Nobody scored: the fastest ranks first and reads that he won, yet everybody draws.
    const std::string first = text(*all[0], kResult + "Scroll View/Viewport/Content/Highscore1/txName");
    int winners = 0;
    for (TestApp* g : all) {
        EXPECT_EQ(duel(*g).totalquestionstoask, 6) << "ended at the start of question 3";
        EXPECT_EQ(text(*g, kResult + "Scroll View/Viewport/Content/Highscore1/txName"), first);
        const bool top = first.find((*g)->rooms().nickName()) != std::string::npos;
        winners += top ? 1 : 0;
        EXPECT_EQ(text(*g, kResult + "winorlosetxt"),
                  std::string(top ? "You won the game.\n" : "Still not a winner.\n") +
                      "Ouch: Garvish has left the building");
        EXPECT_EQ(pref(*g, "Coins"), -50);
        EXPECT_EQ(pref(*g, "Multiplayer_stars"), 1);
        EXPECT_EQ(pref(*g, "Multiplayer_mcq_draw"), 1);
        EXPECT_FALSE(shown(*g, kResult + "btnAddToHighscore"));
    }
    EXPECT_EQ(winners, 1);
}

TEST_F(McqDuelTest, APlayerLeavingMidTurnInterruptsTheOthers) {
    TestApp& a = addGame("a");
    TestApp& b = addGame("b");
    TestApp& c = addGame("c");
    enter(a, "Amy", "leave", 4);
    enter(b, "Bo", "leave");
    enter(c, "Cy", "leave");
    const std::vector<TestApp*> all = {&a, &b, &c};
    play(a, all);
    click(a, answerPath(right(a)));
    duel(c).OnbtnBack();
    EXPECT_FALSE(c->rooms().inRoom());
    EXPECT_EQ(c->rooms().state(), RoomsState::Disconnected);
    ASSERT_TRUE(runUntil([&] { return text(a, kUi + "showstatetextfield") == "Lost Player"; }));
    ASSERT_TRUE(runUntil([&] { return text(b, kUi + "showstatetextfield") == "Lost Player"; }));
    EXPECT_EQ(c->scenes().activeName(), "play_with_friend");
    EXPECT_FALSE(shown(a, kLost)) << "the panel follows a second later";
    ASSERT_TRUE(runUntil([&] { return shown(a, kLost) && shown(b, kLost); }));
    for (TestApp* g : {&a, &b}) {
        EXPECT_EQ(text(*g, kLost + "/Text"), kPlayerLeft);
        EXPECT_FALSE((*g)->rooms().inRoom());
        EXPECT_FALSE(shown(*g, kNext)) << "the turn is not revealed";
        EXPECT_EQ(text(*g, kUi + "_Timer/imgTimerCicle/timetextfield"), "0.0");
    }
    run(0.5);
    EXPECT_FALSE(shown(a, kUi + "correct_wrong"));
    click(b, kLost + "/Box/OK");
    b.frames(1);
    EXPECT_EQ(b->scenes().activeName(), "play_with_friend");
}

TEST_F(McqDuelTest, TheMasterLeavingHandsTheWaitingRoomOnAndInterruptsADuel) {
    TestApp& a = addGame("a");
    TestApp& b = addGame("b");
    TestApp& c = addGame("c");
    enter(a, "Ali", "host", 4);
    enter(b, "Bex", "host");
    enter(c, "Cas", "host");
    ASSERT_TRUE(runUntil([&] { return shown(a, kPlay); }));
    EXPECT_FALSE(shown(b, kPlay));

    // Before Play the room is still open: the next player takes over as master.
    duel(a).OnbtnBack();
    const std::vector<TestApp*> rest = {&b, &c};
    // b and c hear of the leave in separate messages: c's list may follow b's Play button a frame later.
    ASSERT_TRUE(runUntil([&] { return shown(b, kPlay) && !shown(c, "ResponseUI/_Waiting/imgPlayer3"); }));
    EXPECT_FALSE(shown(c, kPlay));
    EXPECT_FALSE(shown(c, kLost));
    EXPECT_EQ(text(c, "ResponseUI/_Waiting/imgPlayer1/txName"), "Bex (Be2)");
    play(b, rest);
    expectSameQuestion(rest);

    // The new master leaves during a turn.
    b->rooms().leaveRoom();
    ASSERT_TRUE(runUntil([&] { return shown(c, kLost); }));
    EXPECT_EQ(text(c, kLost + "/Text"), kPlayerLeft);
    EXPECT_EQ(text(c, kUi + "showstatetextfield"), "Lost Player");
}

TEST_F(McqDuelTest, ADisconnectionInterruptsEveryClient) {
    TestApp& a = addGame("a");
    TestApp& b = addGame("b");
    enter(a, "Ana", "cut", 2);
    enter(b, "Bea", "cut");
    const std::vector<TestApp*> all = {&a, &b};
    play(a, all);
    click(b, answerPath(right(b)));
    EXPECT_EQ(server->stop(), 0);
    ASSERT_TRUE(runUntil([&] { return shown(a, kLost) && shown(b, kLost); }));
    for (TestApp* g : all) {
        EXPECT_EQ(text(*g, kLost + "/Text"), "Game Interrupted!\n\nDisconnected from \nmultiplayer network.");
        EXPECT_EQ(text(*g, kUi + "showstatetextfield"), "Lost Player");
        EXPECT_FALSE(shown(*g, kNext));
    }
    click(a, kLost + "/Box/OK");
    a.frames(1);
    EXPECT_EQ(a->scenes().activeName(), "play_with_friend");
}

TEST_F(McqDuelTest, PauseAndTheBackKeyLeaveTheDuel) {
    // A duel cut short in its waiting room stays on screen when the app is paused.
    TestApp& a = addGame("a");
    TestApp& b = addGame("b");
    enter(a, "Ana", "early", 2);
    enter(b, "Bob", "early");
    ASSERT_TRUE(runUntil([&] { return shown(a, kPlay); }));
    b->rooms().leaveRoom();
    ASSERT_TRUE(runUntil([&] { return shown(a, kLost); }));
    a->setPaused(true);
    a.frames(2);
    EXPECT_TRUE(onDuel(a));
    a->setPaused(false);

    // Once the duel has begun, pausing leaves it; the back key leaves the interruption panel.
    TestApp& c = addGame("c");
    TestApp& d = addGame("d");
    enter(c, "Cat", "late", 2);
    enter(d, "Dan", "late");
    const std::vector<TestApp*> pair = {&c, &d};
    play(c, pair);
    d->setPaused(true);
    EXPECT_EQ(d->rooms().state(), RoomsState::Disconnected);
    d.frames(1);
    EXPECT_EQ(d->scenes().activeName(), "play_with_friend");
    ASSERT_TRUE(runUntil([&] { return shown(c, kLost); }));
    c->device().setKey("Escape", true);
    c.frames(2);
    EXPECT_EQ(c->scenes().activeName(), "play_with_friend");
}

TEST_F(McqDuelTest, CallsAndValuesOutOfRangeAreIgnoredAndTheDuelGoesOn) {
    TestApp& a = addGame("a");
    TestApp& b = addGame("b");
    enter(a, "Ann", "rogue", 2);
    enter(b, "Bob", "rogue");
    const std::vector<TestApp*> all = {&a, &b};
    ASSERT_TRUE(runUntil([&] { return shown(a, kPlay); }));

    // Calls only the master may make, made by the other player.
    b->rooms().rpc(multiplayer_mcq_game::kQuestionNumber, {0, 1, 8});
    b->rooms().rpc(multiplayer_mcq_game::kShowLevel1);
    ASSERT_TRUE(runUntil([&] { return logged(a, "who is not the room's master; ignored"); }));
    EXPECT_EQ(duel(a).totalquestionstoask, 9);
    EXPECT_EQ(duel(b).totalquestionstoask, 9);
    EXPECT_EQ(duel(b)._MultiRules->x, 500.f) << "no intro";

    play(a, all);
    const multiplayer_mcq_game& seen = duel(b);
    const auto before = std::make_tuple(seen.currentquestionnumber, seen.nright, seen.totalquestionstoask);
    // The master's calls with arguments out of range, a wrong count of them, a repeated intro.
    const std::vector<std::pair<const char*, std::vector<std::int32_t>>> bad = {
        {multiplayer_mcq_game::kQuestionNumber, {999, 2, 7}},
        {multiplayer_mcq_game::kQuestionNumber, {0, 7, 7}},
        {multiplayer_mcq_game::kQuestionNumber, {0, 2, -5}},
        {multiplayer_mcq_game::kQuestionNumber, {0, 2}},
        {multiplayer_mcq_game::kNextQuestion, {-7}},
        {multiplayer_mcq_game::kNextQuestion, {12}},
        {multiplayer_mcq_game::kShowLevel1, {}},
        {multiplayer_mcq_game::kNextButton, {3}},
    };
    for (const auto& [name, args] : bad)
        a->rooms().rpc(name, args);
    // Properties and scores out of range, published by a peer for itself and for the master.
    const int actorA = a->rooms().localActor(), actorB = b->rooms().localActor();
    b->rooms().setPlayerProperties(actorB, {{"Tipp", 7}, {"Leben", -1}, {"Zeit", "late"}});
    b->rooms().setScore(actorA, -3);
    ASSERT_TRUE(
        runUntil([&] { return logged(a, "score -3 is out of range") && logged(b, "rpcNextQuestion"); }));
    EXPECT_TRUE(logged(b, "out of range (pool of"));
    EXPECT_TRUE(logged(a, "\"Tipp\" = 7 is out of range; ignored"));
    EXPECT_EQ(std::make_tuple(seen.currentquestionnumber, seen.nright, seen.totalquestionstoask), before);
    EXPECT_TRUE(duel(b).turnRunning());
    EXPECT_EQ(duel(a).peers().of(actorB).tipp, 0);
    EXPECT_EQ(duel(a).peers().of(actorB).leben, 2);
    EXPECT_EQ(duel(b).peers().of(actorA).score, 0);

    // The turn goes on as if nothing had been sent.
    click(a, answerPath(right(a)));
    click(b, answerPath(right(b)));
    waitReveal(all);
    for (TestApp* g : all) {
        EXPECT_EQ(text(*g, markerPath(right(*g), 1) + "/txName"), "An1");
        EXPECT_EQ(text(*g, markerPath(right(*g), 2) + "/txName"), "Bo2");
        EXPECT_EQ(duel(*g).peers().of(actorA).score, 1);
        EXPECT_EQ(duel(*g).peers().of(actorB).score, 1);
    }
    // Next tapped twice moves on once.
    click(a, kNext);
    duel(a).OnbtnNext();
    ASSERT_TRUE(runUntil([&] { return duel(a).turnRunning() && duel(b).turnRunning(); }));
    run(0.5);
    for (TestApp* g : all) {
        EXPECT_EQ(duel(*g).totalquestionstoask, 7);
        EXPECT_EQ(duel(*g).turnManager()->turn(), 2);
    }
    expectSameQuestion(all);
}

TEST_F(McqDuelTest, AMasterWithoutQuestionsDoesNotStart) {
    const auto overlay = dir / "empty-pool";
    std::filesystem::create_directories(overlay / "text");
    std::ofstream(overlay / "text" / "duel_mcq.json") << R"({"questions": []})";
    TestApp& a = addGame("a", overlay);
    TestApp& b = addGame("b");
    enter(a, "Ann", "empty", 2);
    enter(b, "Bob", "empty");
    ASSERT_TRUE(runUntil([&] { return !a->rooms().room()->open; }));
    run(0.3);
    EXPECT_FALSE(shown(a, kPlay));
    EXPECT_EQ(text(a, "ResponseUI/_Waiting/poolnotice"),
              "No questions could be loaded for the duel, so it cannot start. Please reinstall the game.");
    duel(a).OnbtnGO();
    run(0.5);
    EXPECT_TRUE(logged(a, "not started"));
    EXPECT_EQ(duel(b).totalquestionstoask, 9);
    EXPECT_EQ(duel(b)._MultiRules->x, 500.f);
    EXPECT_EQ(duel(a).turnManager()->turn(), 0);
}

// A link that drops in a turn: the seat waits, the others are told, the turn's clock runs on.
class McqDuelReconnectTest : public McqDuelTest {
  protected:
    // Ann plays straight to the server, Bob through a proxy that can cut his link; both in a duel,
    // turn 1 answered right by both and the reveal passed, so the cut comes in turn 2.
    void startDuelThroughProxy() {
        proxy = std::make_unique<testing::TcpProxy>(port);
        TestApp& ann = addGame("ann");
        TestApp& bob = addGame("bob");
        enter(ann, "Ann", "drop", 2);
        bob->rooms().setAddress("ws://127.0.0.1:" + std::to_string(proxy->port()));
        enter(bob, "Bob", "drop");
        all = {&ann, &bob};
        for (TestApp* g : all)
            duel(*g).turnSeconds = 4.f; // the scene's 20 s, shortened for the test
        play(ann, all);
        for (TestApp* g : all)
            click(*g, answerPath(right(*g)));
        waitReveal(all);
        nextTurn(ann, all);
        ASSERT_EQ(duel(bob).turnManager()->turn(), 2);
    }
    TestApp& ann() { return *all[0]; }
    TestApp& bob() { return *all[1]; }

    std::unique_ptr<testing::TcpProxy> proxy;
    std::vector<TestApp*> all;
};

TEST_F(McqDuelReconnectTest, ALinkCutMidTurnAndBackInTimeResumesTheDuelOnEveryClient) {
    startDuelThroughProxy();
    const int bobActor = bob()->rooms().localActor();
    const std::string asked = duel(ann()).currentQuestion->mcq;

    proxy->cut(true);
    ASSERT_TRUE(runUntil([&] { return bob()->rooms().rejoining(); }));
    ASSERT_TRUE(
        runUntil([&] { return text(ann(), kUi + "showstatetextfield") == "waiting for Bob to reconnect…"; }));
    EXPECT_EQ(text(bob(), kUi + "showstatetextfield"), "Connection lost. Reconnecting…");
    click(bob(), answerPath(right(bob()))); // no answer without a link
    EXPECT_EQ(duel(bob()).tipp, 0);
    click(ann(), answerPath(right(ann())));
    // The turn's clock keeps running: it ends on both, Bob's silence a timeout.
    waitReveal(all);
    EXPECT_EQ(Main::leben(bob().app()), 1);
    EXPECT_TRUE(ann()->rooms().room()->player(bobActor) != nullptr) << "the seat is held";

    proxy->restore();
    ASSERT_TRUE(runUntil([&] { return bob()->rooms().connected(); }));
    const double sinceReopen =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - proxy->lastForwarded())
            .count();
    std::cout << "[ rejoin ] back in the room " << bob()->rooms().lastRejoinMillis()
              << " ms after the link reopened (" << sinceReopen << " ms until the game's frame saw it)\n";
    RecordProperty("rejoin_ms", std::to_string(bob()->rooms().lastRejoinMillis()));
    EXPECT_EQ(bob()->rooms().localActor(), bobActor) << "the same seat";
    ASSERT_TRUE(runUntil([&] {
        return text(ann(), kUi + "showstatetextfield") == "Question : 2 of 9" &&
               text(bob(), kUi + "showstatetextfield") == "Question : 2 of 9";
    }));
    ASSERT_TRUE(runUntil([&] { return duel(ann()).peers().of(bobActor).leben == 1; }))
        << "the life Bob lost offline reaches Ann";
    for (TestApp* g : all) {
        SCOPED_TRACE((*g)->rooms().nickName());
        EXPECT_EQ(duel(*g).currentQuestion->mcq, asked);
        EXPECT_EQ(duel(*g).peers().of(ann()->rooms().localActor()).score, 2);
        EXPECT_EQ(duel(*g).peers().of(bobActor).score, 1);
        EXPECT_EQ((*g)->rooms().room()->playerCount(), 2);
    }

    // And on to the end, every client on the same question.
    for (int question = 3; question <= 9; ++question) {
        SCOPED_TRACE("question " + std::to_string(question));
        nextTurn(ann(), all);
        expectSameQuestion(all);
        for (TestApp* g : all)
            click(*g, answerPath(right(*g)));
        waitReveal(all);
    }
    click(ann(), kNext);
    expectResultEnds(all);
    EXPECT_EQ(text(ann(), kResult + "ScoreCard/myfinalscoretxt"), "Your Score :     9");
    EXPECT_EQ(text(ann(), kResult + "ScoreCard/oppfinalscoretxt"), "Opponent Score :     8");
    EXPECT_EQ(text(bob(), kResult + "ScoreCard/myfinalscoretxt"), "Your Score :     8");
    EXPECT_EQ(text(bob(), kResult + "ScoreCard/oppfinalscoretxt"), "Opponent Score :     9");
    EXPECT_EQ(pref(ann(), "Multiplayer_mcq_won"), 1);
    EXPECT_EQ(pref(bob(), "Multiplayer_mcq_lost"), 1);
}

TEST_F(McqDuelReconnectTest, ALinkBackTooLateFindsTheSeatGivenUp) {
    startServer("seat_hold_seconds = 2\n");
    startDuelThroughProxy();
    proxy->cut(true);
    ASSERT_TRUE(
        runUntil([&] { return text(ann(), kUi + "showstatetextfield") == "waiting for Bob to reconnect…"; }));
    // After the hold the duel goes on as when a player leaves: Ann's duel is interrupted, and
    // Bob's client gives the seat up.
    ASSERT_TRUE(runUntil([&] { return shown(ann(), kLost) && shown(bob(), kLost); }, 10s));
    EXPECT_EQ(text(ann(), kLost + "/Text"), kPlayerLeft);
    EXPECT_EQ(text(bob(), kLost + "/Text"), "Game Interrupted!\n\nDisconnected from \nmultiplayer network.");
    proxy->restore();
    run(1.0);
    EXPECT_FALSE(bob()->rooms().inRoom());
    EXPECT_EQ(bob()->rooms().state(), RoomsState::Disconnected);
}

} // namespace
} // namespace lumbrik
