#include "protocol/question_table.h"

#include <array>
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

const std::string kHeader = "question;correct;wrong1;wrong2;wrong3;level;category\n";

// A record as the table wrote it: the correct answer first, then the wrong ones in the order the
// options show them.
struct Read {
    std::string mcq;
    std::array<std::string, 4> answers; // correct, wrong1, wrong2, wrong3
    int level;
    std::string category;
    bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Read& r) {
    return os << "{" << r.mcq << " | " << r.answers[0] << " | " << r.answers[1] << " " << r.answers[2] << " "
              << r.answers[3] << " | band " << r.level << " | " << r.category << "}";
}

Read asRead(const mcqquestion& q) {
    Read r{q.mcq, {}, q.level, q.category};
    const int correct = q.correctOption();
    r.answers[0] = correct == 0 ? "<no flag set>" : q.option(correct);
    int next = 1;
    for (int i = 1; i <= 4; ++i)
        if (i != correct && next < 4)
            r.answers[next++] = q.option(i);
    return r;
}

class QuestionTableTest : public ::testing::Test {
  protected:
    std::vector<Read> read(std::string_view text) {
        std::vector<Read> out;
        for (const auto& q : readQuestionTable(text, random_, log_)) {
            EXPECT_EQ(int(q->atrue) + q->btrue + q->ctrue + q->dtrue, 1) << q->mcq;
            out.push_back(asRead(*q));
        }
        return out;
    }
    std::vector<std::string> warnings() {
        std::vector<std::string> out;
        for (const auto& m : sink_->last_raw())
            if (m.level >= spdlog::level::warn)
                out.emplace_back(m.payload.data(), m.payload.size());
        return out;
    }

    Random random_{42};
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    spdlog::logger log_{"question-table-test", sink_};
};

TEST_F(QuestionTableTest, ReadsLinesBetweenTheHeaderAndTheLastLineFeed) {
    const Read first{"Capital of France?", {"Paris", "Rome", "Madrid", "Berlin"}, 1, ""};
    const Read second{"Largest planet?", {"Jupiter", "Mars", "Venus", "Earth"}, 2, ""};
    const std::string line1 = "Capital of France?;Paris;Rome;Madrid;Berlin;2\n";
    const std::string line2 = "Largest planet?;Jupiter;Mars;Venus;Earth;5\n";
    struct Case {
        const char* name;
        std::string text;
        std::vector<Read> expected;
    } cases[] = {
        {"empty text", "", {}},
        {"only the header, no line feed", "question;correct", {}},
        {"only the header and a final line feed", kHeader, {}},
        {"two lines, final line feed", kHeader + line1 + line2, {first, second}},
        {"last line without a final line feed is not read",
         kHeader + line1 + line2.substr(0, line2.size() - 1),
         {first}},
        {"the first line is a header even when it looks like a question", line1 + line2, {second}},
        {"byte-order mark before the header", "\xEF\xBB\xBF" + kHeader + line1, {first}},
        {"blank lines are skipped", kHeader + "\n" + line1 + " \r\n", {first}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.text), c.expected);
    }
    EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(QuestionTableTest, LevelsMapToBandsAndLinesWithoutAWholeNumberAreDropped) {
    struct Case {
        std::string field;
        int band; // 0: dropped
    } cases[] = {
        {"1", 1},
        {"3", 1},
        {"4", 2},
        {"7", 2},
        {"8", 3},
        {"10", 3},
        {"5\r", 2},
        {" +6 ", 2},
        {"\t2\t", 1},
        {"007", 2},
        {"0", 0},
        {"-3", 0},
        {"-0", 0},
        {"", 0},
        {"easy", 0},
        {"2.5", 0},
        {"2,0", 0},
        {"3a", 0},
        {"+", 0},
        {"1 2", 0},
        {"2147483647", 3},
        {"2147483648", 0},
        {"99999999999999999999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level field '" + c.field + "'");
        const auto got = read(kHeader + "Q?;a;b;c;d;" + c.field + "\n");
        if (c.band == 0) {
            EXPECT_THAT(got, IsEmpty());
        } else {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].level, c.band);
        }
    }
    EXPECT_THAT(warnings(), IsEmpty()) << "a dropped level is not an error";
}

