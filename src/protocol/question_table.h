#pragma once
// Readers of the two text formats of the question bank: the semicolon-separated multiple-choice
// question table and the settings sheet with the feedback messages. Both are pure: the text
// in, records out, problems to the log. Neither throws nor reads past the end of a short line.

#include "protocol/random.h"
#include "protocol/records.h"

#include <spdlog/fwd.h>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrik {

// The text without a UTF-8 byte-order mark at its very start.
std::string_view withoutByteOrderMark(std::string_view text);
std::string stripByteOrderMark(std::string_view text);

// The question table: a header line, then one question a line ending in a line feed (a line after
// the last line feed is not read); fields cut at every ';':
//   question text ; correct answer ; wrong 1 ; wrong 2 ; wrong 3 ; level [; category]
// A question text that begins with '"' loses its first and last character, and "" becomes ".
// Lines whose level is not a whole number of at least 1 are dropped; levels 1-3 give band 1,
// 4-7 band 2, 8 and up band 3. Each question line draws its answer placement (1..4) from `random`.
// Blank lines are passed over; lines with fewer than six fields or an empty question text are
// skipped and logged (the first few by line number, the rest counted).
QuestionList readQuestionTable(std::string_view text, Random& random, spdlog::logger& log);

// The feedback messages of the settings sheet, by section.
struct MessageLists {
    std::vector<std::string> success, timeout, fail, levelmsg;
    bool markersFound = true; // false when a section marker was missing or out of order
};

// The settings sheet: lines cut at line feeds; the sections success, "[time", "[fail" and "[leve"
// follow each other, each marker tested on the first five characters of a line. A line whose text
// before its first '=' begins with "msg" adds the text between its first and second '=' to the
// current section; a message that begins with '"' loses that quote, and then a trailing '\r' and
// a trailing '"' where they are there. Empty messages are left out.
MessageLists readSettingsSheet(std::string_view text, spdlog::logger& log);

} // namespace lumbrik
