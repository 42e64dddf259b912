#include "platform/http.h"

#include "platform/routine.h"
#include "support/local_http_server.h"

#include <chrono>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

namespace lumbrik {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::LocalHttpServer;
using ::testing::Pair;
using testing::ScriptedResponse;

class HttpTest : public ::testing::Test {
  protected:
    // Polls until the request has ended; fails the test after 5 s.
    HttpResponse finish(HttpClient& c, const std::shared_ptr<HttpRequest>& request) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!request->ready() && std::chrono::steady_clock::now() < deadline)
            c.poll(10ms);
        EXPECT_TRUE(request->ready()) << request->method() << " " << request->url() << " never ended";
        return request->result();
    }
    HttpResponse finish(const std::shared_ptr<HttpRequest>& request) { return finish(client, request); }

    // Polls `c` until the server has read `count` requests.
    bool sent(HttpClient& c, std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!server.waitForRequests(count, 0ms)) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            c.poll(10ms);
        }
        return true;
    }

    spdlog::logger log{"http", std::make_shared<spdlog::sinks::null_sink_st>()};
    LocalHttpServer server;
    HttpClient client{log, HttpOptions{}};
};

TEST_F(HttpTest, GetReadsStatusBodyAndLowerCasedHeaders) {
    const std::string bytes("line 1\n\0\xff binary", 17);
    server.respond(
        ScriptedResponse{200, "OK", {{"X-Quiz-Tag", "a b"}, {"Content-Type", "text/plain"}}, bytes});

    const HttpResponse r = finish(client.get(server.url("/questions/list?start=0&x=%20")));

    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.body, bytes);
    EXPECT_EQ(r.header("X-QUIZ-TAG"), "a b");
    EXPECT_EQ(r.header("content-length"), "17");
    EXPECT_THAT(r.headers, ::testing::Contains(Pair("x-quiz-tag", "a b")));
    EXPECT_EQ(r.header("x-missing"), std::nullopt);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/questions/list?start=0&x=%20");
    EXPECT_EQ(seen[0].body, "");
}

TEST_F(HttpTest, HeadGivesTheHeadersOfTheBodyWithoutIt) {
    server.respond(ScriptedResponse{200, "OK", {}, std::string(12345, 'z')});

    const HttpResponse r = finish(client.head(server.url("/archive.zip")));

    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.header("Content-Length"), "12345");
    EXPECT_EQ(r.body, "");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "HEAD");
}

TEST_F(HttpTest, PostFormSendsEveryFieldEncodedInOrder) {
    const FormFields fields = {{"name", "Ann Lee"}, {"score", "7"},          {"tricky", "a&b=c+d%#?/"},
                               {"affiliation", ""}, {"name2", "Zo\xc3\xab"}, {"k y", "~-._"}};

    const HttpResponse r = finish(client.postForm(server.url("/addscore.php"), fields));

    ASSERT_TRUE(r.ok()) << r.error;
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/addscore.php");
    EXPECT_EQ(seen[0].headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].body, "name=Ann%20Lee&score=7&tricky=a%26b%3Dc%2Bd%25%23%3F%2F&affiliation="
                            "&name2=Zo%C3%AB&k%20y=~-._");
    EXPECT_EQ(seen[0].body, encodeForm(fields));
    // The form goes out at once, not after a 100-continue round trip.
    EXPECT_FALSE(seen[0].headers.contains("expect"));
}

TEST_F(HttpTest, RedirectsAreFollowedAndOnlyTheLastAnswerCounts) {
    server.respond([this](const testing::RecordedRequest& req) {
        if (req.target == "/old")
            return ScriptedResponse{
                302, "Found", {{"Location", server.url("/new")}, {"X-Step", "first"}}, "moved"};
        return ScriptedResponse{200, "OK", {{"X-Step", "last"}}, "here"};
    });

    const HttpResponse r = finish(client.get(server.url("/old")));

    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "here");
    EXPECT_EQ(r.header("x-step"), "last");
}

