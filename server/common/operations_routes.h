#pragma once
// /health and /metrics in front of a role's handler. /health answers "ok" while the process serves
// (a load balancer's probe); /metrics answers the process's metrics to the addresses allowed to
// read them and 403 to others: the figures tell an outsider how busy the service is.

#include "common/address_limits.h"
#include "common/http_types.h"

#include <memory>

namespace lumbrik::server {

class Metrics;

inline constexpr const char* kHealthPath = "/health";
inline constexpr const char* kMetricsPath = "/metrics";

// `inner` may be empty: everything else is then 404 (the metrics listener).
Handler withOperationsRoutes(Handler inner, std::shared_ptr<Metrics> metrics, AddressExemptions allowed);

} // namespace lumbrik::server
