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

    // The score of the entries in `slot`.
    static int scoreOf(std::uint32_t slot);

    void add(std::uint32_t slot);
    // Entries in slots before `slot`: those that rank strictly above it.
    std::int64_t countBefore(std::uint32_t slot) const;
    // The slot that holds the entry at 0-based position `position` in rank order, with the number
    // of entries in the slots before it; nullopt when fewer entries are stored.
    struct Found {
        std::uint32_t slot;
        std::int64_t before;
    };
    std::optional<Found> find(std::int64_t position) const;
    std::int64_t total() const { return m_total; }

  private:
    std::vector<std::int32_t> m_tree; // 1-based Fenwick tree
    std::int64_t m_total = 0;
};

} // namespace lumbrik::server
