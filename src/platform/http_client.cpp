#include "platform/http.h"

#include <algorithm>
#include <cctype>
#include <curl/curl.h>
#include <spdlog/spdlog.h>
#include <unordered_map>

namespace lumbrik {

namespace {

std::string lowerCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string escape(const std::string& text) {
    // The handle argument of curl_easy_escape is unused since libcurl 7.82.
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (!escaped)
        return {};
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

std::string sizeText(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    auto it = headers.find(lowerCase(name));
    if (it == headers.end())
        return std::nullopt;
    return it->second;
}

std::string encodeForm(const FormFields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body += '&';
        body += escape(name);
        body += '=';
        body += escape(value);
    }
    return body;
}

// One running transfer: the easy handle and what libcurl writes into while it runs.
struct HttpTransfer {
    std::shared_ptr<HttpRequest> request;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::string postBody; // libcurl reads it during the transfer
    std::size_t maxBody = 0;
    bool bodyTooLarge = false;
    std::string reason; // reason phrase of the last status line
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ~HttpTransfer() {
        if (easy)
            curl_easy_cleanup(easy);
        if (headerList)
            curl_slist_free_all(headerList);
    }

    HttpResponse& response() { return request->m_response; }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<HttpTransfer*>(user);
        const std::size_t n = size * count;
        std::string& body = t->response().body;
        if (body.size() + n > t->maxBody) {
            t->bodyTooLarge = true;
            return 0; // aborts the transfer with CURLE_WRITE_ERROR
        }
        body.append(data, n);
        return n;
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<HttpTransfer*>(user);
        const std::size_t n = size * count;
        const std::string_view line = trim(std::string_view(data, n));
        HttpResponse& r = t->response();
        if (line.starts_with("HTTP/")) {
            // A new response (after a redirect or a 100 Continue): only the last one's headers count.
            r.headers.clear();
            t->reason.clear();
            // "HTTP/1.1 404 Not Found": the reason phrase follows the second blank.
            if (auto first = line.find(' '); first != std::string_view::npos) {
                if (auto second = line.find(' ', first + 1); second != std::string_view::npos)
                    t->reason = std::string(trim(line.substr(second + 1)));
            }
            return n;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return n;
        std::string name = lowerCase(trim(line.substr(0, colon)));
        std::string value(trim(line.substr(colon + 1)));
        auto [it, inserted] = r.headers.try_emplace(std::move(name), value);
        if (!inserted)
            it->second += ", " + value;
        return n;
    }
};

struct HttpClient::Impl {
    CURLM* multi = nullptr;
    std::unordered_map<CURL*, std::unique_ptr<HttpTransfer>> transfers;
};

HttpClient::HttpClient(spdlog::logger& log, HttpOptions options)
    : m_log(log), m_options(std::move(options)), m_impl(std::make_unique<Impl>()) {
    // Reference-counted by libcurl, and thread-safe since 7.84, so several clients may coexist.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_impl->multi = curl_multi_init();
    if (!m_impl->multi)
        m_log.error("http: libcurl could not create a transfer set; every request will fail");
}

HttpClient::~HttpClient() {
    for (auto& [easy, transfer] : m_impl->transfers) {
        curl_multi_remove_handle(m_impl->multi, easy);
        HttpResponse& r = transfer->response();
        r.networkError = true;
        r.error = "cancelled: the game is closing";
        transfer->request->m_done = true;
    }
    m_impl->transfers.clear();
    if (m_impl->multi)
        curl_multi_cleanup(m_impl->multi);
    curl_global_cleanup();
}

std::shared_ptr<HttpRequest> HttpClient::get(std::string url, std::size_t maxBodyBytes) {
    return start(std::make_shared<HttpRequest>("GET", std::move(url)), {}, maxBodyBytes);
}

std::shared_ptr<HttpRequest> HttpClient::head(std::string url) {
    return start(std::make_shared<HttpRequest>("HEAD", std::move(url)), {}, 0);
}

std::shared_ptr<HttpRequest> HttpClient::postForm(std::string url, const FormFields& fields,
                                                  std::size_t maxBodyBytes) {
    return start(std::make_shared<HttpRequest>("POST", std::move(url)), encodeForm(fields), maxBodyBytes);
}

std::shared_ptr<HttpRequest> HttpClient::start(std::shared_ptr<HttpRequest> request, std::string postBody,
                                               std::size_t maxBodyBytes) {
    auto fail = [&](const std::string& why) {
        m_log.error("http: {} {} not started: {}", request->m_method, request->m_url, why);
        request->m_response.networkError = true;
        request->m_response.error = why;
        request->m_done = true;
        return request;
    };
    if (m_options.offline) {
        m_log.debug("http: {} {} not sent: offline", request->m_method, request->m_url);
        request->m_response.networkError = true;
        request->m_response.error = "offline: the game runs without network";
        request->m_done = true;
        return request;
    }
    if (!m_impl->multi)
        return fail("libcurl is not available");
    auto t = std::make_unique<HttpTransfer>();
    t->request = request;
    t->postBody = std::move(postBody);
    t->maxBody = maxBodyBytes == 0 ? m_options.maxBodyBytes : std::min(maxBodyBytes, m_options.maxBodyBytes);
    t->easy = curl_easy_init();
    if (!t->easy)
        return fail("libcurl could not create a transfer");

    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, request->m_url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connectTimeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.transferTimeout.count()));
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->maxBody));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_options.caFile.empty())
        curl_easy_setopt(e, CURLOPT_CAINFO, m_options.caFile.c_str());
    if (!m_options.userAgent.empty())
        curl_easy_setopt(e, CURLOPT_USERAGENT, m_options.userAgent.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpTransfer::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    if (request->m_method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (request->m_method == "POST") {
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->postBody.c_str());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->postBody.size()));
        // Send the form at once instead of asking the server first (and waiting a second for it).
        t->headerList = curl_slist_append(t->headerList, "Expect:");
        t->headerList = curl_slist_append(t->headerList, "Content-Type: application/x-www-form-urlencoded");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);
    }

    if (CURLMcode rc = curl_multi_add_handle(m_impl->multi, e); rc != CURLM_OK)
        return fail(curl_multi_strerror(rc));
    m_log.debug("http: {} {}", request->m_method, request->m_url);
    m_impl->transfers.emplace(e, std::move(t));
    return request;
}

