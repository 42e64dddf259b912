// Fuzzes the service's request handling with raw bytes: they are parsed as an HTTP/1.1 request the
// way a session does (header and body limits), and a parsed request goes to the leaderboard (an
// in-memory SQLite store, no rate limit) and to the content host on a small temporary root. Nothing
// may crash, and the answers must keep their promises: an accepted post answers "ok#score#time#rank"
// with a rank within the stored rows, a list has 100 lines at most of four tab-separated fields, and
// the content host never serves the file that lies outside its root (reached by a symlink or by
// dot-dot), which has a size no file inside has.
#include "common/http_types.h"
#include "content/content_host.h"
#include "leaderboard/leaderboard_service.h"
#include "leaderboard/sqlite_store.h"
#include "protocol/leaderboard_protocol.h"

#include <boost/asio/buffer.hpp>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using namespace lumbrik::server;

constexpr std::size_t kOutsideSize = 4099; // no file under the root has this size

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Everything the runs share: libFuzzer calls the entry point many times in one process.
struct Harness {
    fs::path base;
    spdlog::logger log{"fuzz", std::make_shared<spdlog::sinks::null_sink_st>()};
    std::unique_ptr<LeaderboardService> leaderboard;
    Handler content;

    Harness() {
        std::string templ = (fs::temp_directory_path() / "lumbrik-request-fuzz-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            std::abort();
        base = templ;
        const fs::path root = base / "root";
        fs::create_directories(root / "sub");
        fs::create_directories(base / "outside");
        writeFile(root / "index.html", "<html><body>Lumbrik</body></html>\n");
        writeFile(root / "sub" / "index.html", "<p>sub</p>\n");
        writeFile(root / "zb01.png", std::string(300, 'p'));
        writeFile(root / "a b%.txt", "odd name\n");
        writeFile(base / "outside" / "secret.txt", std::string(kOutsideSize, 's'));
        std::error_code ec;
        fs::create_symlink(base / "outside" / "secret.txt", root / "out.txt", ec);
        fs::create_directory_symlink(base / "outside", root / "up", ec);

        LeaderboardOptions options;
        options.secret = "fuzz-secret";
        options.rateLimit = false;
        leaderboard = std::make_unique<LeaderboardService>(std::make_unique<SqliteStore>(":memory:"),
                                                           std::move(options), log);
        content = makeContentHostHandler(root.string(), log);
    }
    ~Harness() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
};

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void checkStatus(unsigned status) {
    if (status < 200 || status > 599)
        std::abort();
}

// A 2xx post answers "ok#<score>#<time>#<rank>" with 1 <= rank <= stored rows.
void checkAddScoreAnswer(const std::string& body, std::int64_t rows) {
    if (!body.starts_with("ok#"))
        std::abort();
    std::string_view rest = std::string_view(body).substr(3);
    const auto a = rest.find('#');
    const auto b = a == std::string_view::npos ? a : rest.find('#', a + 1);
    if (b == std::string_view::npos)
        std::abort();
    const std::string_view score = rest.substr(0, a), time = rest.substr(a + 1, b - a - 1),
                           rank = rest.substr(b + 1);
    if (score.size() != 1 || !isDigits(score) || time.size() != 8 || !isDigits(rank) || rank.size() > 12)
        std::abort();
    std::int64_t value = 0;
    std::from_chars(rank.data(), rank.data() + rank.size(), value);
    if (value < 1 || value > rows)
        std::abort();
}

// A 2xx list: at most 100 lines, each "<rank>. <name>\t<score>\t<time>\t<affiliation>".
void checkScoreList(const std::string& body) {
    std::size_t lines = 0;
    std::string_view rest(body);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        ++lines;
        const auto dot = line.find(". ");
        if (std::count(line.begin(), line.end(), '\t') != 3 || dot == std::string_view::npos ||
            !isDigits(line.substr(0, dot)))
            std::abort();
    }
    if (lines > 100)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The harness outlives the runs; libFuzzer offers no other place to keep it.
    static Harness harness;

    http::request_parser<http::string_body> parser;
    parser.header_limit(8 * 1024);
    parser.body_limit(16 * 1024);
    boost::beast::error_code ec;
    std::size_t used = 0;
    while (used < size && !parser.is_done()) {
        const std::size_t n = parser.put(boost::asio::buffer(data + used, size - used), ec);
        if (ec)
            return 0;
        if (n == 0)
            break;
        used += n;
    }
    if (!parser.is_done())
        return 0;
    const Request req = parser.release();
    const ClientInfo client{"203.0.113.7"};

    const Response answer = harness.leaderboard->handle(req, client);
    if (const auto* text = std::get_if<StringResponse>(&answer)) {
        checkStatus(text->result_int());
        const std::string_view target(req.target().data(), req.target().size());
        const std::string_view path = target.substr(0, target.find('?'));
        const bool ok = text->result_int() / 100 == 2;
        if (ok && path == lumbrik::leaderboard::kAddScorePath)
            checkAddScoreAnswer(text->body(), harness.leaderboard->store().size());
        else if (ok && path == lumbrik::leaderboard::kScoreListPath)
            checkScoreList(text->body());
        else if (!ok && std::count(text->body().begin(), text->body().end(), '\n') > 1)
            std::abort(); // a refusal is one line
    }

    Response served = harness.content(req, client);
    if (auto* file = std::get_if<FileResponse>(&served)) {
        checkStatus(file->result_int());
        if (file->body().size() == kOutsideSize)
            std::abort(); // the file outside the root was served
    } else {
        checkStatus(std::get<StringResponse>(served).result_int());
    }
    return 0;
}
