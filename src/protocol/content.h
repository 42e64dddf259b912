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

    // Finds the content root when none is given (`--content-root` comes first): the source tree's
    // content when `executable` lives in the build tree it was built in, else the install prefix
    // seen from the binary (BIN/../share/lumbrik-quiz/content, so an unpacked package works where
    // it lies), else the configured install prefix. An installed copy never shadows the source
    // tree for a binary of the build tree, and the source tree never shadows an installed game.
    static std::optional<std::filesystem::path> locate(const std::filesystem::path& executable);
    // The same order for the folder lumbrik-server's content host serves (content/host in the
    // source tree, share/lumbrik-quiz/host when installed).
    static std::optional<std::filesystem::path> locateHost(const std::filesystem::path& executable);
    // The running binary (from /proc/self/exe), or `argv0` when that cannot be read.
    static std::filesystem::path currentExecutable(const char* argv0);
    // The folder of the build's own content (the pictures it copies) when `root` is the source
    // tree's content.
    static std::optional<std::filesystem::path> builtFolder(const std::filesystem::path& root);

  private:
    std::filesystem::path m_root;
    std::optional<std::filesystem::path> m_overlay;
    std::optional<std::filesystem::path> m_built;
};

} // namespace lumbrik
