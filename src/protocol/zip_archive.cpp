#include "protocol/zip.h"

#include <algorithm>
#include <array>
#include <limits>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zip.h>

namespace lumbrik {

namespace {

struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string openErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

Failure failure(std::string error) {
    return Failure{std::move(error)};
}

// First allocation for an entry of unknown size; the buffer doubles from there.
constexpr std::size_t kFirstChunk = std::size_t{64} * 1024;

bool isAes(zip_uint16_t method) {
    return method == ZIP_EM_AES_128 || method == ZIP_EM_AES_192 || method == ZIP_EM_AES_256;
}

// The raw bytes of an AES entry's stored data: salt, password check, cipher text, authentication code.
// WinZip's format: the salt is half the key long, the code the first 10 bytes of HMAC-SHA1 over the
// cipher text, keyed with the middle part of PBKDF2-HMAC-SHA1(password, salt, 1000 rounds).
bool aesCodeMatches(const std::string& raw, zip_uint16_t method, const std::string& password) {
    const std::size_t keyBytes = method == ZIP_EM_AES_128 ? 16 : method == ZIP_EM_AES_192 ? 24 : 32;
    const std::size_t saltBytes = keyBytes / 2;
    constexpr std::size_t kCheckBytes = 2, kCodeBytes = 10;
    if (raw.size() < saltBytes + kCheckBytes + kCodeBytes)
        return false;
    std::array<unsigned char, 2 * 32 + kCheckBytes> keys{};
    const std::size_t derived = 2 * keyBytes + kCheckBytes;
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                               reinterpret_cast<const unsigned char*>(raw.data()),
                               static_cast<int>(saltBytes), 1000, static_cast<int>(derived),
                               keys.data()) != 1)
        return false;
    const auto* cipher = reinterpret_cast<const unsigned char*>(raw.data()) + saltBytes + kCheckBytes;
    const std::size_t cipherBytes = raw.size() - saltBytes - kCheckBytes - kCodeBytes;
    std::array<unsigned char, EVP_MAX_MD_SIZE> code{};
    unsigned int codeBytes = 0;
    if (!HMAC(EVP_sha1(), keys.data() + keyBytes, static_cast<int>(keyBytes), cipher, cipherBytes,
              code.data(), &codeBytes) ||
        codeBytes < kCodeBytes)
        return false;
    return CRYPTO_memcmp(code.data(), raw.data() + raw.size() - kCodeBytes, kCodeBytes) == 0;
}

} // namespace

void ZipArchive::Closer::operator()(::zip* z) const {
    zip_discard(z); // read-only: nothing to write back
}

ZipArchive::ZipArchive(const std::filesystem::path& archive, const std::string& password)
    : m_label("archive " + archive.string()) {
    int code = 0;
    m_zip.reset(zip_open(archive.c_str(), ZIP_RDONLY, &code));
    if (!m_zip) {
        m_openError = m_label + ": cannot open: " + openErrorText(code);
        return;
    }
    m_password = password;
    if (!password.empty() && zip_set_default_password(m_zip.get(), password.c_str()) != 0) {
        m_openError = m_label + ": cannot set the password: " + zip_strerror(m_zip.get());
        m_zip.reset();
    }
}

ZipArchive::~ZipArchive() = default;
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;

