#include "protocol/random.h"

namespace lumbrik {

int Random::range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive)
        return minInclusive;
    std::uniform_int_distribution<int> d(minInclusive, maxExclusive - 1);
    return d(m_engine);
}

float Random::range(float minInclusive, float maxInclusive) {
    if (maxInclusive <= minInclusive)
        return minInclusive;
    std::uniform_real_distribution<float> d(minInclusive, maxInclusive);
    return d(m_engine);
}

float Random::value() {
    return range(0.f, 1.f);
}

} // namespace lumbrik
