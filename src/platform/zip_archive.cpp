#include "platform/zip.h"

#include <algorithm>
#include <array>
#include <limits>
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

ZipEntryResult failure(std::string error) {
    return {std::nullopt, std::move(error)};
}

// First allocation for an entry of unknown size; the buffer doubles from there.
constexpr std::size_t kFirstChunk = std::size_t{64} * 1024;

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

ZipEntryResult ZipArchive::read(const std::string& name, std::size_t maxBytes) {
    if (!m_zip)
        return failure(m_openError);
    const zip_int64_t index = zip_name_locate(m_zip.get(), name.c_str(), 0);
    if (index < 0)
        return failure(m_label + ": no entry " + name);
    return read(static_cast<std::uint64_t>(index), maxBytes);
}

ZipEntryResult ZipArchive::read(std::uint64_t index, std::size_t maxBytes) {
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
        if (n < 0)
            return failure(m_label + ": wrong password or damaged entry: " + zip_file_strerror(file.get()));
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
        if (filled > maxBytes)
            return failure(m_label + ": entry " + entry + " holds more than the limit of " +
                           std::to_string(maxBytes) + " bytes");
    }
    bytes.resize(filled);
    return {std::move(bytes), {}};
}

ZipEntryResult readFirstEntry(const std::filesystem::path& archive, const std::string& password,
                              std::size_t maxBytes) {
    ZipArchive zip(archive, password);
    return zip.read(std::uint64_t{0}, maxBytes);
}

} // namespace lumbrik