TEST_F(QuestionTableTest, QuestionTextUnquotingAnswersAndCategoryAsTheyStand) {
    struct Case {
        const char* name;
        std::string line;
        Read expected;
    } cases[] = {
        {"wrapped in quotes with doubled quotes inside",
         R"("Who said ""hello""?";Ann;Bob;Cid;Dan;3)",
         {R"(Who said "hello"?)", {"Ann", "Bob", "Cid", "Dan"}, 1, ""}},
        {"not wrapped: first and last characters kept, doubled quotes made single",
         R"(Say ""cheese"" now;a;b;c;d;3)",
         {R"(Say "cheese" now)", {"a", "b", "c", "d"}, 1, ""}},
        {"a leading quote drops the last character whatever it is",
         R"("Open question?;a;b;c;d;3)",
         {"Open question", {"a", "b", "c", "d"}, 1, ""}},
        {"answers keep their quotes",
         R"(Q;"Paris";"Rome";Madrid;"";3)",
         {"Q", {R"("Paris")", R"("Rome")", "Madrid", R"("")"}, 1, ""}},
        {"a semicolon inside quotes still cuts, and the fields shift",
         R"("Which;one";right;w1;w2;3;Sport)",
         {"Whic", {R"(one")", "right", "w1", "w2"}, 1, "Sport"}},
        {"category trimmed, carriage return included",
         "Q;a;b;c;d;9; Geography \r",
         {"Q", {"a", "b", "c", "d"}, 3, "Geography"}},
        {"fields after the category are ignored",
         "Q;a;b;c;d;4;History;extra;more\r",
         {"Q", {"a", "b", "c", "d"}, 2, "History"}},
        {"an empty category field", "Q;a;b;c;d;4;", {"Q", {"a", "b", "c", "d"}, 2, ""}},
        {"answers may be empty", "Q;;;;;2", {"Q", {"", "", "", ""}, 1, ""}},
        {"UTF-8 passes through",
         "Wie heißt das Gemüse?;Möhre;Äpfel;Öl;Übel;6;Küche\r",
         {"Wie heißt das Gemüse?", {"Möhre", "Äpfel", "Öl", "Übel"}, 2, "Küche"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(read(kHeader + c.line + "\n"), ElementsAre(c.expected));
    }
}

TEST_F(QuestionTableTest, TheIdIsTheEighthFieldAndASourceAfterItIsIgnored) {
    const auto got = readQuestionTable(kHeader + "Q1;a;b;c;d;4;History; q12 ;HLS; an atlas\n" +
                                           "Q2;a;b;c;d;4;History;tf3\r\n" + "Q3;a;b;c;d;4;History\n",
                                       random_, log_);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0]->id, "q12");
    EXPECT_EQ(got[0]->category, "History");
    EXPECT_EQ(got[1]->id, "tf3");
    EXPECT_EQ(got[2]->id, "");
}

TEST_F(QuestionTableTest, BadLinesAreSkippedWithTheirLineNumber) {
    const std::string text = kHeader +                 // line 1
                             "Good one?;a;b;c;d;1\n" + // 2
                             "Too short;a;b;c\n" +     // 3
                             ";a;b;c;d;1\n" +          // 4: empty question
                             "\";a;b;c;d;1\n" +        // 5: only a quote
                             "\"\";a;b;c;d;1\n" +      // 6: an empty quoted text
                             "Another?;a;b;c;d;2\n";   // 7
    const auto got = read(text);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].mcq, "Good one?");
    EXPECT_EQ(got[1].mcq, "Another?");
    EXPECT_THAT(warnings(), ElementsAre(HasSubstr("line 3 skipped: 4 fields, 6 needed"),
                                        HasSubstr("line 4 skipped: empty question text"),
                                        HasSubstr("line 5 skipped: empty question text"),
                                        HasSubstr("line 6 skipped: empty question text")));
}

TEST_F(QuestionTableTest, ABrokenTableLogsAFewLinesAndACount) {
    std::string text = kHeader;
    for (int i = 0; i < 300; ++i)
        text += "not a question line\n";
    text += "Still read?;a;b;c;d;8\n";
    const auto got = read(text);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mcq, "Still read?");
    const auto w = warnings();
    ASSERT_EQ(w.size(), 6u);
    EXPECT_THAT(w.front(), HasSubstr("line 2 skipped: 1 fields, 6 needed"));
    EXPECT_THAT(w.back(), HasSubstr("295 more lines skipped"));
}

TEST_F(QuestionTableTest, PlacementsAreEvenAndWrongAnswersKeepTheirOrder) {
    std::string text = kHeader;
    for (int i = 0; i < 100; ++i)
        text += "Question " + std::to_string(i) + "?;right;first;second;third;" + std::to_string(1 + i % 10) +
                "\n";
    std::array<int, 4> byOption{};
    int records = 0;
    std::vector<int> firstLoad, secondLoad;
    for (int load = 0; load < 40; ++load) {
        for (const auto& q : readQuestionTable(text, random_, log_)) {
            ASSERT_EQ(asRead(*q).answers, (std::array<std::string, 4>{"right", "first", "second", "third"}));
            ++byOption[q->correctOption() - 1];
            ++records;
            if (load < 2)
                (load == 0 ? firstLoad : secondLoad).push_back(q->correctOption());
        }
    }
    ASSERT_EQ(records, 4000);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("option " + std::to_string(i + 1));
        EXPECT_NEAR(byOption[i] / double(records), 0.25, 0.03);
    }
    EXPECT_NE(firstLoad, secondLoad) << "every load draws new placements";
}

} // namespace
} // namespace lumbrik
