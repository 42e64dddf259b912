#include "content/pack_questions.h"

#include "platform/files.h"
#include "platform/zip.h"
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
        ASSERT_TRUE(files::writeAtomic(table, kTable).ok);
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
    const ZipEntryResult entry = readFirstEntry(archive, kPassword, 1 << 20);
    ASSERT_TRUE(entry.bytes) << entry.error;
    EXPECT_EQ(*entry.bytes, kTable);

    ZipArchive zip(archive, kPassword);
    EXPECT_EQ(zip.entryCount(), 1u);
    EXPECT_TRUE(zip.read("questions.csv", 1 << 20).bytes);

    for (const char* wrong : {"Abcdefgh123457", "", "abcdefgh123456"}) {
        SCOPED_TRACE(wrong);
        EXPECT_FALSE(readFirstEntry(archive, wrong, 1 << 20).bytes);
    }
    // The table is not stored in the clear.
    EXPECT_EQ(files::readAll(archive)->find("Capital of France"), std::string::npos);
    EXPECT_NE(logText.str().find("2 questions"), std::string::npos);
    EXPECT_EQ(logText.str().find(kPassword), std::string::npos);
}

TEST_F(PackQuestionsTest, RefusesAndKeepsTheOldArchive) {
    ASSERT_TRUE(files::writeAtomic(archive, "old archive").ok);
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
            ASSERT_TRUE(files::writeAtomic(table, c.table).ok);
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
    EXPECT_EQ(readFirstEntry(archive, kPassword, 64 << 20).bytes, files::readAll(table));
}

} // namespace
} // namespace lumbrik::server
