#include "leaderboard/report_commands.h"

#include <ctime>

namespace lumbrik::server {

std::string utcText(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!gmtime_r(&t, &parts))
        return std::to_string(seconds);
    char text[32];
    const auto size = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return size ? std::string(text, size) : std::to_string(seconds);
}

void listReports(ScoreStore& store, bool openOnly, std::ostream& out) {
    for (const auto& report : store.reports()) {
        if (openOnly && report.resolvedAt != 0)
            continue;
        out << report.id << '\t' << report.question << '\t' << report.reason << '\t'
            << utcText(report.createdAt) << '\t'
            << (report.resolvedAt == 0 ? "open" : "resolved " + utcText(report.resolvedAt)) << '\n';
    }
}

int resolveReport(ScoreStore& store, std::int64_t id, std::int64_t nowSeconds, std::ostream& out,
                  std::ostream& err) {
    if (!store.resolveReport(id, nowSeconds)) {
        err << "reports resolve: no open report " << id << '\n';
        return 1;
    }
    out << "report " << id << " resolved\n";
    return 0;
}

} // namespace lumbrik::server
