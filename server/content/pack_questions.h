#pragma once
// `lumbrik-server pack-questions`: builds the question archive the game downloads, a ZIP whose first
// and only entry is the question table, encrypted with AES-256 under the archive password.

#include <spdlog/fwd.h>

#include <string>

namespace lumbrik::server {

// The archive password has exactly this many characters.
inline constexpr std::size_t kArchivePasswordLength = 14;

// Checks the password and that the table reads with the game's reader and holds questions, then
// writes the archive to a temporary sibling and renames it over `archive`. Returns 0 on success,
// 1 (with the reason in the log) otherwise; a failure leaves an existing archive untouched.
int packQuestionsCommand(const std::string& table, const std::string& archive, const std::string& password,
                         spdlog::logger& log);

} // namespace lumbrik::server
