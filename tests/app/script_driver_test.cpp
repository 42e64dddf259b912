#include "app/script_driver.h"

#include "app/app.h"
#include "support/result_assert.h"
#include "support/test_app.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

namespace lumbrik {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

TEST(SplitCommandLineTest, SplitsAtBlanksAndGroupsQuotes) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"scene start", {"scene", "start"}},
        {"  wait \t 2  ", {"wait", "2"}},
        {"", {}},
        {" \t ", {}},
        {"scene start\r", {"scene", "start"}}, // a line of a CRLF file
        {R"(type Field "hello world")", {"type", "Field", "hello world"}},
        {R"(say "a \"quoted\" word")", {"say", R"(a "quoted" word)"}},
        {R"(say "two\nlines")", {"say", "two\nlines"}},
        {R"(say "back\\slash")", {"say", R"(back\slash)"}},
        {R"(type Field "")", {"type", "Field", ""}},
        {R"("" "")", {"", ""}},
        {R"(ab"cd ef"gh)", {"abcd efgh"}},
        {R"(say "  padded  ")", {"say", "  padded  "}},
        {R"(path a\nb)", {"path", R"(a\nb)"}}, // escapes only mean something inside quotes
    };
    for (const auto& tc : cases) {
        const Result<std::vector<std::string>> words = splitCommandLine(tc.line);
        ASSERT_TRUE(words.ok()) << tc.line << ": " << words.error();
        EXPECT_THAT(*words, ElementsAreArray(tc.words)) << tc.line;
    }
}

TEST(SplitCommandLineTest, RejectsAnUnterminatedQuote) {
    for (const char* line : {R"(say "hello)", R"(say "a\")", R"(")", R"(a "b" "c)"}) {
        const Result<std::vector<std::string>> words = splitCommandLine(line);
        EXPECT_FALSE(words.ok()) << line;
        EXPECT_THAT(words.error(), HasSubstr("unterminated quote")) << line;
    }
}

// A driver on a headless game of the real content, each game with its own data folder.
class ScriptDriverTest : public ::testing::Test {
  protected:
    static constexpr double kDt = 1.0 / 60.0;

    ~ScriptDriverTest() override {
        driver.reset();
        std::error_code ec;
        std::filesystem::remove_all(dataDir, ec);
    }

    Result<std::unique_ptr<App>> makeApp(const std::string& name) {
        AppOptions options;
        options.contentRoot = testing::contentRoot();
        options.dataDir = dataDir / ("game-" + name);
        options.headless = true;
        options.seed = 1234;
        options.offline = true;
        options.logName = name;
        options.logger =
            std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::null_sink_mt>());
        return App::create(options);
    }

    void start(double dt = kDt, bool canSpawn = true) {
        driver.reset(); // one game on the data folder at a time
        Result<std::unique_ptr<App>> created = makeApp("main");
        ASSERT_TRUE(testing::succeeded(created));
        std::unique_ptr<App> app = std::move(created).value();
        app->frame(dt); // the game's first frame, as the program runs it before the script
        ScriptDriver::Spawner spawner;
        if (canSpawn)
            spawner = [this](const std::string& name) { return makeApp(name); };
        driver = std::make_unique<ScriptDriver>(std::move(app), dt, spawner, out);
    }

    int runScript(const std::string& script, bool interactive = false) {
        std::istringstream in(script);
        return driver->runScript(in, interactive);
    }

    // Runs one command that must succeed.
    void ok(const std::string& line) {
        auto outcome = driver->run(line);
        ASSERT_TRUE(outcome.ok()) << line << ": " << outcome.error();
    }

    std::filesystem::path dataDir = testing::makeTempDir("lumbrik-driver");
    std::ostringstream out;
    std::unique_ptr<ScriptDriver> driver;
};

TEST_F(ScriptDriverTest, StopsAtTheFirstFailureWithItsLineNumber) {
    start();
    EXPECT_EQ(runScript("frames 1\n# the next one is no command\nfly away\nset-pref after int 1\n"), 1);
    EXPECT_EQ(out.str(), "FAIL line 3: unknown command 'fly'\n");
    EXPECT_FALSE(driver->current().prefs().hasKey("after"));
}

TEST_F(ScriptDriverTest, CountsOnlyCommandsNotCommentsOrBlankLines) {
    start();
    EXPECT_EQ(runScript("# a script\n\nframes 1\n   \n  # indented comment\r\nwait 0\n\t\n"), 0);
    EXPECT_EQ(out.str(), "ok: 2 commands\n");
}

TEST_F(ScriptDriverTest, ReportsTheLineOfAnUnterminatedQuote) {
    start();
    EXPECT_EQ(runScript("\nexpect-scene \"splash\n"), 1);
    EXPECT_EQ(out.str(), "FAIL line 2: unterminated quote\n");
}

