// Fuzzes the reader of the leaderboard's answer to a post with arbitrary bytes: it must not crash,
// and a rank it finds is one to nine decimal digits from an answer of at least four "#"-pieces.
#include "protocol/leaderboard_protocol.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    const auto rank = lumbrik::leaderboard::parseAddScoreAnswer(answer);
    if (!rank)
        return 0;
    const bool digits = std::all_of(rank->begin(), rank->end(), [](char c) { return c >= '0' && c <= '9'; });
    if (rank->empty() || rank->size() > 9 || !digits || std::count(answer.begin(), answer.end(), '#') < 3 ||
        answer.find(*rank) == std::string_view::npos)
        std::abort();
    return 0;
}
