#include "protocol/files.h"

#include <fstream>
#include <random>

#include <gtest/gtest.h>

namespace lumbrik {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        dir_ =
            fs::temp_directory_path() / ("lumbrik-files-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Names of leftover temporaries anywhere under the test folder.
    std::vector<std::string> temporaries() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(dir_))
            if (entry.path().filename().string().find(".tmp-") != std::string::npos)
                out.push_back(entry.path().string());
        return out;
    }

    fs::path dir_;
};

TEST_F(FilesTest, WriteAtomicRoundTripsAnyBytes) {
    std::string big(3 * 1024 * 1024 + 17, '\0');
    std::mt19937 rng(7);
    for (char& c : big)
        c = static_cast<char>(rng());
    const std::string cases[] = {"", "hello", std::string("\0\xff\n\r\0", 5), big};
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        const fs::path target = dir_ / "save.json";
        const Result<void> result = files::writeAtomic(target, bytes);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_TRUE(result.error().empty());
        EXPECT_TRUE(files::exists(target));
        EXPECT_EQ(files::size(target), bytes.size());
        EXPECT_EQ(files::readAll(target), bytes);
    }
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(FilesTest, WriteAtomicReplacesLongerContent) {
    const fs::path target = dir_ / "settings.toml";
    ASSERT_TRUE(files::writeAtomic(target, std::string(10000, 'a')).ok());
    ASSERT_TRUE(files::writeAtomic(target, "short").ok());
    EXPECT_EQ(files::readAll(target), "short");
}

TEST_F(FilesTest, WriteAtomicCreatesMissingFolders) {
    const fs::path target = dir_ / "a" / "b c" / "d" / "file.bin";
    const Result<void> result = files::writeAtomic(target, "x");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(files::readAll(target), "x");
}

TEST_F(FilesTest, WriteAtomicFailureReportsAndLeavesNoTemporary) {
    // A folder in the target's place lets the temporary be written and makes only the rename fail; a file
    // in the parent's place fails before anything is written. Both work as root, unlike permissions.
    fs::create_directories(dir_ / "occupied" / "child");
    std::ofstream(dir_ / "plain") << "keep";
    const fs::path targets[] = {dir_ / "occupied", dir_ / "plain" / "sub" / "file"};
    for (const fs::path& target : targets) {
        SCOPED_TRACE(target.string());
        const Result<void> result = files::writeAtomic(target, "data");
        EXPECT_FALSE(result.ok());
        EXPECT_NE(result.error().find(dir_.string()), std::string::npos) << result.error();
        EXPECT_TRUE(temporaries().empty());
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "occupied" / "child"));
    EXPECT_EQ(files::readAll(dir_ / "plain"), "keep");
}

TEST_F(FilesTest, QueriesOnMissingOrNonRegularPaths) {
    const fs::path missing = dir_ / "missing";
    EXPECT_FALSE(files::exists(missing));
    EXPECT_EQ(files::size(missing), std::nullopt);
    EXPECT_EQ(files::readAll(missing), std::nullopt);

    EXPECT_TRUE(files::exists(dir_));
    EXPECT_EQ(files::size(dir_), std::nullopt);
    EXPECT_EQ(files::readAll(dir_), std::nullopt);
}

} // namespace
} // namespace lumbrik
