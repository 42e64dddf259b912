#pragma once
// How many times slower than an optimised build this test build may run. Sanitizers and
// unoptimised code stretch every step, so the wall-clock bounds of a test (how far apart two
// clients may act, how long a player may wait) are multiplied by it; a test's waits are on
// conditions and need no factor.

namespace lumbrik::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
inline constexpr int kSlowBuild = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                                   \
    __has_feature(undefined_behavior_sanitizer)
inline constexpr int kSlowBuild = 4;
#else
inline constexpr int kSlowBuild = 1;
#endif
#else
inline constexpr int kSlowBuild = 1;
#endif

} // namespace lumbrik::testing
