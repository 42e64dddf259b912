// The screens before a duel against a real lumbrik-server on 127.0.0.1: random matching by
// category on the connection screen, and private rooms by key on the play-with-friends screen,
// with two to four headless games in one process.
#include "multiplayer/multiplayer_connectscript.h"
#include "multiplayer/multiplayer_play_with_friends.h"
#include "support/rooms_server_process.h"
#include "support/test_app.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <thread>

namespace lumbrik {
namespace {

using namespace std::chrono_literals;
using testing::RoomsServerProcess;
using testing::TestApp;

constexpr const char* kMcq = "multiplayer_mcq_general";
constexpr const char* kTf = "multiplayer_tf_general";

class MatchmakingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(server.url().empty()) << server.error();
        address = server.url();
    }

    TestApp& addGame(const std::string& name) {
        games.push_back(std::make_unique<TestApp>(name));
        TestApp& game = *games.back();
        game->rooms().setAddress(address);
        return game;
    }

    // Runs frames of every game, paced to the clock, until `done` holds or `limit` has passed.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto& game : games)
                game->app().frame(TestApp::kDt);
            if (done())
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    void run(double seconds) {
        const int frames = static_cast<int>(seconds / TestApp::kDt);
        for (int i = 0; i < frames; ++i) {
            for (auto& game : games)
                game->app().frame(TestApp::kDt);
            std::this_thread::sleep_for(1ms);
        }
    }

    static std::string scene(TestApp& game) { return game->scenes().activeName(); }
    static bool click(TestApp& game, const std::string& path) {
        Object* o = game->scene()->root().find(path);
        return o && game->click(*o).ok();
    }
    static std::string text(TestApp& game, const std::string& path) { return game.find(path).text->text; }

    // Opens the connection screen for `category`, waits for the room list and taps Connect.
    void matchRandomly(TestApp& game, const std::string& category, const std::string& nick) {
        game->prefs().setString("Multiplayer_Category", category);
        game.load("multiplayer_menu");
        ASSERT_TRUE(runUntil(
            [&] { return text(game, "ResponseUI/GamePanel/StateCard/statetext") == "You can connect now"; }));
        game.find("ResponseUI/GamePanel/NickBox/NickName").inputField->text = nick;
        ASSERT_TRUE(click(game, "ResponseUI/GamePanel/connectbutton"));
    }

    // Opens the private-room screen, types name and key and taps GO once it is offered.
    void goWithKey(TestApp& game, const std::string& name, const std::string& key) {
        game.load("play_with_friend");
        game.find("ResponseUI/GamePanel/NameBox/_nameinputField").inputField->text = name;
        game.find("ResponseUI/GamePanel/KeyBox/_joinGameInputField").inputField->text = key;
        ASSERT_TRUE(runUntil([&] { return game.find("ResponseUI/GamePanel/gobutton").activeInHierarchy(); }));
        ASSERT_TRUE(click(game, "ResponseUI/GamePanel/gobutton"));
    }

    RoomsServerProcess server;
    std::string address;
    std::vector<std::unique_ptr<TestApp>> games;
};

TEST_F(MatchmakingTest, TwoPlayersOfOneCategoryMeetAndOtherCategoriesNever) {
    TestApp& alice = addGame("alice");
    TestApp& bob = addGame("bob");
    TestApp& carol = addGame("carol");
    matchRandomly(alice, kMcq, "Alice");
    ASSERT_TRUE(runUntil([&] { return scene(alice) == kMcq; }));
    EXPECT_EQ(alice->prefs().getString("NickName"), "Alice");

    // A true/false player never lands in the multiple-choice room.
    matchRandomly(carol, kTf, "");
    ASSERT_TRUE(runUntil([&] { return scene(carol) == kTf; }));
    EXPECT_EQ(carol->rooms().localPlayer()->nickName, "Player") << "an empty field connects as Player";
    EXPECT_FALSE(carol->prefs().hasKey("NickName"));
    EXPECT_NE(carol->rooms().room()->name, alice->rooms().room()->name);

    matchRandomly(bob, kMcq, "Bob");
    ASSERT_TRUE(runUntil([&] { return scene(bob) == kMcq && alice->rooms().room()->playerCount() == 2; }));
    EXPECT_EQ(bob->rooms().room()->name, alice->rooms().room()->name);
    EXPECT_EQ(bob->rooms().room()->maxPlayers, 2);
    EXPECT_TRUE(alice->rooms().isMasterClient());
    ASSERT_TRUE(runUntil([&] {
        const RoomPlayer* other = alice->rooms().room()->nextPlayer(alice->rooms().localActor());
        return other && other->nickName == "Bob";
    }));
}

