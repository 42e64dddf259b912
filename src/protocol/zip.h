#pragma once
// Reading ZIP archives into memory (libzip). Entries may be encrypted with the traditional PKWARE
// scheme or with AES (AE-1 and AE-2, as 7-Zip, WinZip and libzip write them); one password serves
// the whole archive. An AE-2 entry carries no CRC: its authentication code is checked instead. Every read has
// a size cap that holds against the entry's declared size and against the bytes that actually arrive, so an
// archive with a lying header cannot exhaust memory. Failures are messages, never exceptions.

#include "protocol/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

struct zip;
struct zip_stat;

namespace lumbrik {

// An archive open for reading; closed when destroyed.
class ZipArchive {
  public:
    // Opens read-only. An empty password reads unencrypted entries only.
    explicit ZipArchive(const std::filesystem::path& archive, const std::string& password = {});
    ~ZipArchive();
    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;

    bool isOpen() const { return m_zip != nullptr; }
    const std::string& openError() const { return m_openError; }
    std::uint64_t entryCount() const;

    // The entry's bytes, or why they cannot be had (each message starts with "archive <path>").
    Result<std::string> read(std::uint64_t index, std::size_t maxBytes);
    Result<std::string> read(const std::string& name, std::size_t maxBytes);

  private:
    // True when the AES entry's stored authentication code matches its cipher text.
    bool aesEntryAuthentic(std::uint64_t index, const struct zip_stat& st);

    struct Closer {
        void operator()(::zip* z) const;
    };
    std::unique_ptr<::zip, Closer> m_zip;
    std::string m_label; // "archive <path>", the start of every message
    std::string m_openError;
    std::string m_password;
};

// The archive's first entry (index 0), decrypted with `password`, at most `maxBytes` long.
Result<std::string> readFirstEntry(const std::filesystem::path& archive, const std::string& password,
                                   std::size_t maxBytes);

} // namespace lumbrik
