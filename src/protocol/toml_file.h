#pragma once
// Reads a TOML file for the settings readers of the game and the server. Throws
// std::runtime_error with the reason (the caller names the file) when the file cannot be read, is
// not UTF-8 or does not parse.

#include <filesystem>
#include <toml.hpp>

namespace lumbrik {

toml::value readTomlFile(const std::filesystem::path& file);

} // namespace lumbrik
