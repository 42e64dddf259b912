#include "content/content_host.h"

#include "common/percent_decode.h"

#include <spdlog/logger.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace lumbrik::server {

namespace fs = std::filesystem;

namespace {

// True when `inner` is `root` or lies below it; both canonical.
bool isWithin(const fs::path& root, const fs::path& inner) {
    auto r = root.begin(), i = inner.begin();
    for (; r != root.end(); ++r, ++i) {
        if (i == inner.end() || *r != *i)
            return false;
    }
    return true;
}

StringResponse refuse(const Request& req, http::status status, const char* reason) {
    return textResponse(req, status, std::string(reason) + "\n");
}

} // namespace

const char* contentTypeFor(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".png")
        return "image/png";
    if (ext == ".zip")
        return "application/zip";
    if (ext == ".html" || ext == ".htm")
        return "text/html; charset=utf-8";
    if (ext == ".css")
        return "text/css; charset=utf-8";
    if (ext == ".txt")
        return "text/plain; charset=utf-8";
    if (ext == ".json")
        return "application/json";
    if (ext == ".csv")
        return "text/csv; charset=utf-8";
    return "application/octet-stream";
}

std::optional<fs::path> decodeTargetPath(std::string_view target) {
    // Origin form only ("/path?query"); the query and a fragment play no part in the file name.
    if (target.empty() || target.front() != '/')
        return std::nullopt;
    target = target.substr(0, target.find_first_of("?#"));
    const auto decoded = percentDecode(target);
    if (!decoded)
        return std::nullopt;
    if (decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos)
        return std::nullopt;
    fs::path relative;
    std::string_view rest(*decoded);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..")
            return std::nullopt;
        relative /= fs::path(std::string(segment));
    }
    return relative;
}

Handler makeContentHostHandler(const std::string& root, spdlog::logger& log) {
    std::error_code ec;
    fs::path canonicalRoot = fs::canonical(root, ec);
    if (ec) {
        log.error("content host: root folder {} cannot be used: {}", root, ec.message());
        canonicalRoot.clear();
    } else {
        log.info("content host: serving {}", canonicalRoot.string());
    }

    return [canonicalRoot, &log](const Request& req, const ClientInfo& client) -> Response {
        if (req.method() != http::verb::get && req.method() != http::verb::head) {
            StringResponse res = refuse(req, http::status::method_not_allowed, "method not allowed");
            res.set(http::field::allow, "GET, HEAD");
            return res;
        }
        const auto target = req.target();
        const auto relative = decodeTargetPath(std::string_view(target.data(), target.size()));
        if (!relative) {
            log.warn("content host: {} refused target of {} bytes", client.address, req.target().size());
            return refuse(req, http::status::bad_request, "bad target");
        }
        if (canonicalRoot.empty())
            return refuse(req, http::status::not_found, "not found");

        // Resolve symlinks and check the result against the root, for the folder's index.html too.
        std::error_code err;
        fs::path file = fs::canonical(canonicalRoot / *relative, err);
        if (!err && fs::is_directory(file, err))
            file = fs::canonical(file / "index.html", err);
        if (err || !fs::is_regular_file(file, err))
            return refuse(req, http::status::not_found, "not found");
        if (!isWithin(canonicalRoot, file)) {
            log.warn("content host: {} refused a target that resolves outside the root", client.address);
            return refuse(req, http::status::not_found, "not found");
        }

        boost::beast::error_code openError;
        http::file_body::value_type body;
        body.open(file.c_str(), boost::beast::file_mode::scan, openError);
        if (openError) {
            log.error("content host: cannot open {}: {}", file.string(), openError.message());
            return refuse(req, http::status::internal_server_error, "cannot read the file");
        }
        const std::uint64_t size = body.size();
        const char* type = contentTypeFor(file);

        if (req.method() == http::verb::head) {
            StringResponse res{http::status::ok, req.version()};
            res.set(http::field::server, "lumbrik-server");
            res.set(http::field::content_type, type);
            res.content_length(size);
            res.keep_alive(req.keep_alive());
            return res;
        }
        FileResponse res{std::piecewise_construct, std::make_tuple(std::move(body)),
                         std::make_tuple(http::status::ok, req.version())};
        res.set(http::field::server, "lumbrik-server");
        res.set(http::field::content_type, type);
        res.content_length(size);
        res.keep_alive(req.keep_alive());
        return res;
    };
}

} // namespace lumbrik::server
