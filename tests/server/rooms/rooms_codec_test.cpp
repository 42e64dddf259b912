#include "rooms/rooms_codec.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace lumbrik::server::rooms {
namespace {

using nlohmann::json;

TEST(RoomsCodecTest, ValidMessagesDecodeWithTheirDefaults) {
    {
        const auto m = decodeClientMessage(R"({"t":"hello","version":"0.5","id":9007199254740991})");
        const auto* hello = std::get_if<request::Hello>(&m.body);
        ASSERT_NE(hello, nullptr);
        EXPECT_EQ(hello->version, "0.5");
        EXPECT_EQ(hello->nickName, "");
        EXPECT_EQ(m.id, 9007199254740991u);
        EXPECT_EQ(m.type, "hello");
    }
    {
        const auto m = decodeClientMessage(
            R"({"t":"createRoom","properties":{"CT":"x","gone":null},"lobbyProperties":["CT","CT"],"later":1})");
        const auto* create = std::get_if<request::CreateRoom>(&m.body);
        ASSERT_NE(create, nullptr) << "unknown fields are ignored";
        EXPECT_EQ(create->setup.name, "");
        EXPECT_EQ(create->setup.maxPlayers, 0);
        EXPECT_TRUE(create->setup.visible);
        EXPECT_TRUE(create->setup.open);
        EXPECT_FALSE(create->setup.publishUserId);
        EXPECT_EQ(create->setup.properties.dump(), R"({"CT":"x"})") << "null values are left out";
        EXPECT_EQ(create->setup.lobbyProperties, std::vector<std::string>{"CT"});
        EXPECT_FALSE(m.id);
    }
    {
        const auto m = decodeClientMessage(R"({"t":"rpc","name":"ShowLevel1"})");
        const auto* rpc = std::get_if<request::Rpc>(&m.body);
        ASSERT_NE(rpc, nullptr);
        EXPECT_TRUE(rpc->args.empty());
        EXPECT_EQ(rpc->to.kind, Target::Kind::All);
    }
    {
        const auto m =
            decodeClientMessage(R"({"t":"rpc","name":"n","args":[-2147483648,2147483647],"to":[2,1]})");
        const auto* rpc = std::get_if<request::Rpc>(&m.body);
        ASSERT_NE(rpc, nullptr);
        EXPECT_EQ(rpc->args, (std::vector<std::int32_t>{-2147483648, 2147483647}));
        EXPECT_EQ(rpc->to.kind, Target::Kind::Actors);
        EXPECT_EQ(rpc->to.actors, (std::vector<int>{2, 1}));
    }
    {
        const auto m = decodeClientMessage(R"({"t":"event","code":255})");
        const auto* event = std::get_if<request::Event>(&m.body);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->to.kind, Target::Kind::Others);
        EXPECT_TRUE(event->data.is_null());
    }
    {
        const auto m = decodeClientMessage(R"({"t":"setRoomOptions","open":false})");
        const auto* set = std::get_if<request::SetRoomOptions>(&m.body);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->open, false);
        EXPECT_FALSE(set->visible || set->maxPlayers || set->lobbyProperties);
    }
    {
        // Brackets inside strings are text, not nesting.
        const auto m = decodeClientMessage(R"({"t":"ping","echo":")" + std::string(100, '[') + R"("})");
        EXPECT_TRUE(std::holds_alternative<request::Ping>(m.body));
    }
}

