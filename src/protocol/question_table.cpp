#include "protocol/question_table.h"

#include <array>
#include <cstdint>
#include <spdlog/logger.h>

namespace lumbrik {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kNeededFields = 6;
constexpr std::size_t kReadFields = 8; // the id is the last field read; later ones (a source) are ignored
// Skipped lines logged one by one before the rest are only counted.
constexpr int kReportedSkips = 5;

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// A decimal whole number with optional white space around it and a sign; 0 when the field is
// not one (empty, a word, a fraction, out of the 32-bit range).
std::int64_t readLevel(std::string_view field) {
    field = trim(field);
    bool negative = false;
    if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
        negative = field.front() == '-';
        field.remove_prefix(1);
    }
    if (field.empty())
        return 0;
    std::int64_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{INT32_MAX} + 1)
            return 0;
    }
    if (!negative && value > INT32_MAX)
        return 0;
    return negative ? -value : value;
}

std::int32_t band(std::int64_t level) {
    return level <= 3 ? 1 : level <= 7 ? 2 : 3;
}

// A quoted question text loses its first and last character; then every "" becomes ".
std::string questionText(std::string_view field) {
    if (!field.empty() && field.front() == '"')
        field = field.size() >= 2 ? field.substr(1, field.size() - 2) : std::string_view{};
    std::string out;
    std::size_t pair = field.find("\"\"");
    if (pair == std::string_view::npos) {
        out.assign(field);
        return out;
    }
    out.reserve(field.size());
    while (pair != std::string_view::npos) {
        out.append(field.substr(0, pair + 1));
        field.remove_prefix(pair + 2);
        pair = field.find("\"\"");
    }
    out.append(field);
    return out;
}

// The correct answer goes to option r (1..4); the wrong ones fill the others in their order.
void placeAnswers(mcqquestion& q, int r, std::string_view correct, std::string_view w1, std::string_view w2,
                  std::string_view w3) {
    std::string* options[] = {&q.option1, &q.option2, &q.option3, &q.option4};
    const std::string_view wrong[] = {w1, w2, w3};
    int next = 0;
    for (int i = 1; i <= 4; ++i)
        options[i - 1]->assign(i == r ? correct : wrong[next++]);
    q.atrue = r == 1;
    q.btrue = r == 2;
    q.ctrue = r == 3;
    q.dtrue = r == 4;
}

// Logs the first few skipped lines by number and counts the rest, so a broken table cannot
// flood the log.
class SkipReport {
  public:
    explicit SkipReport(spdlog::logger& log) : m_log(log) {}
    ~SkipReport() {
        if (m_unreported > 0)
            m_log.warn("question table: {} more lines skipped", m_unreported);
    }
    SkipReport(const SkipReport&) = delete;
    SkipReport& operator=(const SkipReport&) = delete;

    template <class... Args> void skip(int line, fmt::format_string<Args...> why, Args&&... args) {
        if (m_reported == kReportedSkips) {
            ++m_unreported;
            return;
        }
        ++m_reported;
        m_log.warn("question table line {} skipped: {}", line, fmt::format(why, std::forward<Args>(args)...));
    }

  private:
    spdlog::logger& m_log;
    int m_reported = 0;
    int m_unreported = 0;
};

} // namespace

std::string_view withoutByteOrderMark(std::string_view text) {
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    return text;
}

std::string stripByteOrderMark(std::string_view text) {
    return std::string(withoutByteOrderMark(text));
}

QuestionList readQuestionTable(std::string_view text, Random& random, spdlog::logger& log) {
    text = withoutByteOrderMark(text);
    QuestionList out;
    SkipReport skipped(log);

    // The header is line 1; every later piece that a line feed ends is a question line.
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return out;
    std::size_t begin = end + 1;
    int lineNumber = 1;
    while ((end = text.find('\n', begin)) != std::string_view::npos) {
        ++lineNumber;
        const std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;

        if (trim(line).empty())
            continue; // a blank line is not a broken question

        std::array<std::string_view, kReadFields> field;
        std::size_t fields = 0;
        for (std::size_t from = 0; fields < kReadFields;) {
            const std::size_t semicolon = line.find(';', from);
            field[fields++] = line.substr(from, semicolon == std::string_view::npos ? std::string_view::npos
                                                                                    : semicolon - from);
            if (semicolon == std::string_view::npos)
                break;
            from = semicolon + 1;
        }
        if (fields < kNeededFields) {
            skipped.skip(lineNumber, "{} fields, {} needed", fields, kNeededFields);
            continue;
        }
        std::string mcq = questionText(field[0]);
        if (mcq.empty()) {
            skipped.skip(lineNumber, "empty question text");
            continue;
        }

        // Every question line draws its placement, the dropped ones too, as the records are made
        // before their level is read.
        const int r = random.range(1, 5);
        const std::int64_t level = readLevel(field[5]);
        if (level < 1)
            continue;

        auto q = std::make_shared<mcqquestion>();
        q->mcq = std::move(mcq);
        placeAnswers(*q, r, field[1], field[2], field[3], field[4]);
        q->level = band(level);
        if (fields > 6)
            q->category.assign(trim(field[6]));
        if (fields > 7)
            q->id.assign(trim(field[7]));
        out.push_back(std::move(q));
    }
    return out;
}

MessageLists readSettingsSheet(std::string_view text, spdlog::logger& log) {
    constexpr std::array<std::string_view, 3> kMarkers = {"[time", "[fail", "[leve"};
    text = withoutByteOrderMark(text);
    MessageLists m;
    const std::array<std::vector<std::string>*, 4> lists = {&m.success, &m.timeout, &m.fail, &m.levelmsg};
    std::array<bool, 3> reached{};
    std::size_t section = 0;

    for (std::size_t begin = 0; begin <= text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;

        // A marker starts its section when it comes later than the current one; a missing marker
        // leaves its messages in the section before.
        for (std::size_t s = section; s < kMarkers.size(); ++s) {
            if (line.starts_with(kMarkers[s])) {
                section = s + 1;
                reached[s] = true;
                break;
            }
        }

        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || !line.starts_with("msg"))
            continue;
        std::string_view message = line.substr(equals + 1);
        message = message.substr(0, message.find('='));
        if (message.starts_with('"')) {
            message.remove_prefix(1);
            if (message.ends_with('\r'))
                message.remove_suffix(1);
            if (message.ends_with('"'))
                message.remove_suffix(1);
        }
        if (!message.empty()) // a blank line of feedback is never meant
            lists[section]->emplace_back(message);
    }

    std::string missing;
    for (std::size_t s = 0; s < kMarkers.size(); ++s) {
        if (!reached[s])
            missing += (missing.empty() ? "" : ", ") + std::string(kMarkers[s]);
    }
    if (!missing.empty()) {
        m.markersFound = false;
        log.warn("settings sheet: section markers missing or out of order ({}); their messages are "
                 "read into the section before",
                 missing);
    }
    return m;
}

} // namespace lumbrik
