#include "content/pack_questions.h"

#include "platform/device.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "platform/zip.h"
#include "questions/question_table.h"

#include <spdlog/logger.h>
#include <zip.h>

#include <filesystem>
#include <random>
#include <system_error>

namespace lumbrik::server {

namespace fs = std::filesystem;

namespace {

std::string zipError(::zip* z) {
    return zip_error_strerror(zip_get_error(z));
}

// Writes `bytes` as the single entry `entryName` of a new archive at `path`.
bool writeArchive(const fs::path& path, const std::string& entryName, const std::string& bytes,
                  const std::string& password, std::string& error) {
    int code = 0;
    ::zip* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        error = zip_error_strerror(&e);
        zip_error_fini(&e);
        return false;
    }
    zip_source_t* source = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    if (!source) {
        error = zipError(z);
        zip_discard(z);
        return false;
    }
    const zip_int64_t index = zip_file_add(z, entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        error = zipError(z);
        zip_source_free(source);
        zip_discard(z);
        return false;
    }
    if (zip_file_set_encryption(z, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, password.c_str()) < 0) {
        error = zipError(z);
        zip_discard(z);
        return false;
    }
    if (zip_close(z) < 0) {
        error = zipError(z);
        zip_discard(z);
        return false;
    }
    return true;
}

} // namespace

int packQuestionsCommand(const std::string& table, const std::string& archive, const std::string& password,
                         spdlog::logger& log) {
    if (utf8::length(password) != kArchivePasswordLength) {
        log.error("pack-questions: the archive password must have {} characters (it has {}); "
                  "check [secrets] archive_password",
                  kArchivePasswordLength, utf8::length(password));
        return 1;
    }
    const auto text = files::readAll(table);
    if (!text) {
        log.error("pack-questions: cannot read the question table {}", table);
        return 1;
    }
    Random random(1);
    const QuestionList questions = readQuestionTable(withoutByteOrderMark(*text), random, log);
    if (questions.empty()) {
        log.error("pack-questions: {} holds no question the game can read; no archive written", table);
        return 1;
    }

    const fs::path target(archive);
    std::error_code ec;
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    std::random_device rd;
    const fs::path temporary = target.string() + ".tmp-" + std::to_string(rd());
    std::string error;
    if (!writeArchive(temporary, fs::path(table).filename().string(), *text, password, error)) {
        fs::remove(temporary, ec);
        log.error("pack-questions: cannot write {}: {}", temporary.string(), error);
        return 1;
    }
    // Read it back the way the game does before it replaces anything.
    const ZipEntryResult check = readFirstEntry(temporary, password, text->size() + 1);
    if (!check.bytes || *check.bytes != *text) {
        fs::remove(temporary, ec);
        log.error("pack-questions: the written archive does not read back: {}",
                  check.bytes ? "content differs" : check.error);
        return 1;
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        fs::remove(temporary, ec);
        log.error("pack-questions: cannot move the archive to {}: {}", archive, ec.message());
        return 1;
    }
    log.info("pack-questions: wrote {} ({} questions, {} bytes)", archive, questions.size(),
             files::size(target).value_or(0));
    return 0;
}

} // namespace lumbrik::server
