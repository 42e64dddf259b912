// The game against the built lumbrik-server: a solo result posted and marked on the leaderboard, a
// newer question archive fetched by the start menu and read by the next game, and a score posted
// while the server is gone, kept and sent when it is back. Each case runs its own server on
// ephemeral ports.

#include "content/pack_questions.h"
#include "online/question_report.h"
#include "online/score_outbox.h"
#include "protocol/files.h"
#include "questions/question_source.h"
#include "shell/scene_map.h"
#include "solo/report_panel.h"
#include "solo/solo_player.h"
#include "solo/tfGameManager.h"
#include "support/local_http_server.h"

#include "support/result_assert.h"
#include "support/server_process.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lumbrik {
namespace {

using testing::ServerProcess;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::SoloApp;
using testing::SoloPlayer;

constexpr const char* kSecret = "e2e-s3cret";
constexpr const char* kPassword = "E2eArchive1234";
constexpr const char* kArchiveDir = "fileadmin/Editors_English/18_vedaraviriv";
constexpr const char* kList = "ResponseUI/_Highscore/Scroll View/Content";
constexpr const char* kSpinner = "ResponseUI/_Highscore/_loading";
constexpr const char* kPlayer = "Lumbrik Ada";

// A temporary folder with the server's settings, storage and content root, and the server running
// the leaderboard and content roles on it; `serverSection` adds lines to the [server] section.
class E2eTest : public ::testing::Test {
  protected:
    void TearDown() override {
        server.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // With `samePorts`, the server listens where the last one did (a restarted service).
    void startServer(const std::string& serverSection = "", bool samePorts = false) {
        fs::create_directories(contentRoot / kArchiveDir);
        const auto config = dir / "lumbrik.toml";
        std::ofstream(config) << "[server]\n"
                              << serverSection << "\n[secrets]\nleaderboard_secret = \"" << kSecret
                              << "\"\narchive_password = \"" << kPassword << "\"\n";
        server = std::make_unique<ServerProcess>(
            std::vector<std::string>{
                LUMBRIK_SERVER_BINARY, "--config", config.string(), "--leaderboard-listen",
                "127.0.0.1:" + (samePorts ? ports["leaderboard"] : "0"), "--content-listen",
                "127.0.0.1:" + (samePorts ? ports["content"] : "0"), "--content-root", contentRoot.string(),
                "--db", "sqlite:" + (dir / "lb.sqlite").string()},
            dir / "server.log");
        for (int i = 0; i < 2; ++i) {
            const std::string line = server->readLine(10s);
            const auto space = line.rfind(' ');
            ASSERT_TRUE(line.starts_with("listening ") && space != std::string::npos)
                << "got \"" << line << "\"; log: " << files::readAll(dir / "server.log").value_or("");
            ports[line.substr(10, space - 10)] = line.substr(line.rfind(':') + 1);
        }
        ASSERT_TRUE(ports.contains("leaderboard") && ports.contains("content"));
    }
    std::string host(const std::string& role, const std::string& scheme = "http") {
        return scheme + "://127.0.0.1:" + ports[role];
    }

    // A game whose hosts are this server's.
    std::unique_ptr<SoloApp> makeGame(const std::string& scheme = "http", const std::string& caFile = "") {
        auto game = std::make_unique<SoloApp>([&](AppOptions& o) {
            o.settings.hosts.leaderboard = host("leaderboard", scheme);
            o.settings.hosts.content = host("content", scheme);
            o.settings.hosts.web = host("content", scheme);
            o.settings.hosts.caFile = caFile;
            o.settings.secrets.leaderboardSecret = kSecret;
            o.settings.secrets.archivePassword = kPassword;
        });
        game->app().device().setReachabilityOverride(true);
        return game;
    }

    // Packs a table of ten questions whose texts start with `mark` into `archive`.
    void packTable(const std::string& mark, const fs::path& archive) {
        std::string table = "question;correct;wrong1;wrong2;wrong3;level;category\n";
        for (int i = 1; i <= 10; ++i)
            table += mark + " question " + std::to_string(i) + "?;right;wrong a;wrong b;wrong c;" +
                     std::to_string((i - 1) % 9 + 1) + ";\n";
        const auto tableFile = dir / (mark + ".csv");
        ASSERT_TRUE(files::writeAtomic(tableFile, table).ok());
        spdlog::logger quiet("pack", std::make_shared<spdlog::sinks::null_sink_mt>());
        ASSERT_EQ(server::packQuestionsCommand(tableFile.string(), archive.string(), kPassword, quiet), 0);
    }

    fs::path dir = testing::makeTempDir("lumbrik-e2e");
    fs::path contentRoot = dir / "host";
    std::unique_ptr<ServerProcess> server;
    std::map<std::string, std::string> ports;
};

// Runs frames for `seconds` of game time, waiting briefly on the network between frames.
void frames(App& app, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    int left = static_cast<int>(seconds / testing::TestApp::kDt);
    testing::pumpUntil(
        app, [&] { return --left <= 0 || std::chrono::steady_clock::now() - start > 10s; }, 10s);
}

// Plays a short solo game (two right, then wrong until the lives are gone), opens the form, enters
// the player's name and submits it.
void playAndSubmit(SoloPlayer& play) {
    play.load("mcq rivaz");
    for (int asked = 0; asked < 9 && play.quiz().end == 0.f; ++asked) {
        if (asked < 2)
            play.answerRight();
        else
            play.answerWrong();
        if (play.leben() <= 0) {
            play.pressNext();
            break;
        }
        play.next();
    }
    play.step(0.45);
    ASSERT_EQ(play.quiz().end, 1.f) << "the game did not end";
    play.click("gameover/btnToHighscore");
    play.step(0.45);
    play.type("enterName/NameBox/Name", kPlayer);
    play.click("enterName/Submit");
}

// The shown rows under the list, in order.
std::vector<Object*> shownRows(App& app) {
    std::vector<Object*> out;
    if (Object* list = app.scene()->find(kList))
        for (const auto& c : list->children())
            if (c->activeSelf())
                out.push_back(c.get());
    return out;
}

// Submits a game and checks that the leaderboard lists it, marked, with a share row under it.
void expectPostedAndMarked(App& app) {
    SoloPlayer play{app};
    playAndSubmit(play);
    ASSERT_TRUE(testing::pumpUntil(
        app, [&] { return app.scenes().activeName() == scene::highscores; }, 10s))
        << "still in " << app.scenes().activeName();
    ASSERT_TRUE(testing::pumpUntil(
        app,
        [&] {
            Object* spinner = app.scene()->find(kSpinner);
            return spinner && !spinner->activeSelf() && !shownRows(app).empty();
        },
        10s))
        << "no list arrived";
    frames(app, 0.7);

    const auto rows = shownRows(app);
    Object* own = nullptr;
    bool shareRow = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]->name() == "_EntryShareButton") {
            shareRow = true;
            continue;
        }
        Object* name = rows[i]->find("txName");
        if (name && name->text && name->text->text.ends_with(kPlayer))
            own = rows[i];
    }
    ASSERT_NE(own, nullptr) << "the own entry is not listed";
    ASSERT_TRUE(own->image);
    EXPECT_EQ(testing::rgba(own->image->color), testing::rgba(Color{1, 1, 1, 0.35f}));
    EXPECT_TRUE(shareRow);
}