std::uint64_t ZipArchive::entryCount() const {
    if (!m_zip)
        return 0;
    const zip_int64_t n = zip_get_num_entries(m_zip.get(), 0);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

Result<std::string> ZipArchive::read(const std::string& name, std::size_t maxBytes) {
    if (!m_zip)
        return failure(m_openError);
    const zip_int64_t index = zip_name_locate(m_zip.get(), name.c_str(), 0);
    if (index < 0)
        return failure(m_label + ": no entry " + name);
    return read(static_cast<std::uint64_t>(index), maxBytes);
}

Result<std::string> ZipArchive::read(std::uint64_t index, std::size_t maxBytes) {
    if (!m_zip)
        return failure(m_openError);
    if (index >= entryCount())
        return failure(m_label + (entryCount() == 0 ? ": holds no entries"
                                                    : ": has no entry number " + std::to_string(index)));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_zip.get(), index, 0, &st) != 0)
        return failure(m_label + ": damaged entry: " + zip_strerror(m_zip.get()));
    const std::string entry =
        (st.valid & ZIP_STAT_NAME) && st.name ? std::string(st.name) : std::to_string(index);
    if ((st.valid & ZIP_STAT_SIZE) && st.size > maxBytes)
        return failure(m_label + ": entry " + entry + " is " + std::to_string(st.size) +
                       " bytes, more than the limit of " + std::to_string(maxBytes));

    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(m_zip.get(), index, 0));
    if (!file)
        return failure(m_label + ": wrong password or damaged entry: " + zip_strerror(m_zip.get()));

    // Read into a buffer of the declared size; one more read must then find the end. Growth and
    // every read stop at one byte over the cap, so a header that understates the size is caught
    // without holding more than maxBytes + 1 bytes.
    const std::size_t hardLimit =
        maxBytes == std::numeric_limits<std::size_t>::max() ? maxBytes : maxBytes + 1;
    std::string bytes;
    bytes.resize((st.valid & ZIP_STAT_SIZE) ? static_cast<std::size_t>(st.size)
                                            : std::min(kFirstChunk, hardLimit));
    std::size_t filled = 0;
    std::array<char, 4096> probe;
    for (;;) {
        zip_int64_t n;
        if (filled < bytes.size()) {
            n = zip_fread(file.get(), bytes.data() + filled, bytes.size() - filled);
        } else {
            // The buffer is full: look for the end before growing it.
            n = zip_fread(file.get(), probe.data(), std::min<std::size_t>(probe.size(), hardLimit - filled));
            if (n > 0) {
                bytes.resize(std::min(hardLimit, std::max(bytes.size() * 2, filled + kFirstChunk)));
                std::copy_n(probe.data(), n, bytes.data() + filled);
            }
        }
        if (n < 0) {
            // libzip 1.7 checks the CRC of AES entries in the AE-2 form too, whose CRC field is 0 by
            // design (7-Zip and WinZip write them): it reports a CRC error at the end of every such
            // entry. Those are read when their authentication code checks out, which covers the
            // whole entry more strongly than a CRC would. An AE-1 entry (with a CRC) or an entry
            // without encryption still fails on a wrong CRC.
            const bool crcOnly = zip_file_get_error(file.get())->zip_err == ZIP_ER_CRC;
            const bool ae2 = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && isAes(st.encryption_method) &&
                             (st.valid & ZIP_STAT_CRC) && st.crc == 0;
            if (crcOnly && ae2 && (!(st.valid & ZIP_STAT_SIZE) || filled == st.size) &&
                aesEntryAuthentic(index, st))
                break;
            return failure(m_label + ": wrong password or damaged entry: " + zip_file_strerror(file.get()));
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
        if (filled > maxBytes)
            return failure(m_label + ": entry " + entry + " holds more than the limit of " +
                           std::to_string(maxBytes) + " bytes");
    }
    bytes.resize(filled);
    return Result<std::string>(std::move(bytes));
}

bool ZipArchive::aesEntryAuthentic(std::uint64_t index, const zip_stat_t& st) {
    if (!(st.valid & ZIP_STAT_COMP_SIZE) || st.comp_size > std::numeric_limits<std::size_t>::max() / 2)
        return false;
    std::unique_ptr<zip_file_t, FileCloser> raw(zip_fopen_index(m_zip.get(), index, ZIP_FL_ENCRYPTED));
    if (!raw)
        return false;
    std::string bytes(static_cast<std::size_t>(st.comp_size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const zip_int64_t n = zip_fread(raw.get(), bytes.data() + filled, bytes.size() - filled);
        if (n <= 0)
            return false;
        filled += static_cast<std::size_t>(n);
    }
    return aesCodeMatches(bytes, st.encryption_method, m_password);
}

Result<std::string> readFirstEntry(const std::filesystem::path& archive, const std::string& password,
                                   std::size_t maxBytes) {
    ZipArchive zip(archive, password);
    return zip.read(std::uint64_t{0}, maxBytes);
}

} // namespace lumbrik
