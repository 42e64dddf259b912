#include "platform/zip.h"

#include "platform/files.h"
#include "support/zip_fixture.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <zip.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumbrik {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Writes an archive with libzip; every entry encrypted with `method` unless it is ZIP_EM_NONE.
void writeArchive(const fs::path& path, const testing::ZipEntries& entries, zip_uint16_t method = ZIP_EM_NONE,
                  const char* password = nullptr) {
    testing::writeTestArchive(path, entries, method, password);
}

std::string pseudoRandomBytes(std::size_t n) {
    std::string s(n, '\0');
    std::mt19937 rng(5);
    for (char& c : s)
        c = static_cast<char>(rng() % 7 == 0 ? rng() : 'a' + rng() % 26); // text-like, every byte value
    return s;
}

void putLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

class ZipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        dir_ =
            fs::temp_directory_path() / ("lumbrik-zip-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    const std::string password_ = "Lumbrik-pass14";
};

TEST_F(ZipTest, ReadsTheFirstEntryOfEveryEncryption) {
    const std::string table = pseudoRandomBytes(300'000);
    struct Case {
        const char* name;
        zip_uint16_t method;
    } cases[] = {
        {"none", ZIP_EM_NONE},
        {"traditional PKWARE", ZIP_EM_TRAD_PKWARE},
        {"AES-128", ZIP_EM_AES_128},
        {"AES-256", ZIP_EM_AES_256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.method == ZIP_EM_NONE || zip_encryption_method_supported(c.method, 1));
        const fs::path archive = dir_ / (std::string(c.name) + ".zip");
        writeArchive(archive, {{"questions.csv", table}, {"second.csv", "not this one"}}, c.method,
                     password_.c_str());
        const ZipEntryResult r = readFirstEntry(archive, password_, 1 << 20);
        ASSERT_TRUE(r.bytes) << r.error;
        EXPECT_TRUE(*r.bytes == table);
        EXPECT_TRUE(r.error.empty());
    }
}

TEST_F(ZipTest, WrongOrMissingPasswordIsAnError) {
    const std::string table = pseudoRandomBytes(10'000);
    for (zip_uint16_t method : {ZIP_EM_TRAD_PKWARE, ZIP_EM_AES_256}) {
        const fs::path archive = dir_ / ("m" + std::to_string(method) + ".zip");
        writeArchive(archive, {{"questions.csv", table}}, method, password_.c_str());
        for (const std::string& password : {std::string("not-the-pass14"), std::string()}) {
            SCOPED_TRACE("method " + std::to_string(method) + ", password '" + password + "'");
            const ZipEntryResult r = readFirstEntry(archive, password, 1 << 20);
            EXPECT_FALSE(r.bytes);
            EXPECT_THAT(r.error,
                        HasSubstr("archive " + archive.string() + ": wrong password or damaged entry: "));
        }
    }
}

TEST_F(ZipTest, DamagedMissingAndEmptyArchivesAreErrors) {
    const std::string table = pseudoRandomBytes(50'000);
    const fs::path good = dir_ / "good.zip";
    writeArchive(good, {{"questions.csv", table}});
    const std::string bytes = *files::readAll(good);

    std::string flipped = bytes; // the compressed data, past the 30-byte local header and the name
    for (std::size_t i = 200; i < 260; ++i)
        flipped[i] = static_cast<char>(~flipped[i]);
    // An archive of no entries is its end-of-directory record alone (libzip writes no empty file).
    const std::string empty = std::string("PK\x05\x06", 4) + std::string(18, '\0');

    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"not a zip", "question;correct\nQ;a;b;c;d;1\n", "cannot open"},
        {"truncated", bytes.substr(0, bytes.size() / 2), "cannot open"},
        {"damaged data", flipped, "wrong password or damaged entry"},
        {"no entries", empty, "holds no entries"},
        {"empty file", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = dir_ / (std::string(c.name) + ".zip");
        ASSERT_TRUE(files::writeAtomic(archive, c.bytes).ok);
        const ZipEntryResult r = readFirstEntry(archive, "", 1 << 20);
        EXPECT_FALSE(r.bytes);
        EXPECT_THAT(r.error, HasSubstr("archive " + archive.string() + ": "));
        EXPECT_THAT(r.error, HasSubstr(c.error));
    }
    const ZipEntryResult missing = readFirstEntry(dir_ / "missing.zip", "", 1 << 20);
    EXPECT_FALSE(missing.bytes);
    EXPECT_THAT(missing.error, HasSubstr("cannot open"));
}

TEST_F(ZipTest, TheCapHoldsForTheDeclaredAndTheDeliveredSize) {
    const std::string table(100'000, 'q'); // compresses to a few hundred bytes
    const fs::path archive = dir_ / "big.zip";
    writeArchive(archive, {{"questions.csv", table}}, ZIP_EM_AES_256, password_.c_str());

    EXPECT_TRUE(readFirstEntry(archive, password_, table.size()).bytes) << "exactly at the cap";
    const ZipEntryResult over = readFirstEntry(archive, password_, table.size() - 1);
    EXPECT_FALSE(over.bytes);
    EXPECT_THAT(over.error, HasSubstr("is 100000 bytes, more than the limit of 99999"));

    // The same entry with its size understated as 10 bytes in both headers.
    const fs::path liar = dir_ / "liar.zip";
    writeArchive(liar, {{"questions.csv", table}});
    std::string bytes = *files::readAll(liar);
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
    ASSERT_NE(central, std::string::npos);
    putLe32(bytes, 22, 10);
    putLe32(bytes, central + 24, 10);
    ASSERT_TRUE(files::writeAtomic(liar, bytes).ok);
    const ZipEntryResult lied = readFirstEntry(liar, "", 1000);
    EXPECT_FALSE(lied.bytes);
    EXPECT_THAT(lied.error, HasSubstr("holds more than the limit of 1000 bytes"));
}

} // namespace
} // namespace lumbrik