TEST_F(HttpTest, FailuresAreFlaggedWithATextAndNeverHang) {
    struct Case {
        const char* name;
        ScriptedResponse response;
        bool refused;        // ask a port nobody listens on
        HttpOptions options; // per-case limits
        bool networkError, httpError;
        long status;
        const char* errorHas;
    };
    HttpOptions smallBody;
    smallBody.maxBodyBytes = 1000;
    HttpOptions impatient;
    impatient.transferTimeout = 300ms;
    const Case cases[] = {
        {"not found",
         {404, "Not Found", {}, "no such page"},
         false,
         {},
         false,
         true,
         404,
         "HTTP 404 Not Found"},
        {"server error", {500, "Internal Server Error", {}, ""}, false, {}, false, true, 500, "HTTP 500"},
        {"399 is no error", {399, "Odd", {}, ""}, false, {}, false, false, 399, ""},
        {"connection refused", {}, true, {}, true, false, 0, "onnect"},
        {"body over the cap",
         {200, "OK", {}, std::string(5000, 'x')},
         false,
         smallBody,
         true,
         false,
         200,
         "larger than 1000 bytes"},
        {"server never answers", ScriptedResponse::hanging(), false, impatient, true, false, 0, "timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer own;
        own.respond(c.response);
        HttpClient limited(log, c.options);
        const std::string url =
            c.refused ? "http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/x" : own.url("/x");
        const auto started = std::chrono::steady_clock::now();
        const HttpResponse r = finish(limited, limited.get(url));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
        EXPECT_EQ(r.networkError, c.networkError);
        EXPECT_EQ(r.httpError, c.httpError);
        EXPECT_EQ(r.ok(), !c.networkError && !c.httpError);
        EXPECT_EQ(r.status, c.status);
        if (*c.errorHas) {
            EXPECT_THAT(r.error, HasSubstr(c.errorHas));
        } else {
            EXPECT_EQ(r.error, "");
        }
        if (c.httpError) {
            EXPECT_EQ(r.body, c.response.body); // an error page is still readable
        }
        EXPECT_EQ(limited.activeCount(), 0u);
    }
}

TEST_F(HttpTest, ARequestsOwnCapCutsAHugeAnswerEarlyAndLogsIt) {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_st>(16);
    spdlog::logger capped("http", sink);
    HttpClient c(capped, HttpOptions{});
    // 60 MB of short lines, as a broken or hostile leaderboard might send.
    std::string huge;
    huge.reserve(60u << 20);
    while (huge.size() < (60u << 20))
        huge += "1. A\t1\t00:00:01\t\n";
    server.respond(ScriptedResponse{200, "OK", {}, huge});
    for (const bool post : {false, true}) {
        SCOPED_TRACE(post ? "POST" : "GET");
        const auto request =
            post ? c.postForm(server.url("/x"), {{"a", "b"}}, 4096) : c.get(server.url("/x"), 4096);
        const HttpResponse r = finish(c, request);
        EXPECT_TRUE(r.networkError);
        EXPECT_THAT(r.error, HasSubstr("larger than 4096 bytes"));
        EXPECT_LE(r.body.size(), 4096u);
        const auto logged = sink->last_formatted();
        ASSERT_FALSE(logged.empty());
        EXPECT_THAT(logged.back(), HasSubstr("cut: the answer is larger than 4096 bytes"));
    }
    // The client's own cap still holds when a request asks for more.
    HttpOptions small;
    small.maxBodyBytes = 1000;
    HttpClient tight(log, small);
    server.respond(ScriptedResponse{200, "OK", {}, std::string(5000, 'x')});
    EXPECT_THAT(finish(tight, tight.get(server.url("/x"), 1 << 20)).error,
                HasSubstr("larger than 1000 bytes"));
}

TEST_F(HttpTest, RoutineAwaitsTheRequestAndGetsTheResponse) {
    server.respond(ScriptedResponse{201, "Created", {}, "made"});
    RoutineRunner runner(log);
    std::string seen;
    auto routine = [&]() -> Routine {
        auto request = client.get(server.url("/make"));
        const HttpResponse& r = co_await *request;
        seen = std::to_string(r.status) + " " + r.body;
    };
    runner.start(routine(), nullptr);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (runner.count() > 0 && std::chrono::steady_clock::now() < deadline) {
        client.poll(10ms);
        runner.step(1.0 / 60, 1.0 / 60);
    }
    EXPECT_EQ(seen, "201 made");
}

TEST_F(HttpTest, TransferRunsToItsEndAfterItsRoutineIsGone) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    server.respond([released](const testing::RecordedRequest&) {
        released.wait_for(5s);
        return ScriptedResponse{200, "OK", {}, "late answer"};
    });
    RoutineRunner runner(log);
    std::weak_ptr<HttpRequest> watched;
    bool resumed = false;
    auto routine = [&]() -> Routine {
        auto request = client.postForm(server.url("/addscore.php"), {{"name", "Ann"}, {"score", "7"}});
        watched = request;
        co_await *request;
        resumed = true;
    };
    runner.start(routine(), nullptr);
    ASSERT_TRUE(sent(client, 1));
    runner.stopAll(); // the screen went: its routine and its reference to the request are gone

    EXPECT_FALSE(watched.expired()); // the client still holds the request
    EXPECT_EQ(client.activeCount(), 1u);
    release.set_value();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (client.activeCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        client.poll(10ms);
        runner.step(1.0 / 60, 1.0 / 60);
    }
    EXPECT_EQ(client.activeCount(), 0u);
    EXPECT_TRUE(watched.expired()); // answered, and nobody wanted the answer
    EXPECT_FALSE(resumed);
    EXPECT_EQ(server.requests().at(0).body, "name=Ann&score=7");
}

TEST_F(HttpTest, ClosingTheClientEndsWhatIsStillRunning) {
    server.respond(ScriptedResponse::hanging());
    std::shared_ptr<HttpRequest> request;
    {
        HttpClient closing(log, HttpOptions{});
        request = closing.get(server.url("/slow"));
        ASSERT_TRUE(sent(closing, 1));
    }
    ASSERT_TRUE(request->ready());
    EXPECT_TRUE(request->result().networkError);
    EXPECT_THAT(request->result().error, HasSubstr("cancelled"));
}

} // namespace
} // namespace lumbrik
