#pragma once
// HTTP client: GET, HEAD and URL-encoded form POST over HTTP or HTTPS, on libcurl's multi interface.
// Nothing blocks: the App calls poll() once per frame, which moves every transfer on and completes
// those that have ended. A request is a shared object that a routine awaits (`co_await *request`);
// the client keeps its own reference until the transfer ends, so a transfer runs to its end even when
// the routine that started it is gone; only the answer is then dropped.
// HTTPS peers are verified against the system's CA store (or the configured CA file). Every transfer
// has a connect time-out and an overall time-out, and a cap on the body size, so a stuck or hostile
// server cannot hang the game or fill its memory. Redirects are followed (http and https only).
// Single-threaded: one owner calls everything from the game's main thread.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/fwd.h>

namespace lumbrik {

struct HttpResponse {
    long status = 0;           // HTTP status of the last response; 0 when none arrived
    bool networkError = false; // no complete answer: connection, TLS, time-out, size cap, cancel
    bool httpError = false;    // an answer arrived with a status of 400 or above
    std::string error;         // what went wrong, empty on success
    std::string body;          // the body bytes (kept for HTTP errors too)
    std::map<std::string, std::string> headers; // names lower-cased; repeated headers joined by ", "

    bool ok() const { return !networkError && !httpError; }
    // The value of a header by name, in any letter case.
    std::optional<std::string> header(std::string_view name) const;
};

class HttpRequest {
  public:
    HttpRequest(std::string method, std::string url) : m_method(std::move(method)), m_url(std::move(url)) {}

    // True once the transfer has ended, successfully or not; result() is then final.
    bool ready() const { return m_done; }
    HttpResponse& result() { return m_response; }
    const HttpResponse& result() const { return m_response; }

    const std::string& method() const { return m_method; }
    const std::string& url() const { return m_url; }

  private:
    friend class HttpClient;
    friend struct HttpTransfer;

    std::string m_method, m_url;
    HttpResponse m_response;
    bool m_done = false;
};

struct HttpOptions {
    std::string caFile; // empty: the system's CA store
    std::chrono::milliseconds connectTimeout{10'000};
    std::chrono::milliseconds transferTimeout{120'000}; // the whole transfer, redirects included
    std::size_t maxBodyBytes = std::size_t{64} << 20;
    std::string userAgent = "lumbrik-quiz";
    bool offline = false; // no network at all: every request ends at once with a network error
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
  public:
    HttpClient(spdlog::logger& log, HttpOptions options);
    // Ends the transfers still running; their requests become ready with a network error.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Each starts a transfer at once and returns its request. Keep the shared pointer for as long as
    // the answer is wanted; `co_await *request` yields the HttpResponse& when it has ended.
    // `maxBodyBytes` caps this answer below the client's cap (0: the client's cap); a longer answer
    // ends the transfer as soon as it passes the cap, with a network error and a log line.
    std::shared_ptr<HttpRequest> get(std::string url, std::size_t maxBodyBytes = 0);
    std::shared_ptr<HttpRequest> head(std::string url);
    // Fields are sent in order as application/x-www-form-urlencoded, each name and value
    // percent-encoded (a blank becomes %20). Empty values are sent as "name=".
    std::shared_ptr<HttpRequest> postForm(std::string url, const FormFields& fields,
                                          std::size_t maxBodyBytes = 0);

    // Moves every transfer on and completes those that have ended. With a positive `maxWait` it first
    // waits up to that long for network activity (for tools and tests; the frame loop never waits).
    void poll(std::chrono::milliseconds maxWait = std::chrono::milliseconds{0});

    // Transfers started and not yet ended.
    std::size_t activeCount() const;

    const HttpOptions& options() const { return m_options; }

  private:
    struct Impl;
    std::shared_ptr<HttpRequest> start(std::shared_ptr<HttpRequest> request, std::string postBody,
                                       std::size_t maxBodyBytes);

    spdlog::logger& m_log;
    HttpOptions m_options;
    std::unique_ptr<Impl> m_impl;
};

// The application/x-www-form-urlencoded body of `fields` (what postForm sends).
std::string encodeForm(const FormFields& fields);

} // namespace lumbrik