TEST_F(ScriptDriverTest, InteractiveModeReportsEveryCommandAndCarriesOn) {
    start();
    EXPECT_EQ(runScript("set-pref k int 7\nfly\n# comment\n\nprint-pref k\nexpect-pref k 8\n", true), 1);
    EXPECT_EQ(out.str(), "ok 1\n"
                         "FAIL line 2: unknown command 'fly'\n"
                         "7\n"
                         "ok 5\n"
                         "FAIL line 6: expected 'k' = 8, got int \"7\"\n");

    out.str("");
    EXPECT_EQ(runScript("frames 1\nexpect-pref k 7\n", true), 0);
    EXPECT_EQ(out.str(), "ok 1\nok 2\n");
}

TEST_F(ScriptDriverTest, ExpectationMismatchesSayWhatWasExpectedAndWhatWasGot) {
    start();
    ok("scene start");
    ok("set-pref count int 42");
    ok("set-pref ratio float 0.25");
    ok("set-pref who string Ann");
    struct Case {
        const char* line;
        const char* expected;
        const char* got;
    };
    const Case cases[] = {
        {"expect-scene imprint", "expected scene 'imprint'", "got 'start'"},
        {"expect-text @GamePanel/Version 0.0.1", R"(expected text "0.0.1")",
         R"(got ")" LUMBRIK_VERSION R"(")"},
        {"expect-active @GamePanel/Version false", "expected 'ResponseUI/GamePanel/Version' active false",
         "got true"},
        {"expect-prop @GamePanel/Version scale 2", "expected scale of 'ResponseUI/GamePanel/Version' 2",
         "got 1"},
        {"expect-prop @GamePanel/Version text nope", "expected text of 'ResponseUI/GamePanel/Version' nope",
         R"(got ")" LUMBRIK_VERSION R"(")"},
        {"expect-prop @GamePanel/Version color #FF0000",
         "expected color of 'ResponseUI/GamePanel/Version' #FF0000", "got 0.682,0.714,0.812,1"},
        {"expect-pref count 43", "expected 'count' = 43", R"(got int "42")"},
        {"expect-pref ratio 0.5", "expected 'ratio' = 0.5", "got 0.25"},
        {"expect-pref who Bob", "expected 'who' = Bob", R"(got string "Ann")"},
        {"expect-pref missing 1", "expected key 'missing' = 1", "got no such key"},
        {"expect-no-pref count", "expected no key 'count'", "got int 42"},
        {"expect-opened /imprint", "expected the last opened address to end with '/imprint'", "got ''"},
        {"expect-shared hello", R"(expected shared text "hello")", R"(got "")"},
    };
    for (const auto& tc : cases) {
        auto outcome = driver->run(tc.line);
        EXPECT_FALSE(outcome.ok()) << tc.line;
        EXPECT_THAT(outcome.error(), HasSubstr(tc.expected)) << tc.line;
        EXPECT_THAT(outcome.error(), HasSubstr(tc.got)) << tc.line;
    }
}

TEST_F(ScriptDriverTest, WaitRunsWholeFramesCoveringTheTime) {
    struct Case {
        double dt;
        const char* seconds;
        std::uint64_t frames;
    };
    const Case cases[] = {
        {1.0 / 60.0, "1", 60}, {1.0 / 60.0, "2.5", 150}, {0.1, "0.5", 5}, {0.1, "0.51", 6},
        {0.1, "0.3", 3},       {0.25, "0.3", 2},         {0.1, "0", 0},   {0.1, "0.01", 1},
    };
    for (const auto& tc : cases) {
        start(tc.dt);
        const auto before = driver->current().clock().frameCount();
        ok(std::string("wait ") + tc.seconds);
        EXPECT_EQ(driver->current().clock().frameCount() - before, tc.frames)
            << "wait " << tc.seconds << " at dt " << tc.dt;
    }
}

TEST_F(ScriptDriverTest, WaitAndFramesStepEveryGame) {
    start(0.1);
    ok("spawn other");
    App& other = driver->current();
    ok("use main");
    App& main = driver->current();
    const auto mainBefore = main.clock().frameCount(), otherBefore = other.clock().frameCount();
    ok("wait 1");
    ok("frames 3");
    EXPECT_EQ(main.clock().frameCount() - mainBefore, 13u);
    EXPECT_EQ(other.clock().frameCount() - otherBefore, 13u);
}

