#include "protocol/content.h"

#include "protocol/files.h"

#include <cstdlib>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace lumbrik {

ContentFiles::ContentFiles(std::filesystem::path root, std::optional<std::filesystem::path> overlay,
                           std::optional<std::filesystem::path> built)
    : m_root(std::move(root)), m_overlay(std::move(overlay)), m_built(std::move(built)) {}

std::filesystem::path ContentFiles::resolve(std::string_view relative) const {
    std::filesystem::path rel(relative);
    if (rel.empty() || rel.is_absolute())
        return {};
    for (const auto& part : rel) {
        if (part == "..")
            return {};
    }
    std::error_code ec;
    if (m_overlay) {
        auto candidate = *m_overlay / rel;
        if (std::filesystem::is_regular_file(candidate, ec))
            return candidate;
    }
    auto own = m_root / rel;
    if (m_built && !std::filesystem::is_regular_file(own, ec)) {
        auto candidate = *m_built / rel;
        if (std::filesystem::is_regular_file(candidate, ec))
            return candidate;
    }
    return own;
}

std::optional<std::string> ContentFiles::read(std::string_view relative) const {
    auto file = resolve(relative);
    if (file.empty())
        return std::nullopt;
    return files::readAll(file);
}

namespace {

bool isInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    std::error_code ec;
    const auto f = std::filesystem::weakly_canonical(file, ec);
    const auto d = std::filesystem::weakly_canonical(folder, ec);
    if (ec || d.empty())
        return false;
    auto fi = f.begin();
    for (auto di = d.begin(); di != d.end(); ++di, ++fi) {
        if (di->empty() && std::next(di) == d.end())
            break; // a trailing slash
        if (fi == f.end() || *fi != *di)
            return false;
    }
    return true;
}

// The candidates in lookup order; `source` and `installed` are the folder's path in the source
// tree and its path relative to the install prefix.
std::optional<std::filesystem::path> find(const std::filesystem::path& executable,
                                          const std::filesystem::path& source,
                                          const std::filesystem::path& installed,
                                          const std::filesystem::path& marker) {
    std::error_code ec;
    const auto exe = std::filesystem::weakly_canonical(executable, ec);
    std::vector<std::filesystem::path> candidates;
    if (isInside(exe, LUMBRIK_BUILD_DIR))
        candidates.push_back(source);
    candidates.push_back(exe.parent_path().parent_path() / installed);
    candidates.push_back(std::filesystem::path(LUMBRIK_INSTALL_PREFIX) / installed);
    for (const auto& c : candidates) {
        if (std::filesystem::exists(c / marker, ec))
            return c;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> ContentFiles::locate(const std::filesystem::path& executable) {
    return find(executable, LUMBRIK_SOURCE_CONTENT, LUMBRIK_INSTALL_CONTENT_DIR,
                std::filesystem::path("scenes") / "index.json");
}

std::optional<std::filesystem::path> ContentFiles::locateHost(const std::filesystem::path& executable) {
    return find(executable, std::filesystem::path(LUMBRIK_SOURCE_CONTENT) / "host",
                std::filesystem::path(LUMBRIK_INSTALL_CONTENT_DIR).parent_path() / "host", ".");
}

std::filesystem::path ContentFiles::currentExecutable(const char* argv0) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && !self.empty())
        return self;
    const std::string name = argv0 ? argv0 : "";
    // Without /proc: a bare name was found on the PATH, as the shell does.
    if (!name.empty() && name.find('/') == std::string::npos) {
        const char* path = std::getenv("PATH");
        std::string_view dirs = path ? path : "";
        while (!dirs.empty()) {
            const auto colon = dirs.find(':');
            const std::filesystem::path candidate = std::filesystem::path(dirs.substr(0, colon)) / name;
            if (!candidate.parent_path().empty() && access(candidate.c_str(), X_OK) == 0)
                return candidate;
            dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        }
    }
    return name;
}

std::optional<std::filesystem::path> ContentFiles::builtFolder(const std::filesystem::path& root) {
    std::error_code ec;
    if (!std::filesystem::equivalent(root, LUMBRIK_SOURCE_CONTENT, ec) || ec)
        return std::nullopt;
    if (std::filesystem::is_directory(LUMBRIK_BUILD_CONTENT, ec))
        return std::filesystem::path(LUMBRIK_BUILD_CONTENT);
    return std::nullopt;
}

} // namespace lumbrik
