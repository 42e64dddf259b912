#include "online/entry_check.h"

#include "app/app.h"

#include <algorithm>

namespace lumbrik {

namespace {

std::string lowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
    return s;
}

} // namespace

bool leaderboardEntryRefused(App& app, const std::string& wordList, const std::string& name,
                             const std::string& affiliation) {
    if (name.empty() || name == " ")
        return true;
    const std::string lowerName = lowerAscii(name), lowerAffiliation = lowerAscii(affiliation);
    const std::string words = app.content().read(wordList).value_or("");
    for (std::size_t from = 0; from <= words.size();) {
        const std::size_t cut = std::min(words.find('\n', from), words.size());
        const std::string line = words.substr(from, cut - from);
        // An empty line of the list lists no word (it would refuse every empty affiliation).
        if (!line.empty() && (lowerName == line || lowerAffiliation == line))
            return true;
        from = cut + 1;
    }
    return false;
}

} // namespace lumbrik
