#pragma once
// What the game sends to the leaderboard service and how it reads the answers, as pure functions
// (no App, no network), so that the routines that post and fetch stay thin and the parsers can be
// fuzzed. The addresses are the leaderboard host setting (scheme and host, e.g.
// "https://scores.example.org") joined with the service's script paths.
// Parsers never throw; an answer that breaks the format yields nothing (nullopt, or no entry for a
// broken line).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumbrik::leaderboard {

inline constexpr std::string_view kAddScorePath = "/fileadmin/Editors_English/18_vedaraviriv/addscore.php";
inline constexpr std::string_view kScoreListPath = "/fileadmin/Editors_English/18_vedaraviriv/getscores.php";
inline constexpr std::string_view kReportPath = "/fileadmin/Editors_English/18_vedaraviriv/report.php";

// A list answer holds one page: at most this many entries, and well under this many bytes (an
// entry's line is a rank, a name of 15 characters, a score, a time and an affiliation). The game
// reads no more of an answer than this.
inline constexpr std::size_t kPageEntries = 100;
inline constexpr std::size_t kScoreListMaxBytes = 64 * 1024;
// The answer to a post is one short line.
inline constexpr std::size_t kAddScoreAnswerMaxBytes = 4 * 1024;

// The post address: `host` (a trailing "/" is dropped) + the add-score script.
std::string addScoreUrl(std::string_view host);
// The list address, always asking for the list from its start: ".../getscores.php?start=0".
std::string scoreListUrl(std::string_view host);

// The request hash: MD5 (lower-case hex) of the name, the score in decimal and the shared secret,
// joined with nothing between them ("Ann" + "7" + secret).
std::string addScoreHash(std::string_view name, int score, std::string_view secret);

// The post's form fields, in the order the service expects: name, score, time, hash, affiliation,
// and, when `entryId` is not empty, "entry": the game's id for the entry (32 hex digits), by which
// the service knows a resend however late it comes. An empty affiliation is still sent.
std::vector<std::pair<std::string, std::string>>
addScoreFields(const std::string& name, int score, const std::string& time, const std::string& hash,
               const std::string& affiliation, const std::string& entryId = {});

// Why a player reports a question, as the report post names it.
inline constexpr std::string_view kReportReasons[] = {"wrong-answer", "unclear", "typo", "offensive"};
bool reportReasonValid(std::string_view reason);
// A question's stable id as the content gives it: a file's prefix (q, rq, ch, dm, tf, dt) and a
// number from 1 with at most nine digits ("q12", "tf480").
bool questionIdValid(std::string_view id);

// The report address: `host` + the report script.
std::string reportUrl(std::string_view host);
// The report hash: MD5 (lower-case hex) of the question id, the reason and the shared secret.
std::string reportHash(std::string_view question, std::string_view reason, std::string_view secret);
// The report's form fields: question, reason, hash.
std::vector<std::pair<std::string, std::string>>
reportFields(const std::string& question, const std::string& reason, const std::string& secret);

// The rank from a post's answer: the fourth "#"-separated piece ("x#y#z#12" and "x#y#z#12#w" give
// "12"). Surrounding blanks and line ends are dropped; nullopt when there are fewer than four pieces
// or the piece is not a rank (one to nine decimal digits), so a stray page never lands in the store.
std::optional<std::string> parseAddScoreAnswer(std::string_view answer);

// Why a name or an affiliation cannot stand on the leaderboard as typed. The list shows these
// texts to every player, so each character must be one a reader can see or a plain blank between
// them. An empty text has no problem here (whether a field may be empty is the caller's rule).
enum class TextProblem {
    None,
    NotUtf8,       // not valid UTF-8
    Control,       // a C0 or C1 control or DEL (a tab or line feed would break the list's format)
    LineSeparator, // U+2028 or U+2029: breaks the entry's line wherever it is shown
    Direction,     // an embedding, override or isolate (U+202A-U+202E, U+2066-U+2069)
    Invisible,     // only blanks and characters that draw nothing (zero-width, no-break spaces)
};
TextProblem textProblem(std::string_view text);
// What is wrong, as a short phrase for a refusal ("has no visible character").
std::string_view describe(TextProblem problem);

// One line of the list: four tab-separated fields as the service sent them.
struct LeaderboardEntry {
    std::string rankAndName; // "12. Ann", shown unchanged
    std::string score;       // decimal, compared as text
    std::string time;        // time text as posted
    std::string affiliation; // empty when none
    bool operator==(const LeaderboardEntry&) const = default;
};

// Splits at every `separator`; "a##b" gives "a", "", "b" and "" gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator);

// The entries of a list answer, in order. Lines are split at line feeds (a carriage return before
// one is dropped). A line whose first field is empty is no entry; neither is a line with fewer
// than four fields (the service always sends four). Fields after the fourth are ignored.
std::vector<LeaderboardEntry> parseScoreList(std::string_view answer);

// The start of a list answer up to the end of its kPageEntries-th entry line (a line whose first
// field is not empty); the whole answer when it has no more.
std::string_view firstPage(std::string_view answer);

// The player name of an entry's first field: what follows the first "." and the character after it
// ("12. Ann" gives "Ann"); without a "." everything after the first character. Characters are
// UTF-8 code points. Empty when nothing follows.
std::string entryPlayerName(std::string_view rankAndName);

} // namespace lumbrik::leaderboard
