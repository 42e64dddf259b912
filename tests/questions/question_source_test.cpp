#include "questions/question_source.h"

#include "app/app.h"
#include "protocol/files.h"
#include "protocol/question_table.h"
#include "support/test_app.h"
#include "support/zip_fixture.h"

#include <string>
#include <vector>
#include <zip.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

namespace lumbrik {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kPassword = "Lumbrik-pass14";
constexpr const char* kBuiltinPath = "text/test_questions.csv";
const std::string kBuiltin = "question;correct;w1;w2;w3;level\nBuilt-in?;a;b;c;d;1\n";
const std::string kDownloaded = "question;correct;w1;w2;w3;level\nDownloaded?;a;b;c;d;5\n";
const std::string kHeaderOnly = "question;correct;w1;w2;w3;level\n";

void writeArchive(const fs::path& path, const std::string& entry, const char* password) {
    testing::writeTestArchive(path, {{"questions.csv", entry}}, ZIP_EM_AES_256, password);
}

// An App whose content has a built-in table (unless told not to) and whose settings hold the
// archive password, logging into a ring buffer.
class QuestionSourceTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = testing::makeTempDir("lumbrik-question-source"); }
    void TearDown() override {
        app_.reset();
        fs::remove_all(dir_);
    }

    App& makeApp(bool withBuiltin) {
        const fs::path overlay = dir_ / "overlay";
        if (withBuiltin) {
            EXPECT_TRUE(files::writeAtomic(overlay / kBuiltinPath, "\xEF\xBB\xBF" + kBuiltin).ok());
        }
        AppOptions options;
        options.settings = testing::closedHosts();
        options.contentRoot = testing::contentRoot();
        options.contentOverlay = overlay;
        options.dataDir = dir_ / "data";
        options.seed = 7;
        options.settings.secrets.archivePassword = kPassword;
        options.logger = std::make_shared<spdlog::logger>("question-source", sink_);
        app_ = testing::createApp(options);
        return *app_;
    }

    std::vector<std::string> warnings() {
        std::vector<std::string> out;
        for (const auto& m : sink_->last_raw())
            if (m.level >= spdlog::level::warn)
                out.emplace_back(m.payload.data(), m.payload.size());
        return out;
    }

    fs::path dir_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    std::unique_ptr<App> app_;
};

TEST_F(QuestionSourceTest, WithoutAnArchiveTheBuiltInTableIsRead) {
    App& app = makeApp(true);
    EXPECT_EQ(questionTableText(app, kBuiltinPath), kBuiltin);
    EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(QuestionSourceTest, AnArchiveThatOpensWinsEvenWithoutQuestionLines) {
    for (const std::string& table : {kDownloaded, kHeaderOnly}) {
        SCOPED_TRACE(table);
        App& app = makeApp(true);
        writeArchive(questionArchivePath(app), "\xEF\xBB\xBF" + table, kPassword);
        const std::string text = questionTableText(app, kBuiltinPath);
        EXPECT_EQ(text, table);
        const QuestionList questions = readQuestionTable(text, app.random(), app.log());
        if (table == kDownloaded) {
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0]->mcq, "Downloaded?");
        } else {
            EXPECT_THAT(questions, IsEmpty()) << "no line of the built-in table is used";
        }
        EXPECT_THAT(warnings(), IsEmpty());
    }
}

TEST_F(QuestionSourceTest, AnArchiveThatDoesNotOpenFallsBackWithOneLogLine) {
    struct Case {
        const char* name;
        bool garbage; // else an archive made with another password
        const char* error;
    } cases[] = {
        {"wrong password", false, "wrong password or damaged entry"},
        {"not a zip", true, "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        App& app = makeApp(true);
        const fs::path archive = questionArchivePath(app);
        if (c.garbage)
            ASSERT_TRUE(files::writeAtomic(archive, "<html>not found</html>").ok());
        else
            writeArchive(archive, kDownloaded, "another-pass14");
        EXPECT_EQ(questionTableText(app, kBuiltinPath), kBuiltin);
        EXPECT_THAT(warnings(),
                    ElementsAre(AllOf(HasSubstr("question archive " + archive.string() + " not used"),
                                      HasSubstr(c.error), HasSubstr("using the built-in table"))));
    }
}

TEST_F(QuestionSourceTest, NeitherTableGivesAnEmptyTextAndALogLine) {
    App& app = makeApp(false);
    writeArchive(questionArchivePath(app), kDownloaded, "another-pass14");
    EXPECT_EQ(questionTableText(app, kBuiltinPath), "");
    const auto w = warnings();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_THAT(w[1], HasSubstr(kBuiltinPath));
}

} // namespace
} // namespace lumbrik