TEST_F(MatchmakingTest, FullAndClosedRoomsAreSkippedAndANewOneMade) {
    TestApp& a = addGame("a");
    TestApp& b = addGame("b");
    TestApp& c = addGame("c");
    matchRandomly(a, kMcq, "A");
    ASSERT_TRUE(runUntil([&] { return scene(a) == kMcq; }));
    matchRandomly(b, kMcq, "B");
    ASSERT_TRUE(runUntil([&] { return scene(b) == kMcq; }));
    matchRandomly(c, kMcq, "C");
    ASSERT_TRUE(runUntil([&] { return scene(c) == kMcq; }));
    EXPECT_NE(c->rooms().room()->name, a->rooms().room()->name);
    EXPECT_EQ(c->rooms().room()->playerCount(), 1);
    EXPECT_TRUE(c->rooms().isMasterClient());

    // A duel under way closes its room: the next player does not join it.
    c->rooms().setRoomOpen(false);
    TestApp& d = addGame("d");
    matchRandomly(d, kMcq, "D");
    ASSERT_TRUE(runUntil([&] { return scene(d) == kMcq; }));
    EXPECT_EQ(d->rooms().room()->playerCount(), 1);
}

// Players who tap Connect in the same frame: the service matches and creates in one step, so they
// end in full two-player rooms, none left waiting alone.
TEST_F(MatchmakingTest, SimultaneousConnectsEndInFullRooms) {
    for (const int count : {2, 10, 100}) {
        SCOPED_TRACE(std::to_string(count) + " players");
        games.clear();
        for (int i = 0; i < count; ++i) {
            TestApp& game = addGame("p" + std::to_string(i));
            game->prefs().setString("Multiplayer_Category", kTf);
            game.load("multiplayer_menu");
        }
        ASSERT_TRUE(runUntil(
            [&] {
                return std::all_of(games.begin(), games.end(), [](const auto& g) {
                    return text(*g, "ResponseUI/GamePanel/StateCard/statetext") == "You can connect now";
                });
            },
            60s));
        for (auto& game : games)
            ASSERT_TRUE(click(*game, "ResponseUI/GamePanel/connectbutton"));
        ASSERT_TRUE(runUntil(
            [&] {
                return std::all_of(games.begin(), games.end(), [](const auto& g) {
                    return scene(*g) == kTf && (*g)->rooms().room() &&
                           (*g)->rooms().room()->playerCount() == 2;
                });
            },
            60s))
            << "everybody is in a duel with an opponent";
        std::map<std::string, int> rooms;
        for (auto& game : games)
            ++rooms[(*game)->rooms().room()->name];
        EXPECT_EQ(rooms.size(), static_cast<std::size_t>(count / 2));
        for (const auto& [name, players] : rooms)
            EXPECT_EQ(players, 2) << name;
    }
}

