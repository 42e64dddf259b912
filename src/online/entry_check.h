#pragma once
// The check of a leaderboard entry's name and affiliation before it is sent: an empty name (or a
// single space) and any word of the bad-word list, compared case-blind, are refused.

#include <string>

namespace lumbrik {

class App;

// True when the entry must not be sent. `wordList` is the content path of the list, one word a line.
bool leaderboardEntryRefused(App& app, const std::string& wordList, const std::string& name,
                             const std::string& affiliation);

} // namespace lumbrik
