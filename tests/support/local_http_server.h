#pragma once
// A small blocking HTTP/1.1 server on 127.0.0.1 (a free port) for tests of the game's HTTP clients.
// One thread accepts one connection at a time, reads one request (headers and a Content-Length
// body), records it, answers with what the handler returns and closes the connection. A response
// can also hang: the connection is then held open, unanswered, until the server stops.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace lumbrik {
class App;
}

namespace lumbrik::testing {

struct RecordedRequest {
    std::string method;
    std::string target;                         // path and query as sent ("/a?b=1")
    std::map<std::string, std::string> headers; // names lower-cased
    std::string body;
};

struct ScriptedResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // for HEAD only its length is sent
    bool hang = false;

    // Holds the connection open without ever answering.
    static ScriptedResponse hanging() {
        ScriptedResponse r;
        r.hang = true;
        return r;
    }
};

class LocalHttpServer {
  public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    // Answers 200 with an empty body until respond() says otherwise.
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    void respond(Handler handler);
    void respond(ScriptedResponse response) {
        respond([response](const RecordedRequest&) { return response; });
    }

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" + path.
    std::string url(std::string_view path = "") const;

    std::vector<RecordedRequest> requests() const;
    // Blocks until `count` requests have been read completely or `timeout` has passed.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  private:
    void run();
    void serve(int fd);

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Handler m_handler;
    std::vector<RecordedRequest> m_requests;
    std::thread m_thread;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed again).
int closedPort();

// Runs frames of `app` until `done` holds or `timeout` of real time has passed; returns done().
// Between frames it waits briefly for network activity instead of spinning.
bool pumpUntil(App& app, const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace lumbrik::testing
