#include "common/metrics.h"

#include <charconv>
#include <cmath>

namespace lumbrik::server {

namespace {

std::string number(double value) {
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // The shortest text that reads back as the same value: "0.005", not "0.0050000000000000001".
    char text[40];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("NaN");
}

std::string withLabels(const std::string& name, const std::string& labels, const std::string& extra = {}) {
    std::string all = labels;
    if (!extra.empty())
        all += (all.empty() ? "" : ",") + extra;
    return all.empty() ? name : name + "{" + all + "}";
}

} // namespace

std::string labelValue(std::string_view value) {
    std::string out;
    for (const char c : value) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

Metrics::Metrics() : m_bounds{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5} {}

void Metrics::describeCounter(const std::string& name, const std::string& help) {
    std::lock_guard lock(m_mutex);
    auto& family = m_families[name];
    family.type = "counter";
    family.help = help;
}

void Metrics::describeHistogram(const std::string& name, const std::string& help) {
    std::lock_guard lock(m_mutex);
    auto& family = m_families[name];
    family.type = "histogram";
    family.help = help;
}

void Metrics::addGauge(const std::string& name, const std::string& help, std::function<double()> read,
                       const std::string& labels, const std::string& type) {
    std::lock_guard lock(m_mutex);
    auto& family = m_families[name];
    family.type = type;
    family.help = help;
    family.gauges.emplace_back(labels, std::move(read));
}

void Metrics::count(const std::string& name, const std::string& labels, double by) {
    std::lock_guard lock(m_mutex);
    auto& family = m_families[name];
    if (family.type.empty())
        family.type = "counter";
    family.counters[labels] += by;
}

void Metrics::observe(const std::string& name, const std::string& labels, double seconds) {
    std::lock_guard lock(m_mutex);
    auto& family = m_families[name];
    if (family.type.empty())
        family.type = "histogram";
    auto& histogram = family.histograms[labels];
    if (histogram.buckets.empty())
        histogram.buckets.assign(m_bounds.size(), 0);
    for (std::size_t i = 0; i < m_bounds.size(); ++i) {
        if (seconds <= m_bounds[i])
            ++histogram.buckets[i];
    }
    histogram.sum += seconds;
    ++histogram.count;
}

std::string Metrics::render() const {
    // Gauges are read under the lock: a reader must not call back into the metrics.
    std::string out;
    std::lock_guard lock(m_mutex);
    for (const auto& [name, family] : m_families) {
        if (!family.help.empty())
            out += "# HELP " + name + " " + family.help + "\n";
        out += "# TYPE " + name + " " + family.type + "\n";
        for (const auto& [labels, value] : family.counters)
            out += withLabels(name, labels) + " " + number(value) + "\n";
        for (const auto& [labels, histogram] : family.histograms) {
            for (std::size_t i = 0; i < m_bounds.size(); ++i)
                out += withLabels(name + "_bucket", labels, "le=\"" + number(m_bounds[i]) + "\"") + " " +
                       std::to_string(histogram.buckets[i]) + "\n";
            out += withLabels(name + "_bucket", labels, "le=\"+Inf\"") + " " +
                   std::to_string(histogram.count) + "\n";
            out += withLabels(name + "_sum", labels) + " " + number(histogram.sum) + "\n";
            out += withLabels(name + "_count", labels) + " " + std::to_string(histogram.count) + "\n";
        }
        for (const auto& [labels, read] : family.gauges)
            out += withLabels(name, labels) + " " + number(read()) + "\n";
    }
    return out;
}

} // namespace lumbrik::server
