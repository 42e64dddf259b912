#include "online/entry_check.h"

#include "app/app.h"
#include "online/Leaderboard.h"
#include "platform/utf8.h"
#include "shell/scene_map.h"

#include <algorithm>

namespace lumbrik {

namespace {

constexpr std::size_t kNameLimit = 15;
constexpr std::size_t kAffiliationLimit = 25;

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

bool submitLeaderboardEntry(Controller& owner, const std::string& wordList, const std::string& typedName,
                            const std::string& typedAffiliation, int score, const std::string& timeText) {
    App& app = owner.app();
    const std::string name = utf8::firstCharacters(typedName, kNameLimit);
    const std::string affiliation = utf8::firstCharacters(typedAffiliation, kAffiliationLimit);
    if (leaderboardEntryRefused(app, wordList, name, affiliation))
        return false;
    app.prefs().setString(key::Name, name);
    app.prefs().setString(key::jumptoentry, "true");
    app.prefs().save();
    owner.startRoutine(Leaderboard::AddScore(app, name, score, timeText, affiliation));
    return true;
}

} // namespace lumbrik
