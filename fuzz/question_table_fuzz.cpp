// Fuzzes the question table reader with arbitrary bytes: it must not crash, and every record it
// makes has one correct option, a band of 1 to 3 and a question text.
#include "protocol/question_table.h"

#include <cstdint>
#include <cstdlib>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    spdlog::logger log("question-table-fuzz", std::make_shared<spdlog::sinks::null_sink_st>());
    lumbrik::Random random(size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& q : lumbrik::readQuestionTable(text, random, log)) {
        if (!q || q->correctOption() == 0 || int(q->atrue) + q->btrue + q->ctrue + q->dtrue != 1 ||
            q->level < 1 || q->level > 3 || q->mcq.empty())
            std::abort();
    }
    return 0;
}
