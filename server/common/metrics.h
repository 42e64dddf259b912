#pragma once
// The process's metrics in the Prometheus text format, written by hand: a few counters,
// histograms and gauges need no client library, and the text format is small and stable. Families
// are declared once with their help text; a sample is named by its family and a label set given as
// the text between the braces ("role=\"leaderboard\",status=\"200\""), which the caller builds from
// a closed set of values (routes, reasons) so the number of series stays bounded. Gauges are read
// when the metrics are written. Thread-safe.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrik::server {

class Metrics {
  public:
    Metrics();

    void describeCounter(const std::string& name, const std::string& help);
    void describeHistogram(const std::string& name, const std::string& help);
    // `read` is called from render(), on the thread that asks for the metrics. `type` "counter"
    // for a total that only grows (read from elsewhere, e.g. an atomic).
    void addGauge(const std::string& name, const std::string& help, std::function<double()> read,
                  const std::string& labels = {}, const std::string& type = "gauge");

    void count(const std::string& name, const std::string& labels, double by = 1);
    void observe(const std::string& name, const std::string& labels, double seconds);

    std::string render() const;

  private:
    struct Histogram {
        std::vector<std::uint64_t> buckets; // cumulative counts by upper bound
        double sum = 0;
        std::uint64_t count = 0;
    };
    struct Family {
        std::string type, help;
        std::map<std::string, double> counters;
        std::map<std::string, Histogram> histograms;
        std::vector<std::pair<std::string, std::function<double()>>> gauges;
    };

    mutable std::mutex m_mutex;
    std::map<std::string, Family> m_families;
    std::vector<double> m_bounds; // histogram bucket bounds, seconds
};

// `value` as a label value: quotes, backslashes and line breaks escaped.
std::string labelValue(std::string_view value);

} // namespace lumbrik::server
