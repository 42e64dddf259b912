#include "protocol/question_table.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

namespace lumbrik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class SettingsSheetTest : public ::testing::Test {
  protected:
    MessageLists read(std::string_view text) { return readSettingsSheet(text, log_); }
    std::vector<std::string> warnings() {
        std::vector<std::string> out;
        for (const auto& m : sink_->last_raw())
            if (m.level >= spdlog::level::warn)
                out.emplace_back(m.payload.data(), m.payload.size());
        return out;
    }

    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    spdlog::logger log_{"settings-sheet-test", sink_};
};

// A sheet as the game ships it: CRLF lines, quoted messages, and a last line without a line end.
TEST_F(SettingsSheetTest, ReadsEverySectionOfAWellFormedSheet) {
    const MessageLists m = read("[success]\r\n"
                                "msg1=\"Great!\"\r\n"
                                "msg2=\"Well done\"\r\n"
                                "[timeout]\r\n"
                                "msg1=\"Too slow\"\r\n"
                                "msg2=\"Time is up\"\r\n"
                                "[fail]\r\n"
                                "msg1=\"Wrong\"\r\n"
                                "msg2=\"Not quite\"\r\n"
                                "[level]\r\n"
                                "msg1=\"Keep practising\"\r\n"
                                "msg2=\"Nice run\"\r\n"
                                "msg3=\"Quiz master\"");
    EXPECT_THAT(m.success, ElementsAre("Great!", "Well done"));
    EXPECT_THAT(m.timeout, ElementsAre("Too slow", "Time is up"));
    EXPECT_THAT(m.fail, ElementsAre("Wrong", "Not quite"));
    EXPECT_THAT(m.levelmsg, ElementsAre("Keep practising", "Nice run", "Quiz master"))
        << "the last line keeps its last letter";
    EXPECT_TRUE(m.markersFound);
    EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(SettingsSheetTest, WhatOneLineAdds) {
    struct Case {
        const char* line;
        std::vector<std::string> added; // to the success list
    } cases[] = {
        {"msg=\"Quoted\"\r", {"Quoted"}},
        {"msg=\"Quoted, last line\"", {"Quoted, last line"}},
        {"msg=\"Unterminated", {"Unterminated"}},
        {"msg=\"Carriage return only\r", {"Carriage return only"}},
        {"msg=Plain", {"Plain"}},
        {"msg=Plain keeps \"inner\" quotes\"", {"Plain keeps \"inner\" quotes\""}},
        {"msg=\"a=b\"\r", {"a"}},
        {"msg=before=after", {"before"}},
        {"msg17=numbered key", {"numbered key"}},
        {"msgText=any key beginning with msg", {"any key beginning with msg"}},
        {"Msg=case matters", {}},
        {"xmsg=not at the start", {}},
        {"ms=too short a key", {}},
        {"msg without an equals sign", {}},
        {"msg=", {}},
        {"msg=\"\"\r", {}},
        {"", {}},
        {"\r", {}},
        {"m", {}},
        {"=", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("line '") + c.line + "'");
        const std::string sheet = std::string(c.line) + "\n[time\n[fail\n[leve";
        EXPECT_EQ(read(sheet).success, c.added);
    }
}

TEST_F(SettingsSheetTest, MarkerLinesAddNothingAndStartTheirSection) {
    const MessageLists m = read("msg=s\n"
                                "[timeout]msg=ignored\n"
                                "msg=t\n"
                                "[fail=msg=ignored\n"
                                "msg=f\n"
                                "[leve\n"
                                "msg=l\n"
                                "[time again, just a line\n"
                                "msg=l2");
    EXPECT_THAT(m.success, ElementsAre("s"));
    EXPECT_THAT(m.timeout, ElementsAre("t"));
    EXPECT_THAT(m.fail, ElementsAre("f"));
    EXPECT_THAT(m.levelmsg, ElementsAre("l", "l2"));
    EXPECT_TRUE(m.markersFound);
}

TEST_F(SettingsSheetTest, MissingOrMisplacedMarkersLoadWhatTheyCanAndLogOnce) {
    struct Case {
        const char* name;
        const char* sheet;
        std::vector<std::string> success, timeout, fail, levelmsg;
        const char* missing;
    } cases[] = {
        {"no markers at all", "msg=a\nmsg=b", {"a", "b"}, {}, {}, {}, "[time, [fail, [leve"},
        {"no fail marker", "msg=a\n[time\nmsg=b\n[leve\nmsg=c", {"a"}, {"b"}, {}, {"c"}, "[fail"},
        {"no time marker", "msg=a\n[fail\nmsg=b\n[leve\nmsg=c", {"a"}, {}, {"b"}, {"c"}, "[time"},
        {"fail before time",
         "msg=a\n[fail\nmsg=b\n[time\nmsg=c\n[leve\nmsg=d",
         {"a"},
         {},
         {"b", "c"},
         {"d"},
         "[time"},
        {"empty sheet", "", {}, {}, {}, {}, "[time, [fail, [leve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
        log_.sinks() = {sink_};
        const MessageLists m = read(c.sheet);
        EXPECT_EQ(m.success, c.success);
        EXPECT_EQ(m.timeout, c.timeout);
        EXPECT_EQ(m.fail, c.fail);
        EXPECT_EQ(m.levelmsg, c.levelmsg);
        EXPECT_FALSE(m.markersFound);
        EXPECT_THAT(warnings(), ElementsAre(HasSubstr(c.missing)));
    }
}

} // namespace
} // namespace lumbrik
