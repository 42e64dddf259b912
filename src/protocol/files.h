// File helpers for the game's own data: existence and size checks, whole-file reads, and atomic writes.
// Failures are values (nullopt, or a Result with a message), never exceptions.
// writeAtomic guarantees that the target holds either its old or its new content after a crash at any
// point; it does not lock against concurrent writers (the last rename wins).
#pragma once

#include "protocol/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumbrik::files {

bool exists(const std::filesystem::path& p);
// Size in bytes of a regular file; nullopt if missing or not a regular file.
std::optional<std::uintmax_t> size(const std::filesystem::path& p);
// The whole file as bytes; nullopt if it cannot be read.
std::optional<std::string> readAll(const std::filesystem::path& p);

// Writes `bytes` to a temporary sibling ("<target>.tmp-<pid>-<random>"), fsyncs it, renames it over
// `target` and fsyncs the folder. Creates missing parent folders. Removes the temporary on failure.
Result<void> writeAtomic(const std::filesystem::path& target, std::string_view bytes);

} // namespace lumbrik::files
