#include "protocol/content.h"

#include "support/test_app.h"

#include <fstream>
#include <gtest/gtest.h>

namespace lumbrik {
namespace {

namespace fs = std::filesystem;

// An unpacked install tree: PREFIX/bin/lumbrik and PREFIX/share/lumbrik-quiz/{content,host}.
fs::path makePrefix(const fs::path& dir) {
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "share/lumbrik-quiz/content/scenes");
    fs::create_directories(dir / "share/lumbrik-quiz/host");
    std::ofstream(dir / "share/lumbrik-quiz/content/scenes/index.json") << R"({"scenes": ["splash"]})";
    std::ofstream(dir / "bin/lumbrik") << "";
    return dir;
}

TEST(ContentLookup, BuildTreeFirstThenTheInstallBesideTheBinary) {
    const fs::path prefix = makePrefix(testing::makeTempDir("lumbrik-prefix"));
    struct Case {
        const char* what;
        fs::path executable;
        fs::path content, host;
    } cases[] = {
        // A binary of the build tree reads the source tree, even with an install on the machine.
        {"build tree", fs::path(LUMBRIK_BUILD_DIR) / "lumbrik", LUMBRIK_SOURCE_CONTENT,
         fs::path(LUMBRIK_SOURCE_CONTENT) / "host"},
        {"build tree, below", fs::path(LUMBRIK_BUILD_DIR) / "server" / "lumbrik-server",
         LUMBRIK_SOURCE_CONTENT, fs::path(LUMBRIK_SOURCE_CONTENT) / "host"},
        // An installed (or unpacked) binary reads what lies beside it, never the source tree.
        {"unpacked package", prefix / "bin" / "lumbrik", prefix / "share/lumbrik-quiz/content",
         prefix / "share/lumbrik-quiz/host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ContentFiles::locate(c.executable), c.content);
        EXPECT_EQ(ContentFiles::locateHost(c.executable), c.host);
    }
    // A folder whose name merely starts like the build folder is not inside it.
    const auto lookalike =
        ContentFiles::locate(fs::path(std::string(LUMBRIK_BUILD_DIR) + "-other") / "lumbrik");
    EXPECT_NE(lookalike, fs::path(LUMBRIK_SOURCE_CONTENT));
    fs::remove_all(prefix);
}

TEST(ContentLookup, BuiltPicturesOnlyBesideTheSourceTree) {
    EXPECT_EQ(ContentFiles::builtFolder("/nonexistent/content"), std::nullopt);
    EXPECT_EQ(ContentFiles::builtFolder(LUMBRIK_SOURCE_CONTENT), fs::path(LUMBRIK_BUILD_CONTENT));
}

} // namespace
} // namespace lumbrik
