#pragma once
// The content host role: serves the files under one root folder (the question archive, the ad
// pictures, the maker's pages) by GET and HEAD. A target is percent-decoded and resolved inside the
// root only; dot-dot segments, NUL bytes, backslashes and symlinks that lead out of the root are
// refused. A folder serves its index.html.

#include "common/http_types.h"

#include <spdlog/fwd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumbrik::server {

// The handler of the content host for `root`. The root is resolved once; a missing root answers 404
// to everything (and says so in the log once).
Handler makeContentHostHandler(const std::string& root, spdlog::logger& log);

// The Content-Type for a file name, by its extension.
const char* contentTypeFor(const std::filesystem::path& file);

// The path part of a request target, percent-decoded, split into its segments (empty and "." segments
// dropped). nullopt for a target that is malformed or could leave the root.
std::optional<std::filesystem::path> decodeTargetPath(std::string_view target);

} // namespace lumbrik::server
