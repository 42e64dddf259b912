// The start menu's question archive check against a local HTTP server: HEAD for the size, GET only
// when it differs from the cached copy, and a copy that only a complete download replaces.

#include "app/app.h"
#include "platform/http.h"
#include "protocol/files.h"
#include "questions/question_source.h"
#include "shell/scene_map.h"
#include "support/local_http_server.h"
#include "support/result_assert.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumbrik {
namespace {

namespace fs = std::filesystem;
using testing::LocalHttpServer;
using testing::RecordedRequest;
using testing::ScriptedResponse;

constexpr const char* kArchivePath = "/fileadmin/Editors_English/18_vedaraviriv/VedaravIrivQuestions.zip";
const std::string kOldCopy = "old archive bytes";

// A start menu whose content host is `contentHost`, with its own data folder.
class ArchiveUpdateTest : public ::testing::Test {
  protected:
    void TearDown() override {
        app.reset();
        fs::remove_all(dataDir);
    }

    void makeApp(const std::string& contentHost) {
        dataDir = testing::makeTempDir("lumbrik-archive");
        AppOptions options;
        options.settings = testing::closedHosts();
        options.contentRoot = testing::contentRoot();
        options.dataDir = dataDir;
        options.headless = true;
        options.seed = 1;
        options.settings.hosts.content = contentHost;
        options.logger =
            std::make_shared<spdlog::logger>("archive", std::make_shared<spdlog::sinks::null_sink_mt>());
        app = testing::createApp(options);
    }

    void visitStartMenu() { ASSERT_TRUE(testing::succeeded(app->loadAndRunFrame(scene::start, 1.0 / 60))); }
    // Runs frames until every transfer has ended, then a few more for the routine to act on the answer.
    void settle() {
        ASSERT_TRUE(testing::pumpUntil(*app, [&] { return app->http().activeCount() == 0; }));
        for (int i = 0; i < 5; ++i)
            app->frame(1.0 / 60);
    }

    fs::path copy() const { return dataDir / kQuestionArchiveName; }
    std::optional<std::string> copyBytes() const { return files::readAll(copy()); }
    void writeCopy(const std::string& bytes) { ASSERT_TRUE(files::writeAtomic(copy(), bytes).ok()); }

    static std::vector<std::string> methods(const LocalHttpServer& server) {
        std::vector<std::string> out;
        for (const RecordedRequest& r : server.requests()) {
            EXPECT_EQ(r.target, kArchivePath);
            out.push_back(r.method);
        }
        return out;
    }

    fs::path dataDir;
    std::unique_ptr<App> app;
};

using Methods = std::vector<std::string>;

TEST_F(ArchiveUpdateTest, SameSizeIsNotDownloadedAndANewSizeReplacesTheCopy) {
    LocalHttpServer server;
    std::string served(kOldCopy.size(), 'n'); // same size, other content
    server.respond([&](const RecordedRequest&) {
        ScriptedResponse r;
        r.body = served;
        return r;
    });
    makeApp(server.url());
    writeCopy(kOldCopy);

    visitStartMenu();
    settle();
    EXPECT_EQ(methods(server), (Methods{"HEAD"}));
    EXPECT_EQ(copyBytes(), kOldCopy);

    served = "a newer archive of another size";
    visitStartMenu();
    settle();
    EXPECT_EQ(methods(server), (Methods{"HEAD", "HEAD", "GET"}));
    EXPECT_EQ(copyBytes(), served);
    // No temporary file is left beside the copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(dataDir), fs::directory_iterator()),
              std::count_if(fs::directory_iterator(dataDir), fs::directory_iterator(),
                            [](const fs::directory_entry& e) {
                                return e.path().string().find(".tmp") == std::string::npos;
                            }));

    // The next visit finds the new copy up to date.
    visitStartMenu();
    settle();
    EXPECT_EQ(methods(server), (Methods{"HEAD", "HEAD", "GET", "HEAD"}));
}

TEST_F(ArchiveUpdateTest, NoCopyAndNoServedArchiveMeansNothingToDo) {
    LocalHttpServer server; // 200 with an empty body: Content-Length 0
    makeApp(server.url());
    visitStartMenu();
    settle();
    EXPECT_EQ(methods(server), (Methods{"HEAD"}));
    EXPECT_FALSE(files::exists(copy()));
}