TEST_F(ScriptDriverTest, FieldPathsStartAtTheObjectAControllerFieldNames) {
    start();
    ok("scene start");
    ok("expect-text @GamePanel/Version " LUMBRIK_VERSION);
    ok("expect-text @startscenemanager.GamePanel/Version " LUMBRIK_VERSION);
    ok("expect-active @MultiplayerButton false"); // the game runs offline
    ok("expect-text @username \"Welcome  \"");    // a component field names its object

    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"print @GamePanel/Nope", "no object at '@GamePanel/Nope'"},
        {"print @Nothing/Version", "has an object field 'Nothing'"},
        {"print @appstart", "has an object field 'appstart'"}, // a bool, not an object
        {"print @splashscreen.GamePanel/Version", "has an object field 'splashscreen.GamePanel'"},
    };
    for (const auto& tc : cases) {
        auto outcome = driver->run(tc.line);
        EXPECT_FALSE(outcome.ok()) << tc.line;
        EXPECT_THAT(outcome.error(), HasSubstr(tc.error)) << tc.line;
    }
}

TEST_F(ScriptDriverTest, PrefsRoundTripWithFloatsComparedToSixDigits) {
    start();
    ok("set-pref count int 42");
    ok("set-pref ratio float 0.1");
    ok("set-pref pi float 3.14159265");
    ok("set-pref big float 123456789");
    ok("set-pref name string \"Ann Lee\"");
    ok("expect-pref count 42");
    ok("expect-pref ratio 0.1");
    ok("expect-pref ratio 0.100000");
    ok("expect-pref ratio 0.1000001");
    ok("expect-pref pi 3.14159");
    ok("expect-pref pi 3.141592");
    ok("expect-pref big 123457000");
    ok("expect-pref name \"Ann Lee\"");
    EXPECT_FALSE(driver->run("expect-pref pi 3.1416").ok());
    EXPECT_FALSE(driver->run("expect-pref ratio 0.1001").ok());
    EXPECT_FALSE(driver->run("expect-pref ratio abc").ok());

    ok("print-pref pi");
    ok("print-pref big");
    ok("print-pref missing");
    EXPECT_EQ(out.str(), "3.14159\n1.23457e+08\n\n");

    // set-pref saves: the values are in the store with their types.
    auto& prefs = driver->current().prefs();
    EXPECT_EQ(prefs.getInt("count"), 42);
    EXPECT_FLOAT_EQ(prefs.getFloat("pi"), 3.14159265f);
    EXPECT_EQ(prefs.getString("name"), "Ann Lee");

    for (const char* bad : {"set-pref n int 1.5", "set-pref n int 3000000000", "set-pref n int x",
                            "set-pref n float x", "set-pref n bool 1", "set-pref n int"})
        EXPECT_FALSE(driver->run(bad).ok()) << bad;
    EXPECT_FALSE(prefs.hasKey("n"));
}

TEST_F(ScriptDriverTest, ExpectNoPref) {
    start();
    ok("expect-no-pref gone");
    ok("set-pref gone string x");
    auto outcome = driver->run("expect-no-pref gone");
    EXPECT_FALSE(outcome.ok());
    EXPECT_THAT(outcome.error(), HasSubstr("got string x"));
}

TEST_F(ScriptDriverTest, SpawnedGamesAreIndependent) {
    start();
    ok("set-pref mine int 1");
    ok("spawn other");
    ok("expect-scene splash"); // a spawned game starts as the program does
    ok("expect-no-pref mine");
    ok("set-pref theirs int 2");
    ok("use main");
    ok("expect-pref mine 1");
    ok("expect-no-pref theirs");
    ok("use other");
    ok("expect-pref theirs 2");

    EXPECT_THAT(driver->run("spawn other").error(), HasSubstr("already runs"));
    EXPECT_THAT(driver->run("use nobody").error(), HasSubstr("no game named 'nobody'"));
}

TEST_F(ScriptDriverTest, SpawnNeedsASpawner) {
    start(kDt, false);
    auto outcome = driver->run("spawn other");
    EXPECT_FALSE(outcome.ok());
    EXPECT_THAT(outcome.error(), HasSubstr("cannot start more games"));
}

TEST_F(ScriptDriverTest, BadArgumentsFailWithAMessage) {
    start();
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"wait", "usage: wait SECONDS"},
        {"wait 1 2", "usage: wait SECONDS"},
        {"wait -1", "wait needs a number of seconds >= 0"},
        {"wait soon", "wait needs a number of seconds >= 0"},
        {"frames 1.5", "frames needs a whole number >= 0"},
        {"scene nowhere", "scene 'nowhere' is not in the build"},
        {"key A sideways", "key needs down or up"},
        {"pause maybe", "pause needs true or false"},
        {"click Nothing/Here", "no object at 'Nothing/Here'"},
        {"call nohandler", "has a handler 'nohandler'"},
    };
    for (const auto& tc : cases) {
        auto outcome = driver->run(tc.line);
        EXPECT_FALSE(outcome.ok()) << tc.line;
        EXPECT_THAT(outcome.error(), HasSubstr(tc.error)) << tc.line;
    }
    EXPECT_EQ(driver->current().scenes().activeName(), "splash");
}

} // namespace
} // namespace lumbrik