TEST(RoomsCodecTest, MalformedMessagesAreRefused) {
    const std::string deep = std::string(kMaxNesting, '[') + std::string(kMaxNesting, ']');
    const struct Case {
        const char* label;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not JSON", "hello"},
        {"truncated", R"({"t":"ping")"},
        {"array", R"(["t","ping"])"},
        {"no type", R"({"version":"0.5"})"},
        {"type not a string", R"({"t":1})"},
        {"unknown type", R"({"t":"Hello","version":"0.5"})"},
        {"missing field", R"({"t":"joinRoom"})"},
        {"empty version", R"({"t":"hello","version":""})"},
        {"long version", R"({"t":"hello","version":")" + std::string(kMaxVersionBytes + 1, 'v') + R"("})"},
        {"long nick name",
         R"({"t":"setNickName","nickName":")" + std::string(kMaxNickNameBytes + 1, 'n') + R"("})"},
        {"long room name", R"({"t":"joinRoom","name":")" + std::string(kMaxRoomNameBytes + 1, 'r') + R"("})"},
        {"negative id", R"({"t":"ping","id":-1})"},
        {"id over 2^53", R"({"t":"ping","id":9007199254740992})"},
        {"fraction", R"({"t":"setScore","score":3.0})"},
        {"score over int32", R"({"t":"setScore","score":2147483648})"},
        {"arg over int32", R"({"t":"rpc","name":"n","args":[2147483648]})"},
        {"string arg", R"({"t":"rpc","name":"n","args":["1"]})"},
        {"event code 256", R"({"t":"event","code":256})"},
        {"unknown target", R"({"t":"rpc","name":"n","to":"everyone"})"},
        {"actor 0 in target", R"({"t":"rpc","name":"n","to":[0]})"},
        {"flag as number", R"({"t":"createRoom","open":1})"},
        {"empty property key", R"({"t":"setRoomProperties","properties":{"":1}})"},
        {"properties missing", R"({"t":"setPlayerProperties"})"},
        {"properties an array", R"({"t":"setRoomProperties","properties":[1]})"},
        {"too many lobby keys", R"({"t":"createRoom","lobbyProperties":[)" +
                                    [] {
                                        std::string keys;
                                        for (std::size_t i = 0; i <= kMaxLobbyKeys; ++i)
                                            keys += (i ? ",\"k" : "\"k") + std::to_string(i) + "\"";
                                        return keys;
                                    }() +
                                    "]}"},
        {"no option", R"({"t":"setRoomOptions"})"},
        {"create not an object", R"({"t":"joinRandomRoom","create":true})"},
        {"nesting too deep", R"({"t":"ping","echo":)" + deep + "}"},
        {"invalid UTF-8", "{\"t\":\"setNickName\",\"nickName\":\"\xC3\x28\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto m = decodeClientMessage(c.text);
        const auto* invalid = std::get_if<request::Invalid>(&m.body);
        ASSERT_NE(invalid, nullptr);
        EXPECT_EQ(invalid->code, ErrorCode::BadMessage);
        EXPECT_FALSE(invalid->message.empty());
    }
}

TEST(RoomsCodecTest, TooManyArgsMeansMoreThanTheLimit) {
    const auto args = [](std::size_t n) {
        json list = json::array();
        for (std::size_t i = 0; i < n; ++i)
            list.push_back(1);
        return json{{"t", "rpc"}, {"name", "n"}, {"args", list}}.dump();
    };
    EXPECT_TRUE(std::holds_alternative<request::Rpc>(decodeClientMessage(args(kMaxRpcArgs)).body));
    EXPECT_TRUE(std::holds_alternative<request::Invalid>(decodeClientMessage(args(kMaxRpcArgs + 1)).body));
}

TEST(RoomsCodecTest, ErrorsNameTheirRequestAndSayWhetherTheyAreFatal) {
    EXPECT_EQ(json::parse(encodeError(5, 12, ErrorCode::RoomFull, "full", "joinRoom")),
              json::parse(R"({"t":"error","id":12,"time":5,"code":"room_full","message":"full",
                              "request":"joinRoom","fatal":false})"));
    const json fatal = json::parse(encodeError(5, std::nullopt, ErrorCode::MessageTooBig, "big", ""));
    EXPECT_EQ(fatal["request"], nullptr);
    EXPECT_FALSE(fatal.contains("id"));
    EXPECT_EQ(fatal["fatal"], true);
    EXPECT_EQ(closeCodeFor(ErrorCode::MessageTooBig), 1009);
    EXPECT_EQ(closeCodeFor(ErrorCode::RateLimited), 1008);
}

TEST(RoomsCodecTest, JsonEqualityIgnoresKeyOrderOnly) {
    const struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {R"({"a":1,"b":[1,{"x":2,"y":3}]})", R"({"b":[1,{"y":3,"x":2}],"a":1})", true},
        {"1", "1.0", true},
        {"[1,2]", "[2,1]", false},
        {R"({"a":1})", R"({"a":1,"b":2})", false},
        {R"("1")", "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(sameJson(Json::parse(c.a), Json::parse(c.b)), c.same);
    }
}

} // namespace
} // namespace lumbrik::server::rooms
