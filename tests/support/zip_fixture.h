#pragma once
// Writes ZIP archives for tests with libzip's write API: named entries in order, every entry
// encrypted with `method` (ZIP_EM_TRAD_PKWARE, ZIP_EM_AES_256, ...) unless it is ZIP_EM_NONE, and
// compressed with `compression` (ZIP_CM_STORE, ZIP_CM_DEFLATE, ...).

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include <zip.h>

namespace lumbrik::testing {

using ZipEntries = std::vector<std::pair<std::string, std::string>>; // name, bytes

inline void writeTestArchive(const std::filesystem::path& path, const ZipEntries& entries,
                             zip_uint16_t method = ZIP_EM_NONE, const char* password = nullptr,
                             zip_int32_t compression = ZIP_CM_DEFAULT) {
    int code = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(za, nullptr) << "zip_open error " << code;
    for (const auto& [name, bytes] : entries) {
        zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        ASSERT_NE(src, nullptr);
        const zip_int64_t index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << zip_strerror(za);
        ASSERT_EQ(zip_set_file_compression(za, static_cast<zip_uint64_t>(index), compression, 0), 0)
            << zip_strerror(za);
        if (method != ZIP_EM_NONE) {
            ASSERT_EQ(zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), method, password), 0)
                << zip_strerror(za);
        }
    }
    ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

} // namespace lumbrik::testing
