#include "questions/GetQuestions.h"

#include "app/app.h"
#include "platform/workbook.h"

#include <spdlog/logger.h>

namespace lumbrik {

namespace {
constexpr const char* kWorkbookName = "VedaravIrivQuestions.xlsx";
constexpr int kRow = 2, kColumn = 1;
} // namespace

void GetQuestions::start() {
    const Result<std::string> cell =
        readFirstSheetCell(app().device().streamingAssetsPath() / kWorkbookName, kRow, kColumn);
    if (!cell) {
        app().log().error("GetQuestions: {}", cell.error());
        return;
    }
    if (!object().text) {
        app().log().error("GetQuestions: object {} has no text label", object().name());
        return;
    }
    object().text->text = *cell;
}

} // namespace lumbrik
