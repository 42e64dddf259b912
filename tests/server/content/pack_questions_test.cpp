#include "content/pack_questions.h"

#include "protocol/files.h"
#include "protocol/zip.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace lumbrik::server {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "Abcdefgh123456";
constexpr const char* kTable = "Frage;Richtig;Falsch1;Falsch2;Falsch3;Level;Kategorie\n"
                               "What is 2+2?;4;3;5;22;1;math\n"
                               "Capital of France?;Paris;Lyon;Nice;Lille;5;geo\n";

class PackQuestionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing::makeTempDir("pack-questions");
        table = dir / "questions.csv";
        archive = dir / "out" / "VedaravIrivQuestions.zip";
        ASSERT_TRUE(files::writeAtomic(table, kTable).ok());
    }
    void TearDown() override { fs::remove_all(dir); }

    int pack(const std::string& password) {
        return packQuestionsCommand(table.string(), archive.string(), password, log);
    }

    fs::path dir, table, archive;
    std::ostringstream logText;
    spdlog::logger log{"test", std::make_shared<spdlog::sinks::ostream_sink_mt>(logText)};
};

TEST_F(PackQuestionsTest, ArchiveHoldsTheTableForThePasswordOnly) {
    ASSERT_EQ(pack(kPassword), 0) << logText.str();
    const Result<std::string> entry = readFirstEntry(archive, kPassword, 1 << 20);
    ASSERT_TRUE(entry.ok()) << entry.error();
    EXPECT_EQ(*entry, kTable);

    ZipArchive zip(archive, kPassword);
    EXPECT_EQ(zip.entryCount(), 1u);
    EXPECT_TRUE(zip.read("questions.csv", 1 << 20).ok());

    for (const char* wrong : {"Abcdefgh123457", "", "abcdefgh123456"}) {
        SCOPED_TRACE(wrong);
        EXPECT_FALSE(readFirstEntry(archive, wrong, 1 << 20).ok());
    }
    // The table is not stored in the clear.
    EXPECT_EQ(files::readAll(archive)->find("Capital of France"), std::string::npos);
    EXPECT_NE(logText.str().find("2 questions"), std::string::npos);
    EXPECT_EQ(logText.str().find(kPassword), std::string::npos);
}

TEST_F(PackQuestionsTest, RefusesAndKeepsTheOldArchive) {
    ASSERT_TRUE(files::writeAtomic(archive, "old archive").ok());
    struct Case {
        const char* why;
        std::string password;
        std::string table; // empty: the good table
        const char* logged;
    };
    for (const Case& c : {
             Case{"short password", "Abcdefgh12345", "", "14 characters"},
             Case{"long password", "Abcdefgh1234567", "", "14 characters"},
             Case{"header only", kPassword, "Frage;Richtig;Falsch1;Falsch2;Falsch3;Level\n", "no question"},
             Case{"no valid level", kPassword, "h\nq;a;b;c;d;0\nq;a;b;c;d;x\n", "no question"},
             Case{"empty file", kPassword, "\n", "no question"},
         }) {
        SCOPED_TRACE(c.why);
        logText.str("");
        if (!c.table.empty()) {
            ASSERT_TRUE(files::writeAtomic(table, c.table).ok());
        }
        EXPECT_NE(pack(c.password), 0);
        EXPECT_NE(logText.str().find(c.logged), std::string::npos) << logText.str();
        EXPECT_EQ(files::readAll(archive), "old archive");
    }
    EXPECT_NE(packQuestionsCommand((dir / "missing.csv").string(), archive.string(), kPassword, log), 0);
    EXPECT_EQ(files::readAll(archive), "old archive");
    // No temporary file is left beside the archive.
    EXPECT_EQ(std::distance(fs::directory_iterator(archive.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(PackQuestionsTest, PacksTheShippedTable) {
    table = testing::contentRoot() / "text" / "questions.csv";
    ASSERT_EQ(pack(kPassword), 0) << logText.str();
    const Result<std::string> packed = readFirstEntry(archive, kPassword, 64 << 20);
    ASSERT_TRUE(packed.ok()) << packed.error();
    EXPECT_EQ(*packed, files::readAll(table));
}

TEST_F(PackQuestionsTest, LeavesOutRetiredQuestions) {
    const std::string withIds = "question;correct;wrong1;wrong2;wrong3;level;category;id;source\n"
                                "What is 2+2?;4;3;5;22;1;math;q1\n"
                                "Capital of France?;Paris;Lyon;Nice;Lille;5;geo;q2;an atlas; page 3\r\n"
                                "Largest ocean?;Pacific;Atlantic;Indian;Arctic;2;geo;q3\n"
                                "No id yet?;a;b;c;d;2;geo\n";
    ASSERT_TRUE(files::writeAtomic(table, withIds).ok());
    const fs::path retired = dir / "retired.txt";
    ASSERT_TRUE(files::writeAtomic(retired, "# reports 4 and 9\nq2\n\n  q3  # typo\nq77\n").ok());
    ASSERT_EQ(packQuestionsCommand(table.string(), archive.string(), kPassword, log, retired.string()), 0)
        << logText.str();
    const Result<std::string> packed = readFirstEntry(archive, kPassword, 1 << 20);
    ASSERT_TRUE(packed.ok()) << packed.error();
    EXPECT_EQ(*packed, "question;correct;wrong1;wrong2;wrong3;level;category;id;source\n"
                       "What is 2+2?;4;3;5;22;1;math;q1\n"
                       "No id yet?;a;b;c;d;2;geo\n");
    EXPECT_NE(logText.str().find("2 retired question(s) left out (3 listed)"), std::string::npos)
        << logText.str();

    // A line that is no question id refuses the whole run and keeps the archive.
    const auto before = files::readAll(archive);
    ASSERT_TRUE(files::writeAtomic(retired, "q2\nCapital of France?\n").ok());
    EXPECT_EQ(packQuestionsCommand(table.string(), archive.string(), kPassword, log, retired.string()), 1);
    EXPECT_NE(logText.str().find("line 2: not a question id"), std::string::npos) << logText.str();
    EXPECT_EQ(files::readAll(archive), before);
}

} // namespace
} // namespace lumbrik::server
