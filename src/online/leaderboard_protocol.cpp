#include "online/leaderboard_protocol.h"

#include "platform/md5.h"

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

} // namespace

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

std::vector<std::pair<std::string, std::string>> addScoreFields(const std::string& name, int score,
                                                                const std::string& time,
                                                                const std::string& hash,
                                                                const std::string& affiliation) {
    return {{"name", name},
            {"score", std::to_string(score)},
            {"time", time},
            {"hash", hash},
            {"affiliation", affiliation}};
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
