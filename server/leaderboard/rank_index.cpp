#include "leaderboard/rank_index.h"

namespace lumbrik::server {

namespace {

constexpr std::uint32_t kTimes = 60u * 60u * 59u;
constexpr std::uint32_t kScores = 10u;

std::optional<int> twoDigits(std::string_view s) {
    if (s.size() != 2 || s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9')
        return std::nullopt;
    return (s[0] - '0') * 10 + (s[1] - '0');
}

} // namespace

RankIndex::RankIndex() : m_tree(kScores * kTimes + 1, 0) {}

std::optional<std::uint32_t> RankIndex::slot(int score, std::string_view time) {
    if (score < 0 || score > 9 || time.size() != 8 || time[2] != ':' || time[5] != ':')
        return std::nullopt;
    const auto mm = twoDigits(time.substr(0, 2)), ss = twoDigits(time.substr(3, 2)),
               ff = twoDigits(time.substr(6, 2));
    if (!mm || !ss || !ff || *mm > 59 || *ss > 59 || *ff > 58)
        return std::nullopt;
    const auto timeKey = static_cast<std::uint32_t>((*mm * 60 + *ss) * 59 + *ff);
    return static_cast<std::uint32_t>(9 - score) * kTimes + timeKey;
}

int RankIndex::scoreOf(std::uint32_t slot) {
    return 9 - static_cast<int>(slot / kTimes);
}

void RankIndex::add(std::uint32_t slot) {
    ++m_total;
    for (std::size_t i = slot + 1; i < m_tree.size(); i += i & (~i + 1))
        ++m_tree[i];
}

std::int64_t RankIndex::countBefore(std::uint32_t slot) const {
    std::int64_t sum = 0;
    for (std::size_t i = slot; i > 0; i -= i & (~i + 1))
        sum += m_tree[i];
    return sum;
}

std::optional<RankIndex::Found> RankIndex::find(std::int64_t position) const {
    if (position < 0 || position >= m_total)
        return std::nullopt;
    // Fenwick descent: the largest prefix whose count is at most `position` ends just before the slot.
    std::size_t at = 0;
    std::int64_t before = 0;
    std::size_t step = 1;
    while (step * 2 < m_tree.size())
        step *= 2;
    for (; step > 0; step /= 2) {
        const std::size_t next = at + step;
        if (next < m_tree.size() && before + m_tree[next] <= position) {
            at = next;
            before += m_tree[next];
        }
    }
    return Found{static_cast<std::uint32_t>(at), before};
}

} // namespace lumbrik::server
