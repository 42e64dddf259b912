#include "platform/content.h"

#include "platform/files.h"

namespace lumbrik {

ContentFiles::ContentFiles(std::filesystem::path root, std::optional<std::filesystem::path> overlay)
    : m_root(std::move(root)), m_overlay(std::move(overlay)) {}

std::filesystem::path ContentFiles::resolve(std::string_view relative) const {
    std::filesystem::path rel(relative);
    if (rel.empty() || rel.is_absolute())
        return {};
    for (const auto& part : rel) {
        if (part == "..")
            return {};
    }
    if (m_overlay) {
        auto candidate = *m_overlay / rel;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec))
            return candidate;
    }
    return m_root / rel;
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

} // namespace lumbrik
