#include "leaderboard/entry_order.h"

#include <algorithm>

namespace lumbrik::server {

bool EntryOrder::add(std::int64_t id, ScoreEntry entry) {
    const auto slot = RankIndex::slot(entry.score, entry.time);
    if (!slot)
        return false;
    auto& held = m_slots[*slot];
    // Ids mostly come in order; a database may commit them out of order, so insert in place.
    const auto at = std::upper_bound(held.begin(), held.end(), id,
                                     [](std::int64_t value, const Held& h) { return value < h.id; });
    held.insert(at, Held{id, std::move(entry)});
    m_index.add(*slot);
    return true;
}

std::optional<std::int64_t> EntryOrder::rankOf(int score, std::string_view time) const {
    const auto slot = RankIndex::slot(score, time);
    if (!slot)
        return std::nullopt;
    return m_index.countBefore(*slot) + 1;
}

std::vector<RankedEntry> EntryOrder::page(std::int64_t start, int count) const {
    std::vector<RankedEntry> rows;
    if (count <= 0)
        return rows;
    rows.reserve(static_cast<std::size_t>(count));
    const auto found = m_index.find(start);
    if (!found)
        return rows;
    // Every entry of a slot ties, so all share the rank after the slots before.
    std::int64_t before = found->before;
    auto skip = static_cast<std::size_t>(start - before);
    for (auto slot = m_slots.find(found->slot);
         slot != m_slots.end() && static_cast<int>(rows.size()) < count; ++slot) {
        const auto& held = slot->second;
        for (std::size_t i = skip; i < held.size() && static_cast<int>(rows.size()) < count; ++i)
            rows.push_back(RankedEntry{before + 1, held[i].entry});
        before += static_cast<std::int64_t>(held.size());
        skip = 0;
    }
    return rows;
}

} // namespace lumbrik::server
