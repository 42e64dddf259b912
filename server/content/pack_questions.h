#pragma once
// `lumbrik-server pack-questions`: builds the question archive the game downloads, a ZIP whose first
// and only entry is the question table, encrypted with AES-256 under the archive password.

#include <spdlog/fwd.h>

#include <set>
#include <string>
#include <string_view>

namespace lumbrik::server {

// The archive password has exactly this many characters.
inline constexpr std::size_t kArchivePasswordLength = 14;

// Checks the password and that the table reads with the game's reader and holds questions, then
// writes the archive to a temporary sibling and renames it over `archive`. Returns 0 on success,
// 1 (with the reason in the log) otherwise; a failure leaves an existing archive untouched.
// `retired`, when not empty, names a file of question ids (one a line; blank lines and lines from
// "#" are skipped): the table's rows with those ids (the eighth field) are left out of the archive.
int packQuestionsCommand(const std::string& table, const std::string& archive, const std::string& password,
                         spdlog::logger& log, const std::string& retired = {});

// `table` without its rows whose id is in `ids` (the header and every other line kept byte for
// byte); `left` counts the rows left out.
std::string withoutRetired(std::string_view table, const std::set<std::string, std::less<>>& ids, int& left);

} // namespace lumbrik::server
