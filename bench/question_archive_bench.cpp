// Cost of reading the downloaded question archive: a 100,000-question table, the first entry of an
// AES-256 password-protected archive. Side by side in each iteration:
//   (a) libzip alone: open, set the password, open the first entry, read it all into memory;
//   (b) the game's path: readFirstEntry (size-capped) and readQuestionTable into a QuestionList.
// Target: (b) <= 1.5 x (a). Counters: a_ms and b_ms (medians per iteration) and ratio = b_ms / a_ms.
// BM_QuestionTableParse times readQuestionTable alone on the same text, for comparison.
#include "protocol/question_table.h"
#include "protocol/zip.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>
#include <zip.h>

#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

namespace {

namespace fs = std::filesystem;

constexpr int kQuestions = 100'000;
constexpr const char* kPassword = "Lumbrik-pass14";
constexpr std::size_t kCap = std::size_t{64} * 1024 * 1024;

// A table as an editor would write it: CRLF lines, question texts of 3 to 24 words (one in ten
// wrapped in quotes with a quoted word inside), short answers, levels 1 to 10, nine categories.
std::string makeTable() {
    static constexpr const char* kWords[] = {
        "which", "city",   "is",     "the",      "capital", "of",    "largest", "river",   "in",     "who",
        "wrote", "novel",  "famous", "first",    "year",    "did",   "team",    "win",     "world",  "cup",
        "how",   "many",   "legs",   "does",     "spider",  "have",  "planet",  "closest", "to",     "sun",
        "what",  "colour", "flag",   "mountain", "highest", "ocean", "deepest", "element", "symbol", "film"};
    static constexpr const char* kCategories[] = {"Geography", "History",   "Sports",  "Movies", "Nature",
                                                  "Games",     "Lifestyle", "General", "Science"};
    std::mt19937 rng(2024);
    auto word = [&] { return std::string(kWords[rng() % std::size(kWords)]); };
    std::string table = "question;correct;wrong1;wrong2;wrong3;level;category\r\n";
    table.reserve(std::size_t{kQuestions} * 120);
    for (int i = 0; i < kQuestions; ++i) {
        std::string q;
        const int words = 3 + static_cast<int>(rng() % 22);
        const bool quoted = rng() % 10 == 0;
        for (int w = 0; w < words; ++w) {
            if (w)
                q += ' ';
            q += quoted && w == 1 ? "\"\"" + word() + "\"\"" : word();
        }
        q += '?';
        table += quoted ? "\"" + q + "\"" : q;
        for (int a = 0; a < 4; ++a) {
            table += ';';
            table += word();
            if (rng() % 3 == 0)
                table += " " + word();
        }
        table +=
            ';' + std::to_string(1 + rng() % 10) + ';' + kCategories[rng() % std::size(kCategories)] + "\r\n";
    }
    return table;
}

bool writeArchive(const fs::path& path, const std::string& table) {
    int code = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za)
        return false;
    const zip_int64_t i =
        zip_file_add(za, "questions.csv", zip_source_buffer(za, table.data(), table.size(), 0), 0);
    if (i < 0 || zip_file_set_encryption(za, static_cast<zip_uint64_t>(i), ZIP_EM_AES_256, kPassword) != 0) {
        zip_discard(za);
        return false;
    }
    return zip_close(za) == 0;
}

// (a): what libzip alone needs to hand over the first entry.
std::string libzipOnly(const fs::path& path) {
    std::string out;
    int code = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!za)
        return out;
    zip_set_default_password(za, kPassword);
    zip_stat_t st;
    zip_stat_index(za, 0, 0, &st);
    if (zip_file_t* f = zip_fopen_index(za, 0, 0)) {
        out.resize(st.size);
        const zip_int64_t n = zip_fread(f, out.data(), out.size());
        out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        zip_fclose(f);
    }
    zip_discard(za);
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Fixture {
    Fixture() {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("lumbrik-archive-bench-" + std::to_string(rd()));
        fs::create_directories(dir);
        archive = dir / "VedaravIrivQuestions.zip";
        ok = writeArchive(archive, table);
    }
    ~Fixture() { fs::remove_all(dir); }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    std::string table = makeTable();
    fs::path dir, archive;
    bool ok = false;
    spdlog::logger log{"archive-bench", std::make_shared<spdlog::sinks::null_sink_st>()};
};

void BM_QuestionArchive(benchmark::State& state) {
    Fixture fx;
    if (!fx.ok) {
        state.SkipWithError("cannot write the archive");
        return;
    }
    lumbrik::Random random(1);
    std::vector<double> a, b;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::string bytes = libzipOnly(fx.archive);
        benchmark::DoNotOptimize(bytes.data());
        const auto t1 = Clock::now();
        const lumbrik::Result<std::string> entry = lumbrik::readFirstEntry(fx.archive, kPassword, kCap);
        lumbrik::QuestionList questions;
        if (entry)
            questions = lumbrik::readQuestionTable(*entry, random, fx.log);
        benchmark::DoNotOptimize(questions.data());
        const auto t2 = Clock::now();
        if (bytes != fx.table || questions.size() != kQuestions) {
            state.SkipWithError("the archive did not read back");
            break;
        }
        a.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        b.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    state.counters["a_ms"] = median(a);
    state.counters["b_ms"] = median(b);
    state.counters["ratio"] = median(a) > 0 ? median(b) / median(a) : 0;
    state.counters["table_MB"] = static_cast<double>(fx.table.size()) / 1e6;
}
BENCHMARK(BM_QuestionArchive)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_QuestionTableParse(benchmark::State& state) {
    Fixture fx;
    lumbrik::Random random(1);
    for (auto _ : state) {
        lumbrik::QuestionList questions = lumbrik::readQuestionTable(fx.table, random, fx.log);
        benchmark::DoNotOptimize(questions.data());
    }
    state.SetItemsProcessed(state.iterations() * kQuestions);
}
BENCHMARK(BM_QuestionTableParse)->Unit(benchmark::kMillisecond);

} // namespace
