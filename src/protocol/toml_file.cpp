#include "protocol/toml_file.h"

#include "protocol/files.h"
#include "protocol/utf8.h"

#include <sstream>
#include <stdexcept>

namespace lumbrik {

namespace {

toml::value readTomlFile(const std::filesystem::path& file) {
    auto text = files::readAll(file);
    if (!text)
        throw std::runtime_error("cannot be read");
    // toml11 3.7 reads past its buffer on broken UTF-8 (found by fuzzing), so such a file is
    // refused before it sees it.
    if (!utf8::isValid(*text))
        throw std::runtime_error("is not valid UTF-8 text");
    std::istringstream in(*text + "\n");
    return toml::parse(in, file.string());
}

} // namespace

Result<toml::value> loadTomlFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return toml::value(toml::table{});
    try {
        return readTomlFile(file);
    } catch (const std::exception& e) {
        return Failure{file.string() + ": " + e.what()};
    }
}

} // namespace lumbrik
