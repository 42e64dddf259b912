#pragma once
// The App's seeded random generator; the question table reader draws answer placements from it,
// in the game and in the server's question packer alike.

#include <cstdint>
#include <random>

namespace lumbrik {

// The App's shared uniform random generator.
class Random {
  public:
    explicit Random(std::uint64_t seed) : m_engine(seed) {}
    // Integer in [minInclusive, maxExclusive); returns minInclusive when the range is empty.
    int range(int minInclusive, int maxExclusive);
    // Float in [minInclusive, maxInclusive].
    float range(float minInclusive, float maxInclusive);
    float value(); // [0, 1]
    void reseed(std::uint64_t seed) { m_engine.seed(seed); }
    std::mt19937_64& engine() { return m_engine; }

  private:
    std::mt19937_64 m_engine;
};

} // namespace lumbrik