TEST_F(E2eTest, ASoloGameIsPostedAndMarkedOnTheLeaderboard) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    auto game = makeGame();
    expectPostedAndMarked(game->app());
}

TEST_F(E2eTest, ANewerArchiveReplacesTheCachedCopyAndIsReadByTheNextGame) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    auto game = makeGame();
    App& app = game->app();
    const fs::path copy = questionArchivePath(app);
    ASSERT_NO_FATAL_FAILURE(packTable("Cached", copy));
    const fs::path served = contentRoot / kArchiveDir / kQuestionArchiveName;
    ASSERT_NO_FATAL_FAILURE(packTable("Served Lumbrik", served));
    const auto servedBytes = files::readAll(served);
    ASSERT_TRUE(servedBytes);
    ASSERT_NE(files::size(copy), files::size(served)) << "the two archives must differ in size";

    SoloPlayer play{app};
    play.load(scene::start);
    ASSERT_TRUE(testing::pumpUntil(
        app, [&] { return files::size(copy) == files::size(served); }, 10s))
        << "the copy was not replaced";
    EXPECT_EQ(files::readAll(copy), servedBytes);

    play.leben() = 0;
    play.load("mcq rivaz");
    EXPECT_TRUE(play.question().mcq.starts_with("Served Lumbrik question")) << play.question().mcq;
}