TEST_F(MatchmakingTest, FriendsMeetByKeyUpToFour) {
    TestApp& first = addGame("first");
    goWithKey(first, "A name of twenty chr", "lake42");
    ASSERT_TRUE(runUntil([&] { return scene(first) == kMcq; }));
    EXPECT_EQ(first->prefs().getString("multiplayerName"), "A name of twent");
    EXPECT_EQ(first->rooms().localPlayer()->nickName, "A name of twent");
    EXPECT_EQ(first->rooms().room()->name, "lake42");
    EXPECT_EQ(first->rooms().room()->maxPlayers, 4);

    for (const char* name : {"second", "third", "fourth"}) {
        TestApp& friendGame = addGame(name);
        goWithKey(friendGame, name, "lake42");
        ASSERT_TRUE(runUntil([&] { return scene(friendGame) == kMcq; })) << name;
        EXPECT_EQ(friendGame->rooms().room()->name, "lake42");
    }
    ASSERT_TRUE(runUntil([&] { return first->rooms().room()->playerCount() == 4; }));

    // A fifth finds the room full: after 5 s the screen asks for another key and offers GO again.
    TestApp& fifth = addGame("fifth");
    goWithKey(fifth, "fifth", "lake42");
    run(1.0);
    EXPECT_EQ(text(fifth, "ResponseUI/GamePanel/_statetextField"), "Joining Room ...");
    run(4.5);
    EXPECT_EQ(scene(fifth), "play_with_friend");
    EXPECT_EQ(text(fifth, "ResponseUI/GamePanel/_statetextField"), "Please choose another room key.");
    EXPECT_TRUE(fifth.find("ResponseUI/GamePanel/gobutton").activeInHierarchy());
}

TEST_F(MatchmakingTest, KeysOfOtherRoomsAndMissingInputsAreRefused) {
    TestApp& random = addGame("random");
    matchRandomly(random, kMcq, "R");
    ASSERT_TRUE(runUntil([&] { return scene(random) == kMcq; }));
    const std::string randomRoom = random->rooms().room()->name;

    // The random room's name used as a key: its only property is the category, so GO creates a
    // room of that name, which the service refuses; 5 s later the screen says so and starts afresh.
    TestApp& other = addGame("other");
    goWithKey(other, "Other", randomRoom);
    run(5.5);
    EXPECT_EQ(scene(other), "play_with_friend");
    EXPECT_EQ(text(other, "ResponseUI/GamePanel/_statetextField"),
              "Cannot create game, choose another room key.");
    EXPECT_FALSE(other->rooms().inRoom());

    // Without a key nothing is asked for.
    auto* screen = dynamic_cast<multiplayer_play_with_friends*>(other->scene()->controllers().front());
    ASSERT_NE(screen, nullptr);
    other.find("ResponseUI/GamePanel/KeyBox/_joinGameInputField").inputField->text.clear();
    screen->CreateNewPlayRoom(2);
    EXPECT_EQ(text(other, "ResponseUI/GamePanel/_statetextField"), "Name or Key not entered");
    EXPECT_FALSE(other.find("ResponseUI/GamePanel/loadingcircle").activeInHierarchy());
}

TEST_F(MatchmakingTest, AnUnreachableServiceSaysSo) {
    TestApp& game = addGame("offline");
    game->rooms().setAddress("ws://127.0.0.1:1");
    game->prefs().setString("Multiplayer_Category", kMcq);
    game.load("multiplayer_menu");
    ASSERT_TRUE(runUntil([&] {
        return text(game, "ResponseUI/GamePanel/StateCard/statetext") ==
               "Cannot connect. Please check internet connection";
    }));
    EXPECT_FALSE(game.find("ResponseUI/GamePanel/connectbutton").activeInHierarchy());

    game.load("play_with_friend");
    ASSERT_TRUE(runUntil([&] { return game.find("ResponseUI/GamePanel/_LostPlayer").activeInHierarchy(); }));
    EXPECT_EQ(text(game, "ResponseUI/GamePanel/_LostPlayer/Text"),
              "Connection to\nmultiplayer network failed.\n\nPlease check your connection");
    ASSERT_TRUE(click(game, "ResponseUI/GamePanel/_LostPlayer/Box/OK"));
    game.frames(1);
    EXPECT_EQ(scene(game), "start");
}

} // namespace
} // namespace lumbrik
