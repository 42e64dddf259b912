#pragma once
// EntryOrder: every stored entry in rank order, in memory, so that a page at any start and a rank
// are a few tree steps instead of a walk over the table. A RankIndex counts the entries per slot
// (score and time); the entries of one slot, which tie, are kept in the order of their ids, in a
// map by slot. A page finds its first slot in O(log n) and then walks the map to the next ones.
// Not thread-safe; the store locks. An entry outside the slots' range cannot be held: add() then
// answers false and the store falls back to SQL.

#include "leaderboard/rank_index.h"
#include "leaderboard/score_store.h"

#include <cstdint>
#include <map>
#include <vector>

namespace lumbrik::server {

class EntryOrder {
  public:
    // Adds an entry with the store's id; false (nothing added) when it has no slot.
    bool add(std::int64_t id, ScoreEntry entry);
    // 1 + the entries that rank strictly above (score, time); nullopt when it has no slot.
    std::optional<std::int64_t> rankOf(int score, std::string_view time) const;
    // Up to `count` entries in rank order, skipping the first `start`.
    std::vector<RankedEntry> page(std::int64_t start, int count) const;
    std::int64_t size() const { return m_index.total(); }

  private:
    struct Held {
        std::int64_t id;
        ScoreEntry entry;
    };
    RankIndex m_index;
    std::map<std::uint32_t, std::vector<Held>> m_slots; // only the slots that hold entries
};

} // namespace lumbrik::server
