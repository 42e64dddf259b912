#include "content/content_host.h"

#include "support/test_app.h"

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

#include <fstream>

namespace lumbrik::server {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A root with a few files, and a secret file beside the root that no request may reach.
class ContentHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base = testing::makeTempDir("content-host");
        root = base / "root";
        writeFile(root / "index.html", "<p>home</p>");
        writeFile(root / "ads" / "zb01.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x'));
        writeFile(root / "q.zip", std::string(1234, 'z'));
        writeFile(root / "page" / "index.html", "<p>page</p>");
        writeFile(root / "style.css", "body{}");
        writeFile(root / "blob.bin", "b");
        writeFile(base / "secret.txt", "secret");
        fs::create_directory_symlink(base, root / "out");
        fs::create_symlink(base / "secret.txt", root / "secret-link.txt");
        fs::create_symlink(root / "style.css", root / "inner-link.css");
        handler = makeContentHostHandler(root.string(), log);
    }
    void TearDown() override { fs::remove_all(base); }

    Response send(http::verb method, std::string target) {
        Request req{method, target, 11};
        return handler(req, ClientInfo{"127.0.0.1"});
    }

    fs::path base, root;
    spdlog::logger log{"test", std::make_shared<spdlog::sinks::null_sink_mt>()};
    Handler handler;
};

unsigned statusOf(const Response& r) {
    return std::visit([](const auto& res) { return res.result_int(); }, r);
}
std::string headerOf(const Response& r, http::field f) {
    return std::visit([f](const auto& res) { return std::string(res[f]); }, r);
}

TEST_F(ContentHostTest, GetStreamsTheFileWithLengthAndType) {
    struct Case {
        const char* target;
        std::uint64_t size;
        const char* type;
    };
    for (const Case& c :
         {Case{"/ads/zb01.png", 108, "image/png"}, Case{"/q.zip", 1234, "application/zip"},
          Case{"/style.css", 6, "text/css; charset=utf-8"}, Case{"/blob.bin", 1, "application/octet-stream"},
          Case{"/inner-link.css", 6, "text/css; charset=utf-8"},
          Case{"/%61ds/zb01.png?v=2", 108, "image/png"}}) {
        SCOPED_TRACE(c.target);
        Response r = send(http::verb::get, c.target);
        auto* file = std::get_if<FileResponse>(&r);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->result(), http::status::ok);
        EXPECT_EQ(file->body().size(), c.size);
        EXPECT_EQ((*file)[http::field::content_length], std::to_string(c.size));
        EXPECT_EQ((*file)[http::field::content_type], c.type);
    }
}

TEST_F(ContentHostTest, HeadAnnouncesTheLengthWithoutABody) {
    Response r = send(http::verb::head, "/q.zip");
    auto* res = std::get_if<StringResponse>(&r);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->result(), http::status::ok);
    EXPECT_EQ((*res)[http::field::content_length], "1234");
    EXPECT_EQ((*res)[http::field::content_type], "application/zip");
    EXPECT_TRUE(res->body().empty());
}

TEST_F(ContentHostTest, FolderServesItsIndex) {
    for (const char* target : {"/page", "/page/", "/"}) {
        SCOPED_TRACE(target);
        Response r = send(http::verb::get, target);
        auto* file = std::get_if<FileResponse>(&r);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ((*file)[http::field::content_type], "text/html; charset=utf-8");
    }
    EXPECT_EQ(std::get<FileResponse>(send(http::verb::get, "/page")).body().size(), 11u);
}

TEST_F(ContentHostTest, NothingOutsideTheRootIsServed) {
    struct Case {
        std::string target;
        unsigned status;
    };
    const std::string absolute = (base / "secret.txt").string();
    for (const Case& c : {
             Case{"/../secret.txt", 400},
             Case{"/%2e%2e/secret.txt", 400},
             Case{"/%2E%2E/secret.txt", 400},
             Case{"/ads/..%2f..%2fsecret.txt", 400},
             Case{"/ads/%2e./%2E%2e/secret.txt", 400},
             Case{"/ads/..\\..\\secret.txt", 400},
             Case{"/ads%5c..%5csecret.txt", 400},
             Case{std::string("/secret.txt\0.png", 16), 400},
             Case{"/secret.txt%00.png", 400},
             Case{"/ads/%zz", 400},
             Case{"/ads/%2", 400},
             Case{absolute, 404},       // read as a path below the root, where it is not
             Case{"/" + absolute, 404}, // "//…" too
             Case{"secret.txt", 400},   // not an origin-form target
             Case{"http://host/../secret.txt", 400},
             Case{"/out/secret.txt", 404},  // a folder symlink that leaves the root
             Case{"/secret-link.txt", 404}, // a file symlink that leaves the root
             Case{"/missing.png", 404},
         }) {
        SCOPED_TRACE(c.target);
        Response r = send(http::verb::get, c.target);
        EXPECT_EQ(statusOf(r), c.status);
        EXPECT_EQ(std::get_if<FileResponse>(&r), nullptr);
    }
}

TEST_F(ContentHostTest, OtherMethodsAreNotAllowed) {
    for (http::verb v : {http::verb::post, http::verb::put, http::verb::delete_, http::verb::options}) {
        Response r = send(v, "/q.zip");
        EXPECT_EQ(statusOf(r), 405u);
        EXPECT_EQ(headerOf(r, http::field::allow), "GET, HEAD");
    }
}

TEST_F(ContentHostTest, MissingRootAnswersNotFound) {
    handler = makeContentHostHandler((base / "nowhere").string(), log);
    EXPECT_EQ(statusOf(send(http::verb::get, "/q.zip")), 404u);
}

} // namespace
} // namespace lumbrik::server