TEST_F(E2eTest, WithTheServerStoppedTheScoreIsKeptAndSentWhenItReturns) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    auto game = makeGame();
    App& app = game->app();
    const fs::path copy = questionArchivePath(app);
    ASSERT_NO_FATAL_FAILURE(packTable("Cached", copy));
    const auto cached = files::readAll(copy);
    ASSERT_EQ(server->terminate(10s), 0);

    SoloPlayer play{app};
    play.load(scene::start);
    frames(app, 3.0);
    EXPECT_EQ(app.scenes().activeName(), scene::start);
    EXPECT_EQ(files::readAll(copy), cached);

    playAndSubmit(play);
    ASSERT_TRUE(testing::pumpUntil(
        app, [&] { return app.scenes().activeName() == scene::highscores; }, 10s))
        << "still in " << app.scenes().activeName();
    Object* spinner = app.scene()->find(kSpinner);
    ASSERT_NE(spinner, nullptr);
    // No endless spinner: the screen says the list cannot be reached and that the score is kept.
    ASSERT_TRUE(testing::pumpUntil(
        app, [&] { return !spinner->activeSelf(); }, 15s));
    EXPECT_TRUE(shownRows(app).empty());
    EXPECT_EQ(app.scene()->find("ResponseUI/_Highscore/_status")->text->text, "Can't reach the leaderboard");
    EXPECT_TRUE(app.scene()->find("ResponseUI/_Highscore/_pending")->activeSelf());
    EXPECT_EQ(ScoreOutbox::of(app).pending(), 1u);
    EXPECT_FALSE(app.prefs().hasKey("Rank"));

    // The service comes back where it was: Retry sends the kept entry once and lists it, marked.
    ASSERT_NO_FATAL_FAILURE(startServer("", true));
    ASSERT_TRUE(testing::succeeded(app.click(*app.scene()->find("ResponseUI/_Highscore/btnRetry"))));
    ASSERT_TRUE(testing::pumpUntil(
        app, [&] { return !spinner->activeSelf() && !shownRows(app).empty(); }, 15s))
        << "no list after Retry";
    EXPECT_EQ(ScoreOutbox::of(app).pending(), 0u);
    EXPECT_EQ(app.prefs().getString("Rank"), "1");
    EXPECT_FALSE(app.scene()->find("ResponseUI/_Highscore/_status")->activeSelf());
    EXPECT_FALSE(app.scene()->find("ResponseUI/_Highscore/_pending")->activeSelf());
    const auto rows = shownRows(app);
    ASSERT_EQ(rows.size(), 2u); // the entry and its share row: sent exactly once
    EXPECT_TRUE(rows[0]->find("txName")->text->text.ends_with(kPlayer));
}

// A CA and a server certificate for 127.0.0.1 signed by it, made with the openssl command line.
bool makeCertificates(const fs::path& dir) {
    const std::string d = dir.string();
    const std::string script =
        "cd '" + d +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=E2eTestCA -keyout ca.key -out "
        "ca.pem"
        " && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr"
        " && printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > ext.cnf"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
        " -extfile ext.cnf -out server.pem";
    return std::system(("(" + script + ") >'" + d + "/openssl.log' 2>&1").c_str()) == 0;
}

TEST_F(E2eTest, AGameOverHttpsIsPostedAndMarked) {
    const fs::path certs = dir / "certs";
    fs::create_directories(certs);
    ASSERT_TRUE(makeCertificates(certs)) << files::readAll(certs / "openssl.log").value_or("");
    ASSERT_NO_FATAL_FAILURE(startServer("tls_cert = \"" + (certs / "server.pem").string() +
                                        "\"\ntls_key = \"" + (certs / "server.key").string() + "\"\n"));
    auto game = makeGame("https", (certs / "ca.pem").string());
    expectPostedAndMarked(game->app());
}

