#pragma once
// The game's read-only content (scenes, texts, fonts, sprites), found under a content root, with
// an optional overlay folder whose files replace the built-in ones of the same relative path
// (`--content D`: D/text/questions.csv replaces text/questions.csv). Relative paths that leave
// the root ("..", absolute paths) are refused. Files the build makes (the pictures copied from
// Debian's picture packages) live in a third folder, looked at after the root.

#include <filesystem>
#include <optional>
#include <string>

namespace lumbrik {

class ContentFiles {
  public:
    ContentFiles(std::filesystem::path root, std::optional<std::filesystem::path> overlay,
                 std::optional<std::filesystem::path> built = std::nullopt);

    const std::filesystem::path& root() const { return m_root; }
    // The file to read for `relative`: the overlay's copy when it exists, else the root's, else
    // the built folder's; the root's path when none has it.
    // Empty when the relative path is not a plain path inside the content.
    std::filesystem::path resolve(std::string_view relative) const;
    std::optional<std::string> read(std::string_view relative) const;

    // Finds the content root when none is given: next to the binary, under the install prefix,
    // then the source tree the binary was built from.
    static std::optional<std::filesystem::path> locate(const std::filesystem::path& executable);
    // The folder of the build's own content when the game runs from its build tree.
    static std::optional<std::filesystem::path> builtFolder();

  private:
    std::filesystem::path m_root;
    std::optional<std::filesystem::path> m_overlay;
    std::optional<std::filesystem::path> m_built;
};

} // namespace lumbrik
