#include "common/operations_routes.h"

#include "common/metrics.h"

#include <boost/asio/ip/address.hpp>

namespace lumbrik::server {

Handler withOperationsRoutes(Handler inner, std::shared_ptr<Metrics> metrics, AddressExemptions allowed) {
    return [inner = std::move(inner), metrics = std::move(metrics),
            allowed = std::move(allowed)](const Request& req, const ClientInfo& client) -> Response {
        const std::string_view target(req.target().data(), req.target().size());
        const std::string_view path = target.substr(0, target.find('?'));
        const bool get = req.method() == http::verb::get || req.method() == http::verb::head;
        if (path == kHealthPath && get)
            return textResponse(req, http::status::ok, "ok\n");
        if (path == kMetricsPath && get) {
            boost::system::error_code ec;
            const auto address = boost::asio::ip::make_address(client.address, ec);
            if (ec || !allowed.exempt(address))
                return textResponse(req, http::status::forbidden, "metrics are not served to this address\n");
            return textResponse(req, http::status::ok, metrics ? metrics->render() : std::string(),
                                "text/plain; version=0.0.4; charset=utf-8");
        }
        if (!inner)
            return textResponse(req, http::status::not_found, "not found\n");
        return inner(req, client);
    };
}

} // namespace lumbrik::server