// Runs `lumbrik-server ARGS` on this case's database and answers its standard output.
std::string serverCommand(const fs::path& dir, const std::string& args) {
    const std::string command =
        std::string(LUMBRIK_SERVER_BINARY) + " --config '" + (dir / "lumbrik.toml").string() +
        "' --db 'sqlite:" + (dir / "lb.sqlite").string() + "' " + args + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

TEST_F(E2eTest, AReportFromTheGameIsStoredAndListedByTheOperator) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    auto game = makeGame();
    App& app = game->app();
    // One after the other, so that the list's order is known.
    for (const auto& [question, reason] : {std::pair{"q12", "typo"}, std::pair{"tf480", "wrong-answer"}}) {
        EXPECT_EQ(report::send(app, question, reason), report::Outcome::Sent);
        ASSERT_TRUE(testing::pumpUntil(
            app, [&] { return app.http().activeCount() == 0; }, 10s));
    }

    // Nothing is sent without a network, and a question without an id cannot be reported.
    app.device().setReachabilityOverride(false);
    EXPECT_EQ(report::send(app, "q13", "typo"), report::Outcome::Offline);
    app.device().setReachabilityOverride(true);
    EXPECT_EQ(report::send(app, "", "typo"), report::Outcome::NoQuestion);
    EXPECT_EQ(report::send(app, "q13", "spam"), report::Outcome::NoQuestion);
    EXPECT_EQ(app.http().activeCount(), 0u);
    SoloApp offline([&](AppOptions& o) {
        o.offline = true;
        o.settings.hosts.leaderboard = host("leaderboard");
        o.settings.secrets.leaderboardSecret = kSecret;
    });
    EXPECT_EQ(report::send(offline.app(), "q14", "typo"), report::Outcome::Offline);

    // A post the service refuses (here: another secret) is logged.
    std::ostringstream logText;
    SoloApp stranger([&](AppOptions& o) {
        o.settings.hosts.leaderboard = host("leaderboard");
        o.settings.secrets.leaderboardSecret = "not-the-secret";
        o.logger = std::make_shared<spdlog::logger>(
            "stranger", std::make_shared<spdlog::sinks::ostream_sink_st>(logText));
    });
    stranger.app().device().setReachabilityOverride(true);
    EXPECT_EQ(report::send(stranger.app(), "q15", "unclear"), report::Outcome::Sent);
    ASSERT_TRUE(testing::pumpUntil(
        stranger.app(), [&] { return stranger.app().http().activeCount() == 0; }, 10s));
    EXPECT_NE(logText.str().find("report of question q15 refused: HTTP 403"), std::string::npos)
        << logText.str();

    const std::string listed = serverCommand(dir, "reports list");
    std::istringstream lines(listed);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        rows.push_back(fields);
    }
    ASSERT_EQ(rows.size(), 2u) << listed;
    EXPECT_EQ((std::vector<std::string>{rows[0][0], rows[0][1], rows[0][2], rows[0][4]}),
              (std::vector<std::string>{"1", "q12", "typo", "open"}));
    EXPECT_EQ((std::vector<std::string>{rows[1][0], rows[1][1], rows[1][2], rows[1][4]}),
              (std::vector<std::string>{"2", "tf480", "wrong-answer", "open"}));
    EXPECT_EQ(serverCommand(dir, "reports resolve 1"), "report 1 resolved\n");
    const std::string open = serverCommand(dir, "reports list --open");
    EXPECT_TRUE(open.starts_with("2\ttf480\t")) << open;
    EXPECT_EQ(std::count(open.begin(), open.end(), '\n'), 1);
}

// A player taps Report on a statement's reveal and picks a reason: the panel says the report is
// sent, the button says it was, and the operator's list has it under the statement's id.
TEST_F(E2eTest, AReportTappedOnARevealIsListedUnderTheQuestionsId) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    auto game = makeGame();
    App& app = game->app();
    SoloPlayer play{app};
    play.load("tf gk");
    play.step(0.5);
    auto* quiz = play.controller<tfGameManager>();
    ASSERT_TRUE(quiz && quiz->currentQuestion);
    const std::string id = quiz->currentQuestion->id;
    ASSERT_FALSE(id.empty());
    const std::string asked = play.text("Progress");
    play.click("TrueButton");
    play.frames(1);
    play.click("ReportButton");
    play.click("ReportPanel/Box/Choices/wrong-answer");
    ASSERT_TRUE(testing::pumpUntil(
        app, [&] { return play.text("ReportPanel/Box/Notice") != ReportPanel::kSending; }, 10s));
    EXPECT_EQ(play.text("ReportPanel/Box/Notice"), report::notice(report::Outcome::Sent));
    EXPECT_EQ(play.text("ReportButton"), ReportPanel::kReported);
    EXPECT_FALSE(play.panel("ReportButton").button->interactable);
    play.step(ReportPanel::kNoticeSeconds + 1.2);
    EXPECT_NE(play.text("Progress"), asked) << "the game goes on";

    const std::string listed = serverCommand(dir, "reports list");
    EXPECT_TRUE(listed.starts_with("1\t" + id + "\twrong-answer\t")) << listed;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 1) << listed;
}

} // namespace
} // namespace lumbrik
