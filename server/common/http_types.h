#pragma once
// The request and response types every role of lumbrik-server speaks, and the handler shape a
// role provides: a plain function from a parsed request to a response, testable without sockets.
// A file response streams a file from disk in bounded pieces (the content host); everything else
// answers a string.

#include "common/streamed_file_body.h"

#include <boost/beast/http.hpp>

#include <functional>
#include <string>
#include <variant>

namespace lumbrik::server {

namespace http = boost::beast::http;

using Request = http::request<http::string_body>;
using StringResponse = http::response<http::string_body>;
using FileResponse = http::response<StreamedFileBody>;
using Response = std::variant<StringResponse, FileResponse>;

// What a role knows about the client besides the request: its address, for rate limits and logs.
struct ClientInfo {
    std::string address; // "127.0.0.1"
};

using Handler = std::function<Response(const Request&, const ClientInfo&)>;

// A plain-text answer with the request's HTTP version and keep-alive.
inline StringResponse textResponse(const Request& req, http::status status, std::string body,
                                   const char* contentType = "text/plain; charset=utf-8") {
    StringResponse res{status, req.version()};
    res.set(http::field::server, "lumbrik-server");
    res.set(http::field::content_type, contentType);
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
}

} // namespace lumbrik::server
