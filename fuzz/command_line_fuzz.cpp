// Fuzzes the driver's command-line splitter and the settings reader with arbitrary bytes.
#include "app/script_driver.h"
#include "protocol/settings.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto words = lumbrik::splitCommandLine(text); !words && words.error().empty())
        std::abort();

    const auto file =
        std::filesystem::temp_directory_path() / ("lumbrik-settings-fuzz-" + std::to_string(getpid()));
    {
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
    auto settings = lumbrik::loadSettings(file);
    (void)settings;
    return 0;
}