void HttpClient::poll(std::chrono::milliseconds maxWait) {
    if (!m_impl->multi || m_impl->transfers.empty())
        return;
    if (maxWait.count() > 0)
        curl_multi_poll(m_impl->multi, nullptr, 0, static_cast<int>(maxWait.count()), nullptr);
    int running = 0;
    if (CURLMcode rc = curl_multi_perform(m_impl->multi, &running); rc != CURLM_OK)
        m_log.error("http: {}", curl_multi_strerror(rc));

    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_impl->multi, &queued)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        CURL* easy = msg->easy_handle;
        const CURLcode code = msg->data.result;
        auto it = m_impl->transfers.find(easy);
        if (it == m_impl->transfers.end())
            continue;
        std::unique_ptr<HttpTransfer> t = std::move(it->second);
        m_impl->transfers.erase(it);
        curl_multi_remove_handle(m_impl->multi, easy);

        HttpResponse& r = t->response();
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
        if (code != CURLE_OK) {
            r.networkError = true;
            if (t->bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
                r.error = "the answer is larger than " + sizeText(t->maxBody);
                // A service that sends too much is worth a line in the log even when the caller
                // handles the failure quietly.
                m_log.warn("http: {} {} cut: {}", t->request->m_method, t->request->m_url, r.error);
            } else if (t->errorBuffer[0] != '\0')
                r.error = t->errorBuffer;
            else
                r.error = curl_easy_strerror(code);
        } else if (r.status >= 400) {
            r.httpError = true;
            r.error = "HTTP " + std::to_string(r.status) + (t->reason.empty() ? "" : " " + t->reason);
        }
        if (!r.ok())
            m_log.debug("http: {} {} failed: {}", t->request->m_method, t->request->m_url, r.error);
        t->request->m_done = true;
        // The transfer (and the client's reference to the request) goes here; whoever still holds
        // the request reads the answer.
    }
}

std::size_t HttpClient::activeCount() const {
    return m_impl->transfers.size();
}

} // namespace lumbrik
