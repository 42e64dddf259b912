#pragma once
// RankIndex: how many stored entries rank above a (score, time), in O(log n). Scores are 0..9 and
// times "MM:SS:FF" (minutes 0-59, seconds 0-59, FF 0-58), so every possible entry has a slot in
// a Fenwick tree over 10 × 60 × 60 × 59 keys, ordered best first: higher score, then lower time.
// An entry outside that range has no slot; the store then counts with SQL instead.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lumbrik::server {

class RankIndex {
  public:
    RankIndex();

    // The slot of an entry, or nothing for a score or time outside the range.
    static std::optional<std::uint32_t> slot(int score, std::string_view time);

    void add(std::uint32_t slot);
    // Entries in slots before `slot`: those that rank strictly above it.
    std::int64_t countBefore(std::uint32_t slot) const;

  private:
    std::vector<std::int32_t> m_tree; // 1-based Fenwick tree
};

} // namespace lumbrik::server
