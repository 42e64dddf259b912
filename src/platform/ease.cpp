#include "platform/ease.h"

#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace lumbrik {
namespace {

constexpr double kBack = 1.70158;
constexpr double kBack1 = kBack + 1.0;

double outBounce(double t) {
    constexpr double n = 7.5625;
    constexpr double d = 2.75;
    if (t < 1.0 / d) {
        return n * t * t;
    }
    if (t < 2.0 / d) {
        t -= 1.5 / d;
        return n * t * t + 0.75;
    }
    if (t < 2.5 / d) {
        t -= 2.25 / d;
        return n * t * t + 0.9375;
    }
    t -= 2.625 / d;
    return n * t * t + 0.984375;
}

// t is strictly inside (0, 1) here; the ends are handled by applyEase.
double eased(Ease ease, double t) {
    switch (ease) {
    case Ease::Linear:
        return t;
    case Ease::InQuad:
        return t * t;
    case Ease::Default:
    case Ease::OutQuad:
        return 1.0 - (1.0 - t) * (1.0 - t);
    case Ease::InOutQuad:
        return t < 0.5 ? 2.0 * t * t : 1.0 - std::pow(-2.0 * t + 2.0, 2.0) / 2.0;
    case Ease::InCubic:
        return t * t * t;
    case Ease::OutCubic:
        return 1.0 - std::pow(1.0 - t, 3.0);
    case Ease::InOutCubic:
        return t < 0.5 ? 4.0 * t * t * t : 1.0 - std::pow(-2.0 * t + 2.0, 3.0) / 2.0;
    case Ease::InExpo:
        return std::pow(2.0, 10.0 * t - 10.0);
    case Ease::OutExpo:
        return 1.0 - std::pow(2.0, -10.0 * t);
    case Ease::InOutExpo:
        return t < 0.5 ? std::pow(2.0, 20.0 * t - 10.0) / 2.0 : (2.0 - std::pow(2.0, -20.0 * t + 10.0)) / 2.0;
    case Ease::InBack:
        return kBack1 * t * t * t - kBack * t * t;
    case Ease::OutBack:
        return 1.0 + kBack1 * std::pow(t - 1.0, 3.0) + kBack * std::pow(t - 1.0, 2.0);
    case Ease::OutBounce:
        return outBounce(t);
    case Ease::OutElastic:
        return std::pow(2.0, -10.0 * t) * std::sin((10.0 * t - 0.75) * (2.0 * std::numbers::pi / 3.0)) + 1.0;
    }
    return t;
}

constexpr std::array<std::pair<std::string_view, Ease>, 15> kNames{{
    {"linear", Ease::Linear},
    {"default", Ease::Default},
    {"inQuad", Ease::InQuad},
    {"outQuad", Ease::OutQuad},
    {"inOutQuad", Ease::InOutQuad},
    {"inCubic", Ease::InCubic},
    {"outCubic", Ease::OutCubic},
    {"inOutCubic", Ease::InOutCubic},
    {"inExpo", Ease::InExpo},
    {"outExpo", Ease::OutExpo},
    {"inOutExpo", Ease::InOutExpo},
    {"inBack", Ease::InBack},
    {"outBack", Ease::OutBack},
    {"outBounce", Ease::OutBounce},
    {"outElastic", Ease::OutElastic},
}};

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

float applyEase(Ease ease, float t) {
    // NaN fails both comparisons and lands on 0 rather than poisoning the animated value.
    if (!(t > 0.0f)) {
        return 0.0f;
    }
    if (t >= 1.0f) {
        return 1.0f;
    }
    return static_cast<float>(eased(ease, t));
}

std::optional<Ease> easeFromName(std::string_view name) {
    for (const auto& [key, ease] : kNames) {
        if (equalsIgnoreCase(key, name)) {
            return ease;
        }
    }
    return std::nullopt;
}

} // namespace lumbrik