TEST_F(ArchiveUpdateTest, FailedOrIncompleteDownloadsKeepTheOldCopy) {
    struct Case {
        const char* why;
        ScriptedResponse head, get;
        Methods expected;
    };
    auto body = [](std::string bytes, int status = 200) {
        ScriptedResponse r;
        r.status = status;
        r.reason = status == 200 ? "OK" : "Error";
        r.body = std::move(bytes);
        return r;
    };
    const std::string archive(300, 'a');
    for (const Case& c : {
             Case{"GET body shorter than the HEAD announced",
                  body(archive),
                  body(archive.substr(0, 120)),
                  {"HEAD", "GET"}},
             Case{"GET body empty", body(archive), body(""), {"HEAD", "GET"}},
             Case{"GET fails", body(archive), body("gone", 500), {"HEAD", "GET"}},
             Case{"HEAD fails", body(archive, 404), body(archive), {"HEAD"}},
         }) {
        SCOPED_TRACE(c.why);
        LocalHttpServer server;
        server.respond([&](const RecordedRequest& r) { return r.method == "HEAD" ? c.head : c.get; });
        makeApp(server.url());
        writeCopy(kOldCopy);
        visitStartMenu();
        settle();
        EXPECT_EQ(methods(server), c.expected);
        EXPECT_EQ(copyBytes(), kOldCopy);
        TearDown();
    }
}

// Answers every connection with the same raw response head and no body, so a test controls every
// header byte (the shared test server always adds its own Content-Length).
class RawHeadServer {
  public:
    explicit RawHeadServer(std::string head) : m_head(std::move(head)) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_fd, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~RawHeadServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::vector<std::string> requestLines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

  private:
    void run() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int client = ::accept(m_fd, nullptr, nullptr);
            std::string data;
            char buf[4096];
            while (data.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                data.append(buf, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(m_mutex);
                m_lines.push_back(data.substr(0, data.find("\r\n")));
            }
            ::send(client, m_head.data(), m_head.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    std::string m_head;
    int m_fd = -1, m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::thread m_thread;
};

TEST_F(ArchiveUpdateTest, ContentLengthThatIsNoWholeNumberStopsTheCheck) {
    for (const char* value : {"abc", "12abc", "-17", "4294967296", "99999999999999999999", "1.5"}) {
        SCOPED_TRACE(value);
        RawHeadServer server(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + value +
                             "\r\nConnection: close\r\n\r\n");
        makeApp(server.url());
        writeCopy(kOldCopy);
        visitStartMenu();
        settle();
        const auto lines = server.requestLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(0, 5), "HEAD ");
        EXPECT_EQ(copyBytes(), kOldCopy);
        TearDown();
    }
}

TEST_F(ArchiveUpdateTest, ServerDownWritesNothing) {
    makeApp("http://127.0.0.1:" + std::to_string(testing::closedPort()));
    visitStartMenu();
    settle();
    EXPECT_FALSE(files::exists(copy()));

    writeCopy(kOldCopy);
    visitStartMenu();
    settle();
    EXPECT_EQ(copyBytes(), kOldCopy);
}

TEST_F(ArchiveUpdateTest, LeavingTheStartMenuMidDownloadKeepsTheOldCopy) {
    LocalHttpServer server;
    // Releases the held answer however the test ends, before the server waits for its thread.
    struct Release {
        std::promise<void> promise;
        bool done = false;
        void operator()() {
            if (!std::exchange(done, true))
                promise.set_value();
        }
        ~Release() { (*this)(); }
    } release;
    std::shared_future<void> released = release.promise.get_future().share();
    const std::string archive(500, 'x');
    server.respond([released, archive](const RecordedRequest& r) {
        if (r.method == "GET")
            released.wait(); // the answer comes only after the player has left
        ScriptedResponse res;
        res.body = archive;
        return res;
    });
    makeApp(server.url());
    writeCopy(kOldCopy);
    visitStartMenu();
    ASSERT_TRUE(testing::pumpUntil(*app, [&] { return server.requests().size() == 2; }));

    ASSERT_TRUE(testing::succeeded(app->loadAndRunFrame(scene::imprint, 1.0 / 60)));
    release();
    settle(); // the transfer runs to its end; nobody is left to take the answer
    EXPECT_EQ(methods(server), (Methods{"HEAD", "GET"}));
    EXPECT_EQ(copyBytes(), kOldCopy);
}

} // namespace
} // namespace lumbrik
