#include "multiplayer/tf_duel_order.h"

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>

namespace lumbrik {

namespace {

// FNV-1a: a fixed hash, unlike std::hash, which may differ between the players' builds.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

std::size_t duelStatementsAvailable(const std::vector<multiplayer_tfquestions>& statements) {
    std::set<std::string> pairs;
    std::size_t unpaired = 0;
    for (const multiplayer_tfquestions& s : statements) {
        if (s.pair.empty())
            ++unpaired;
        else
            pairs.insert(s.pair);
    }
    return unpaired + pairs.size();
}

std::vector<std::size_t> duelStatementOrder(const std::vector<multiplayer_tfquestions>& statements,
                                            std::string_view seed, std::size_t count) {
    std::vector<std::size_t> order(statements.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Fisher-Yates on the raw engine output: mt19937_64's sequence is fixed by the standard, the
    // standard distributions are not.
    std::mt19937_64 engine(fnv1a(seed));
    for (std::size_t i = order.size(); i > 1; --i)
        std::swap(order[i - 1], order[static_cast<std::size_t>(engine() % i)]);

    std::vector<std::size_t> chosen;
    std::set<std::string> pairs;
    for (const std::size_t i : order) {
        if (chosen.size() >= count)
            break;
        const std::string& pair = statements[i].pair;
        if (!pair.empty() && !pairs.insert(pair).second)
            continue;
        chosen.push_back(i);
    }
    return chosen;
}

} // namespace lumbrik
