#pragma once
// Reads the settings file as TOML, for every reader of its sections in the game and the server
// (settings, [rooms], [http], [cluster]), so that each reads the file the same way.

#include "protocol/result.h"

#include <filesystem>
#include <toml.hpp>

namespace lumbrik {

// The file's top-level table. A missing file is an empty table (every reader then keeps its
// defaults); a file that cannot be read, is not UTF-8 or does not parse is a failure that starts
// with the file's name.
Result<toml::value> loadTomlFile(const std::filesystem::path& file);

} // namespace lumbrik
