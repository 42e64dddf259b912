#include "common/metrics.h"
#include "common/operations_routes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumbrik::server {
namespace {

Request get(const std::string& target) {
    Request req{http::verb::get, target, 11};
    return req;
}

// /health for everyone, /metrics only for the allowed addresses, the rest to the role.
TEST(OperationsRoutesTest, MetricsOnlyReachTheAllowedAddresses) {
    auto metrics = std::make_shared<Metrics>();
    metrics->describeCounter("lumbrik_test_total", "a test counter");
    metrics->count("lumbrik_test_total", "outcome=\"a\\\"b\"", 2);
    metrics->observe("lumbrik_test_seconds", "route=\"/x\"", 0.003);
    const auto allowed = AddressExemptions::parse("loopback, 192.0.2.7");
    ASSERT_TRUE(allowed.ok()) << allowed.error();
    const auto handler = withOperationsRoutes(
        [](const Request& req, const ClientInfo&) -> Response {
            return textResponse(req, http::status::ok, "role\n");
        },
        metrics, *allowed);

    struct Case {
        std::string address, target;
        unsigned status;
        std::string body; // a piece of it
    };
    for (const auto& c : std::vector<Case>{
             {"127.0.0.1", "/metrics", 200, "lumbrik_test_total{outcome=\"a\\\"b\"} 2\n"},
             {"::1", "/metrics?x=1", 200, "# TYPE lumbrik_test_total counter\n"},
             {"192.0.2.7", "/metrics", 200, "lumbrik_test_seconds_bucket{route=\"/x\",le=\"0.005\"} 1\n"},
             {"198.51.100.1", "/metrics", 403, "not served"},
             {"198.51.100.1", "/health", 200, "ok\n"},
             {"198.51.100.1", "/metrics/other", 200, "role\n"},
             {"127.0.0.1", "/getscores.php", 200, "role\n"}}) {
        const auto res = handler(get(c.target), ClientInfo{c.address});
        const auto& text = std::get<StringResponse>(res);
        EXPECT_EQ(text.result_int(), c.status) << c.address << " " << c.target;
        EXPECT_NE(text.body().find(c.body), std::string::npos) << c.address << " " << c.target << "\n"
                                                               << text.body();
    }
    const auto rendered = metrics->render();
    EXPECT_NE(rendered.find("lumbrik_test_seconds_bucket{route=\"/x\",le=\"0.001\"} 0\n"), std::string::npos)
        << rendered;
    EXPECT_NE(rendered.find("lumbrik_test_seconds_bucket{route=\"/x\",le=\"+Inf\"} 1\n"), std::string::npos);
    EXPECT_NE(rendered.find("lumbrik_test_seconds_count{route=\"/x\"} 1\n"), std::string::npos);
}

} // namespace
} // namespace lumbrik::server
