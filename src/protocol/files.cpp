#include "protocol/files.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumbrik::files {

namespace fs = std::filesystem;

namespace {

std::string errnoText(int err) {
    return std::strerror(err);
}

// Closes a descriptor on scope exit unless released.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// Random suffix for temporary names; random_device keeps two writers (or two game instances in one
// process) from choosing the same name without any shared counter.
std::string randomSuffix() {
    std::random_device rd;
    const std::uint64_t v = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 0; i < 16; ++i)
        out[static_cast<size_t>(i)] = kHex[(v >> (4 * i)) & 0xf];
    return out;
}

bool writeFully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Makes a completed rename durable. Failure only weakens durability, not atomicity, so it is not an error.
void syncFolder(const fs::path& folder) {
    Fd dir{::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0)
        ::fsync(dir.fd);
}

} // namespace

bool exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

std::optional<std::uintmax_t> size(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec))
        return std::nullopt;
    const std::uintmax_t n = fs::file_size(p, ec);
    if (ec)
        return std::nullopt;
    return n;
}

std::optional<std::string> readAll(const fs::path& p) {
    Fd in{::open(p.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(in.fd, &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    std::string out;
    if (st.st_size > 0)
        out.reserve(static_cast<size_t>(st.st_size));
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

Result<void> writeAtomic(const fs::path& target, std::string_view bytes) {
    const fs::path folder = target.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            return Failure{"cannot create folder " + folder.string() + ": " + ec.message()};
    }

    fs::path temp;
    Fd out;
    for (int attempt = 0; attempt < 8 && out.fd < 0; ++attempt) {
        temp = target;
        temp += ".tmp-" + std::to_string(::getpid()) + "-" + randomSuffix();
        out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out.fd < 0 && errno != EEXIST)
            break;
    }
    if (out.fd < 0) {
        const int err = errno;
        return Failure{"cannot create " + temp.string() + ": " + errnoText(err)};
    }

    const auto fail = [&](const char* verb, const fs::path& p) {
        const int err = errno;
        const std::string message = std::string(verb) + " " + p.string() + ": " + errnoText(err);
        if (out.fd >= 0)
            ::close(out.release());
        ::unlink(temp.c_str());
        return Result<void>(Failure{message});
    };

    if (!writeFully(out.fd, bytes))
        return fail("cannot write", temp);
    if (::fsync(out.fd) != 0)
        return fail("cannot flush", temp);
    if (::close(out.release()) != 0)
        return fail("cannot close", temp);
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return fail("cannot replace", target);
    syncFolder(folder);
    return {};
}

} // namespace lumbrik::files
