#include "protocol/leaderboard_protocol.h"

#include "protocol/md5.h"
#include "protocol/utf8.h"

#include <algorithm>

namespace lumbrik::leaderboard {

namespace {

std::string joinHost(std::string_view host, std::string_view path) {
    while (!host.empty() && host.back() == '/')
        host.remove_suffix(1);
    std::string url(host);
    url += path;
    return url;
}

std::string_view trimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Length in bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t codePointLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Characters that draw nothing on their own: blanks of every width, zero-width and joining marks,
// direction marks, fillers that fonts leave empty, variation selectors and tag characters.
bool drawsNothing(char32_t cp) {
    switch (cp) {
    case 0x20:
    case 0xA0:
    case 0xAD:
    case 0x34F:
    case 0x61C:
    case 0x115F:
    case 0x1160:
    case 0x1680:
    case 0x17B4:
    case 0x17B5:
    case 0x202F:
    case 0x205F:
    case 0x2800:
    case 0x3000:
    case 0x3164:
    case 0xFEFF:
    case 0xFFA0:
        return true;
    default:
        break;
    }
    return (cp >= 0x180B && cp <= 0x180F) || (cp >= 0x2000 && cp <= 0x200F) ||
           (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x206A && cp <= 0x206F) ||
           (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFFF9 && cp <= 0xFFFB) ||
           (cp >= 0xE0000 && cp <= 0xE007F) || (cp >= 0xE0100 && cp <= 0xE01EF);
}

} // namespace

TextProblem textProblem(std::string_view text) {
    const auto decoded = utf8::decode(text);
    if (!decoded)
        return TextProblem::NotUtf8;
    bool visible = decoded->empty();
    for (const char32_t cp : *decoded) {
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
            return TextProblem::Control;
        if (cp == 0x2028 || cp == 0x2029)
            return TextProblem::LineSeparator;
        // Overrides and isolates reorder the rest of the line they are shown in, the rank and the
        // score beside the name included.
        if ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069))
            return TextProblem::Direction;
        visible = visible || !drawsNothing(cp);
    }
    return visible ? TextProblem::None : TextProblem::Invisible;
}

std::string_view describe(TextProblem problem) {
    switch (problem) {
    case TextProblem::None:
        return "is fine";
    case TextProblem::NotUtf8:
        return "is not UTF-8";
    case TextProblem::Control:
        return "holds a control character";
    case TextProblem::LineSeparator:
        return "holds a line or paragraph separator";
    case TextProblem::Direction:
        return "holds a text-direction override";
    case TextProblem::Invisible:
        return "has no visible character";
    }
    return "is not valid";
}

bool reportReasonValid(std::string_view reason) {
    for (const auto known : kReportReasons) {
        if (reason == known)
            return true;
    }
    return false;
}

bool questionIdValid(std::string_view id) {
    static constexpr std::string_view kPrefixes[] = {"rq", "ch", "dm", "tf", "dt", "q"};
    for (const auto prefix : kPrefixes) {
        if (!id.starts_with(prefix))
            continue;
        const auto digits = id.substr(prefix.size());
        return !digits.empty() && digits.size() <= 9 && digits[0] != '0' &&
               std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

std::string reportUrl(std::string_view host) {
    return joinHost(host, kReportPath);
}

std::string reportHash(std::string_view question, std::string_view reason, std::string_view secret) {
    std::string input(question);
    input += reason;
    input += secret;
    return md5Hex(input);
}

std::vector<std::pair<std::string, std::string>>
reportFields(const std::string& question, const std::string& reason, const std::string& secret) {
    return {{"question", question}, {"reason", reason}, {"hash", reportHash(question, reason, secret)}};
}

std::string addScoreUrl(std::string_view host) {
    return joinHost(host, kAddScorePath);
}

std::string scoreListUrl(std::string_view host) {
    return joinHost(host, kScoreListPath) + "?start=0";
}

std::string addScoreHash(std::string_view name, int score, std::string_view secret) {
    std::string input(name);
    input += std::to_string(score);
    input += secret;
    return md5Hex(input);
}

std::vector<std::pair<std::string, std::string>>
addScoreFields(const std::string& name, int score, const std::string& time, const std::string& hash,
               const std::string& affiliation, const std::string& entryId) {
    std::vector<std::pair<std::string, std::string>> fields{{"name", name},
                                                            {"score", std::to_string(score)},
                                                            {"time", time},
                                                            {"hash", hash},
                                                            {"affiliation", affiliation}};
    if (!entryId.empty())
        fields.emplace_back("entry", entryId);
    return fields;
}

std::optional<std::string> parseAddScoreAnswer(std::string_view answer) {
    // Only the first four pieces matter; stop looking once the fourth has been found.
    std::size_t start = 0;
    for (int piece = 0; piece < 3; ++piece) {
        const auto at = answer.find('#', start);
        if (at == std::string_view::npos)
            return std::nullopt;
        start = at + 1;
    }
    const auto end = answer.find('#', start);
    const std::string_view rank = trimBlanks(
        answer.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (rank.empty() || rank.size() > 9)
        return std::nullopt;
    for (char c : rank) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return std::string(rank);
}

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto at = text.find(sep);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return pieces;
        text.remove_prefix(at + 1);
    }
}

std::vector<LeaderboardEntry> parseScoreList(std::string_view answer) {
    std::vector<LeaderboardEntry> entries;
    for (std::string_view line : split(answer, '\n')) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const auto fields = split(line, '\t');
        if (fields[0].empty() || fields.size() < 4)
            continue;
        entries.push_back(
            {std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), std::string(fields[3])});
    }
    return entries;
}

std::string_view firstPage(std::string_view answer) {
    std::size_t entries = 0, at = 0;
    while (at < answer.size()) {
        const std::size_t end = answer.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? answer.size() : end + 1;
        const char first = answer[at];
        if (first != '\n' && first != '\r' && first != '\t' && ++entries == kPageEntries)
            return answer.substr(0, next);
        at = next;
    }
    return answer;
}

std::string entryPlayerName(std::string_view rankAndName) {
    std::size_t from = 0;
    if (const auto dot = rankAndName.find('.'); dot != std::string_view::npos)
        from = dot + 1;
    if (from >= rankAndName.size())
        return {};
    from += codePointLength(static_cast<unsigned char>(rankAndName[from]));
    if (from >= rankAndName.size())
        return {};
    return std::string(rankAndName.substr(from));
}

} // namespace lumbrik::leaderboard
