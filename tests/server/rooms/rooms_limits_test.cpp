#include "rooms/rooms_limits.h"

#include "support/test_app.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace lumbrik::server::rooms {
namespace {

class RoomsLimitsTest : public ::testing::Test {
  protected:
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path write(const std::string& text) {
        const auto file = dir / "lumbrik.toml";
        std::ofstream(file) << text;
        return file;
    }
    std::filesystem::path dir = lumbrik::testing::makeTempDir("rooms-limits");
};

TEST_F(RoomsLimitsTest, KeysOfTheSectionReplaceTheirDefaultsAndNothingElse) {
    const auto result =
        loadRoomsLimits(write("[server]\nrooms_listen = \"127.0.0.1:0\"\n"
                              "[rooms]\nmax_players_per_room = 4\nseat_hold_seconds = 2\n"
                              "max_send_queue_bytes = 4294967296\n"
                              "redis = \"redis://127.0.0.1:6379\"\nnode_url = \"wss://a:8445\"\n"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->limits.maxPlayersPerRoom, 4);
    EXPECT_EQ(result->limits.seatHoldSeconds, 2);
    EXPECT_EQ(result->limits.maxSendQueueBytes, std::size_t{1} << 32) << "the upper bound itself is allowed";
    EXPECT_EQ(result->limits.maxRooms, RoomsLimits{}.maxRooms);
    EXPECT_EQ(result->limits.messagesPerSecond, RoomsLimits{}.messagesPerSecond);
    EXPECT_EQ(result->nodes.redis, "redis://127.0.0.1:6379");
    EXPECT_EQ(result->nodes.nodeUrl, "wss://a:8445");
}

TEST_F(RoomsLimitsTest, NoFileOrNoSectionGivesTheDefaults) {
    for (const auto& file : {dir / "absent.toml", write("[hosts]\ncontent = \"http://127.0.0.1:9\"\n")}) {
        SCOPED_TRACE(file.string());
        const auto result = loadRoomsLimits(file);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->limits.maxMessageBytes, RoomsLimits{}.maxMessageBytes);
        EXPECT_EQ(result->limits.seatHoldSeconds, RoomsLimits{}.seatHoldSeconds);
    }
}

TEST_F(RoomsLimitsTest, ABadValueIsAnErrorNamingFileAndKeyAndNoneOfTheSectionIsUsed) {
    struct Case {
        const char* name;
        std::string text; // each [rooms] section also holds a good max_players_per_room
        std::string what; // in the error, after the file name
    };
    const std::string good = "[rooms]\nmax_players_per_room = 4\n";
    const Case cases[] = {
        {"unknown key", good + "max_room = 3\n", "rooms.max_room is not a setting"},
        {"zero", good + "max_rooms = 0\n", "rooms.max_rooms must be an integer from 1 to 10000000"},
        {"negative", good + "seat_hold_seconds = -1\n", "rooms.seat_hold_seconds must be an integer from 1"},
        {"over its bound", good + "hello_timeout_seconds = 3601\n", "rooms.hello_timeout_seconds must be"},
        {"a fraction", good + "messages_per_second = 2.5\n", "rooms.messages_per_second must be an integer"},
        {"a string", good + "max_rooms = \"10\"\n", "rooms.max_rooms must be an integer"},
        {"a number for a text", good + "redis = 6379\n", "rooms.redis must be a text"},
        {"not a table", "rooms = 3\n", "rooms must be a table"},
        {"not TOML", good + "max_rooms = \n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = write(c.text);
        const auto result = loadRoomsLimits(file);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with(file.string() + ": ")) << result.error();
        EXPECT_NE(result.error().find(c.what), std::string::npos) << result.error();
    }
}

} // namespace
} // namespace lumbrik::server::rooms
