#pragma once
// Reads one section of whole-number limits ([rooms], [http]) from the settings file. A missing
// file or section sets nothing; a malformed file, an unknown key, or a value that is not an
// integer from 1 to its key's maximum is an error naming the file and the key.

#include "protocol/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace lumbrik::server {

// `maxima`: every key of the section and its largest value. `set` is called for each key present.
// `texts`: keys of the section whose values are texts, and where each goes.
// Fails with the first problem; nothing is set then.
using TextKeys = std::map<std::string, std::function<void(const std::string& value)>>;
Result<void> readLimitsSection(const std::filesystem::path& file, const std::string& section,
                               const std::map<std::string, std::int64_t>& maxima,
                               const std::function<void(const std::string& key, std::int64_t value)>& set,
                               const TextKeys& texts = {});

} // namespace lumbrik::server
