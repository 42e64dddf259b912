// Fuzzes the settings sheet reader with arbitrary bytes: it must not crash, and no message it
// reads is empty or holds a line feed.
#include "protocol/question_table.h"

#include <cstdint>
#include <cstdlib>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    spdlog::logger log("settings-sheet-fuzz", std::make_shared<spdlog::sinks::null_sink_st>());
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const lumbrik::MessageLists m = lumbrik::readSettingsSheet(text, log);
    for (const auto* list : {&m.success, &m.timeout, &m.fail, &m.levelmsg})
        for (const std::string& message : *list)
            if (message.empty() || message.find('\n') != std::string::npos)
                std::abort();
    return 0;
}
