#include "content/pack_questions.h"

#include "protocol/files.h"
#include "protocol/leaderboard_protocol.h"
#include "protocol/question_table.h"
#include "protocol/random.h"
#include "protocol/utf8.h"
#include "protocol/zip.h"

#include <spdlog/logger.h>
#include <zip.h>

#include <filesystem>
#include <optional>
#include <random>
#include <system_error>

namespace lumbrik::server {

namespace fs = std::filesystem;

namespace {

std::string zipError(::zip* z) {
    return zip_error_strerror(zip_get_error(z));
}

// Writes `bytes` as the single entry `entryName` of a new archive at `path`.
Result<void> writeArchive(const fs::path& path, const std::string& entryName, const std::string& bytes,
                          const std::string& password) {
    int code = 0;
    ::zip* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        Failure failure{zip_error_strerror(&e)};
        zip_error_fini(&e);
        return failure;
    }
    zip_source_t* source = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    if (!source) {
        Failure failure{zipError(z)};
        zip_discard(z);
        return failure;
    }
    const zip_int64_t index = zip_file_add(z, entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        Failure failure{zipError(z)};
        zip_source_free(source);
        zip_discard(z);
        return failure;
    }
    if (zip_file_set_encryption(z, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, password.c_str()) < 0) {
        Failure failure{zipError(z)};
        zip_discard(z);
        return failure;
    }
    if (zip_close(z) < 0) {
        Failure failure{zipError(z)};
        zip_discard(z);
        return failure;
    }
    return {};
}

// The eighth ";"-separated field of a table line (the question id), or empty.
std::string_view idField(std::string_view line) {
    for (int i = 0; i < 7; ++i) {
        const auto semicolon = line.find(';');
        if (semicolon == std::string_view::npos)
            return {};
        line.remove_prefix(semicolon + 1);
    }
    line = line.substr(0, line.find(';'));
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

// The ids of a retired-questions file; nullopt (with the reason in the log) when it cannot be read
// or a line is not a question id.
std::optional<std::set<std::string, std::less<>>> readRetired(const std::string& path, spdlog::logger& log) {
    const auto text = files::readAll(path);
    if (!text) {
        log.error("pack-questions: cannot read the retired questions {}", path);
        return std::nullopt;
    }
    std::set<std::string, std::less<>> ids;
    std::string_view rest = *text;
    int lineNumber = 0;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        ++lineNumber;
        if (const auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty())
            continue;
        if (!leaderboard::questionIdValid(line)) {
            log.error("pack-questions: {} line {}: not a question id", path, lineNumber);
            return std::nullopt;
        }
        ids.emplace(line);
    }
    return ids;
}

} // namespace

std::string withoutRetired(std::string_view table, const std::set<std::string, std::less<>>& ids, int& left) {
    left = 0;
    std::string out;
    out.reserve(table.size());
    bool header = true;
    while (!table.empty()) {
        const auto end = table.find('\n');
        const std::string_view line = table.substr(0, end == std::string_view::npos ? table.size() : end + 1);
        table.remove_prefix(line.size());
        if (!header) {
            const auto id = idField(line.ends_with('\n') ? line.substr(0, line.size() - 1) : line);
            if (!id.empty() && ids.contains(id)) {
                ++left;
                continue;
            }
        }
        header = false;
        out += line;
    }
    return out;
}

int packQuestionsCommand(const std::string& table, const std::string& archive, const std::string& password,
                         spdlog::logger& log, const std::string& retired) {
    if (utf8::length(password) != kArchivePasswordLength) {
        log.error("pack-questions: the archive password must have {} characters (it has {}); "
                  "check [secrets] archive_password",
                  kArchivePasswordLength, utf8::length(password));
        return 1;
    }
    auto text = files::readAll(table);
    if (!text) {
        log.error("pack-questions: cannot read the question table {}", table);
        return 1;
    }
    if (!retired.empty()) {
        const auto ids = readRetired(retired, log);
        if (!ids)
            return 1;
        int left = 0;
        text = withoutRetired(*text, *ids, left);
        log.info("pack-questions: {} retired question(s) left out ({} listed)", left, ids->size());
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
    if (const Result<void> written =
            writeArchive(temporary, fs::path(table).filename().string(), *text, password);
        !written) {
        fs::remove(temporary, ec);
        log.error("pack-questions: cannot write {}: {}", temporary.string(), written.error());
        return 1;
    }
    // Read it back the way the game does before it replaces anything.
    const Result<std::string> check = readFirstEntry(temporary, password, text->size() + 1);
    if (!check || *check != *text) {
        fs::remove(temporary, ec);
        log.error("pack-questions: the written archive does not read back: {}",
                  check ? "content differs" : check.error());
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
