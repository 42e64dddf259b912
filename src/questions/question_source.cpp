#include "questions/question_source.h"

#include "app/app.h"
#include "protocol/files.h"
#include "protocol/question_table.h"
#include "protocol/zip.h"

#include <spdlog/logger.h>

namespace lumbrik {

std::filesystem::path questionArchivePath(const App& app) {
    return app.dataDir() / kQuestionArchiveName;
}

std::string questionTableText(App& app, const std::string& builtinRelativePath) {
    const std::filesystem::path archive = questionArchivePath(app);
    if (files::exists(archive)) {
        Result<std::string> entry =
            readFirstEntry(archive, app.settings().secrets.archivePassword, kQuestionArchiveMaxBytes);
        if (entry) {
            std::string text = std::move(entry).value();
            text.erase(0, text.size() - withoutByteOrderMark(text).size());
            return text;
        }
        app.log().warn("question archive {} not used: {}; using the built-in table", archive.string(),
                       entry.error());
    }
    if (auto builtin = app.content().read(builtinRelativePath))
        return stripByteOrderMark(*builtin);
    app.log().error("question table {} cannot be read; no questions", builtinRelativePath);
    return {};
}

} // namespace lumbrik
