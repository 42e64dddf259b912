#pragma once
// Where the multiple-choice question table comes from: the first entry of the downloaded question
// archive in the data folder when that file exists, else the built-in table of the content.

#include <cstddef>
#include <filesystem>
#include <string>

namespace lumbrik {

class App;

// The downloaded archive's name in the data folder.
inline constexpr const char* kQuestionArchiveName = "VedaravIrivQuestions.zip";
// The largest table the archive may hold.
inline constexpr std::size_t kQuestionArchiveMaxBytes = std::size_t{64} * 1024 * 1024;

std::filesystem::path questionArchivePath(const App& app);

// The table's text without a byte-order mark. An archive that exists wins over the built-in table,
// even when it holds no question lines; one that cannot be read is logged once and the built-in
// table (`builtinRelativePath` in the content) is used. Empty, and logged, when neither can be read.
std::string questionTableText(App& app, const std::string& builtinRelativePath);

} // namespace lumbrik
