#pragma once
// A leaderboard entry from the result screens' form: the name is cut to 15 characters and the
// affiliation to 25; an empty name (or a single space) and any word of the bad-word list, compared
// case-blind, are refused.

#include <string>

namespace lumbrik {

class App;
class Controller;

// True when the entry must not be sent. `wordList` is the content path of the list, one word a line.
bool leaderboardEntryRefused(App& app, const std::string& wordList, const std::string& name,
                             const std::string& affiliation);

// Cuts and checks the typed name and affiliation; when they pass, stores the name, asks the
// leaderboard screen to jump to the entry and starts posting it as a routine of `owner`.
// False (nothing stored or sent) when the entry is refused.
bool submitLeaderboardEntry(Controller& owner, const std::string& wordList, const std::string& typedName,
                            const std::string& typedAffiliation, int score, const std::string& timeText);

} // namespace lumbrik
