// Fuzzes the reader of the leaderboard list with arbitrary bytes: it must not crash, every entry has
// a first field, no field holds a line feed or a tab, and the player name taken from an entry is
// the end of its first field.
#include "protocol/leaderboard_protocol.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool clean(const std::string& field) {
    return field.find_first_of("\n\t") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    for (const auto& e : lumbrik::leaderboard::parseScoreList(answer)) {
        if (e.rankAndName.empty() || !clean(e.rankAndName) || !clean(e.score) || !clean(e.time) ||
            !clean(e.affiliation))
            std::abort();
        const std::string name = lumbrik::leaderboard::entryPlayerName(e.rankAndName);
        if (name.size() >= e.rankAndName.size() || !e.rankAndName.ends_with(name))
            std::abort();
    }
    return 0;
}
