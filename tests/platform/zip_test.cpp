#include "protocol/zip.h"

#include "protocol/files.h"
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
                  const char* password = nullptr, zip_int32_t compression = ZIP_CM_DEFAULT) {
    testing::writeTestArchive(path, entries, method, password, compression);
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
        zip_int32_t compression;
    } cases[] = {
        {"none", ZIP_EM_NONE, ZIP_CM_DEFLATE},
        {"none, stored", ZIP_EM_NONE, ZIP_CM_STORE},
        {"traditional PKWARE", ZIP_EM_TRAD_PKWARE, ZIP_CM_DEFLATE},
        {"traditional PKWARE, stored", ZIP_EM_TRAD_PKWARE, ZIP_CM_STORE},
        {"AES-128", ZIP_EM_AES_128, ZIP_CM_DEFLATE},
        {"AES-192", ZIP_EM_AES_192, ZIP_CM_DEFLATE},
        {"AES-256", ZIP_EM_AES_256, ZIP_CM_DEFLATE},
        {"AES-256, stored", ZIP_EM_AES_256, ZIP_CM_STORE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.method == ZIP_EM_NONE || zip_encryption_method_supported(c.method, 1));
        const fs::path archive = dir_ / (std::string(c.name) + ".zip");
        writeArchive(archive, {{"questions.csv", table}, {"second.csv", "not this one"}}, c.method,
                     password_.c_str(), c.compression);
        const Result<std::string> r = readFirstEntry(archive, password_, 1 << 20);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(*r == table);
        EXPECT_TRUE(r.error().empty());
    }
}

TEST_F(ZipTest, WrongOrMissingPasswordIsAnError) {
    const std::string table = pseudoRandomBytes(10'000);
    for (zip_uint16_t method : {ZIP_EM_TRAD_PKWARE, ZIP_EM_AES_256}) {
        const fs::path archive = dir_ / ("m" + std::to_string(method) + ".zip");
        writeArchive(archive, {{"questions.csv", table}}, method, password_.c_str());
        for (const std::string& password : {std::string("not-the-pass14"), std::string()}) {
            SCOPED_TRACE("method " + std::to_string(method) + ", password '" + password + "'");
            const Result<std::string> r = readFirstEntry(archive, password, 1 << 20);
            EXPECT_FALSE(r.ok());
            EXPECT_THAT(r.error(),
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
        ASSERT_TRUE(files::writeAtomic(archive, c.bytes).ok());
        const Result<std::string> r = readFirstEntry(archive, "", 1 << 20);
        EXPECT_FALSE(r.ok());
        EXPECT_THAT(r.error(), HasSubstr("archive " + archive.string() + ": "));
        EXPECT_THAT(r.error(), HasSubstr(c.error));
    }
    const Result<std::string> missing = readFirstEntry(dir_ / "missing.zip", "", 1 << 20);
    EXPECT_FALSE(missing.ok());
    EXPECT_THAT(missing.error(), HasSubstr("cannot open"));
}

TEST_F(ZipTest, TheCapHoldsForTheDeclaredAndTheDeliveredSize) {
    const std::string table(100'000, 'q'); // compresses to a few hundred bytes
    const fs::path archive = dir_ / "big.zip";
    writeArchive(archive, {{"questions.csv", table}}, ZIP_EM_AES_256, password_.c_str());

    EXPECT_TRUE(readFirstEntry(archive, password_, table.size()).ok()) << "exactly at the cap";
    const Result<std::string> over = readFirstEntry(archive, password_, table.size() - 1);
    EXPECT_FALSE(over.ok());
    EXPECT_THAT(over.error(), HasSubstr("is 100000 bytes, more than the limit of 99999"));

    // The same entry with its size understated as 10 bytes in both headers.
    const fs::path liar = dir_ / "liar.zip";
    writeArchive(liar, {{"questions.csv", table}});
    std::string bytes = *files::readAll(liar);
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
    ASSERT_NE(central, std::string::npos);
    putLe32(bytes, 22, 10);
    putLe32(bytes, central + 24, 10);
    ASSERT_TRUE(files::writeAtomic(liar, bytes).ok());
    const Result<std::string> lied = readFirstEntry(liar, "", 1000);
    EXPECT_FALSE(lied.ok());
    EXPECT_THAT(lied.error(), HasSubstr("holds more than the limit of 1000 bytes"));
}

} // namespace
} // namespace lumbrik

namespace lumbrik {
namespace {

// Archives made by other tools (tests/fixtures/zip/make_fixtures.sh says how each was made).
TEST(ZipFixtures, ArchivesOfOtherToolsReadOrFailAsTheirChecksSay) {
    const std::string table =
        "question;a;b;c;d;correct\nWhich river flows through Vienna?;Danube;Rhine;Elbe;Oder;1\n";
    struct Case {
        const char* file;
        bool reads;
    } cases[] = {
        {"7z-none-stored.zip", true},
        {"7z-none-deflated.zip", true},
        {"7z-zipcrypto-stored.zip", true},
        {"7z-zipcrypto-deflated.zip", true},
        {"7z-aes128-stored.zip", true},
        {"7z-aes128-deflated.zip", true},
        {"7z-aes192-stored.zip", true},
        {"7z-aes192-deflated.zip", true},
        {"7z-aes256-stored.zip", true},
        {"7z-aes256-deflated.zip", true},
        {"ae1-aes256-deflated.zip", true},
        // AE-1 keeps the CRC, so a wrong one is still an error; AE-2 relies on its code alone.
        {"ae1-aes256-wrong-crc.zip", false},
        {"ae2-aes256-tampered.zip", false},
        {"none-wrong-crc.zip", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto archive = std::filesystem::path(LUMBRIK_TEST_FIXTURES) / "zip" / c.file;
        const Result<std::string> r = readFirstEntry(archive, "Lumbrik-pass14", 1 << 20);
        if (c.reads) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, table);
        } else {
            EXPECT_FALSE(r.ok());
            EXPECT_THAT(r.error(), ::testing::HasSubstr("wrong password or damaged entry"));
        }
        // A wrong password never reads an encrypted entry, whatever its form.
        if (std::string_view(c.file).find("none") == std::string_view::npos) {
            EXPECT_FALSE(readFirstEntry(archive, "Lumbrik-pass15", 1 << 20).ok());
        }
    }
}

} // namespace
} // namespace lumbrik
