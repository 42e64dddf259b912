#pragma once
// Where the level 1 intro's two hearts fly to, across: the layout is made for a 9:16 screen, and
// on other shapes the hearts' spread scales with the aspect (further in on narrower screens). A
// screen without a height yet counts as 9:16. The solo rules and the duel's rules share it.

#include <array>
#include <cmath>

namespace lumbrik {

inline std::array<float, 2> levelHeartsX(float width, float height) {
    constexpr float kNineBySixteen = 0.5625f;
    const float aspect = height > 0.f ? width / height : kNineBySixteen;
    const float spread = std::fabs(aspect - kNineBySixteen) < 1e-6f ? 1.f : aspect / kNineBySixteen;
    return {177.f * spread, 177.f * spread - 30.f};
}

} // namespace lumbrik
