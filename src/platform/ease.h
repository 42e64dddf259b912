#pragma once
// Easing curves for tweens: the usual Penner set mapping progress 0..1 to an eased 0..1.
// Every curve returns exactly 0 at t <= 0 and exactly 1 at t >= 1; Back and Elastic overshoot in between.
// Ease::Default is the library's default ease (OutQuad); tweens use it unless told otherwise.
// easeFromName() reads the names scene files use ("outExpo", "linear", ...), ignoring case.

#include <optional>
#include <string_view>

namespace lumbrik {

enum class Ease {
    Linear,
    Default, // the library's default ease: same curve as OutQuad
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InExpo,
    OutExpo,
    InOutExpo,
    InBack,
    OutBack,
    OutBounce,
    OutElastic,
};

// Eased progress for t in 0..1 (t outside is clamped).
float applyEase(Ease ease, float t);

// Parses an ease name such as "outExpo", "InOutQuad" or "default", case-insensitively; nullopt if unknown.
std::optional<Ease> easeFromName(std::string_view name);

} // namespace lumbrik
