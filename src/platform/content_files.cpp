#include "platform/content.h"

#include "platform/files.h"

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

std::optional<std::filesystem::path> ContentFiles::locate(const std::filesystem::path& executable) {
    std::error_code ec;
    auto exeDir = std::filesystem::weakly_canonical(executable, ec).parent_path();
    const std::filesystem::path candidates[] = {
        exeDir / "content",
        exeDir.parent_path() / "share" / "lumbrik-quiz" / "content",
        LUMBRIK_INSTALL_CONTENT,
        LUMBRIK_SOURCE_CONTENT,
    };
    for (const auto& c : candidates) {
        if (std::filesystem::is_regular_file(c / "scenes" / "index.json", ec))
            return c;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> ContentFiles::builtFolder() {
#ifdef LUMBRIK_BUILD_CONTENT
    std::error_code ec;
    if (std::filesystem::is_directory(LUMBRIK_BUILD_CONTENT, ec))
        return std::filesystem::path(LUMBRIK_BUILD_CONTENT);
#endif
    return std::nullopt;
}

} // namespace lumbrik
