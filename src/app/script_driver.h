#pragma once
// The headless script driver: runs driver commands (one a line) against one or more Apps and
// checks what they show. Tests and outside tools depend on its commands and its output, so both
// are a public interface (README "Driving the game"). Each command either succeeds, possibly
// printing lines of output, or fails with a message; a file stops at its first failure
// ("FAIL line N: ..."), an interactive session (`--script -`) reports each command with one
// status line ("ok N" or "FAIL line N: ...") and carries on.

#include "protocol/result.h"

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumbrik {

class App;
class Object;

// Splits a command line at blanks; "double quotes" group, with \n, \" and \\ inside them.
// Fails for an unterminated quote.
Result<std::vector<std::string>> splitCommandLine(const std::string& line);

class ScriptDriver {
  public:
    using Spawner = std::function<Result<std::unique_ptr<App>>(const std::string& name)>;

    ScriptDriver(std::unique_ptr<App> first, double dt, Spawner spawner, std::ostream& out);
    ~ScriptDriver();

    // Runs one command line (blank lines and # comments do nothing and count as no command).
    Result<void> run(const std::string& line);
    bool isCommand(const std::string& line) const;

    // Runs a whole script. Interactive: status line after each command, failures do not stop.
    // Returns the process exit code.
    int runScript(std::istream& in, bool interactive);

    App& current() { return *m_apps.at(m_current); }

  private:
    using Words = std::vector<std::string>;
    struct Command {
        const char* name;
        std::size_t minArgs, maxArgs;
        const char* usage;
        Result<void> (ScriptDriver::*handler)(const Words&);
    };
    static const Command kCommands[];

    Result<void> dispatch(const Words& w);
    // One handler per command of `kCommands`; each gets the words with the count already checked.
    Result<void> cmdScene(const Words& w);
    Result<void> cmdWait(const Words& w);
    Result<void> cmdFrames(const Words& w);
    Result<void> cmdClick(const Words& w);
    Result<void> cmdCall(const Words& w);
    Result<void> cmdKey(const Words& w);
    Result<void> cmdType(const Words& w);
    Result<void> cmdPause(const Words& w);
    Result<void> cmdNet(const Words& w);
    Result<void> cmdSetPref(const Words& w);
    Result<void> cmdExpectScene(const Words& w);
    Result<void> cmdExpectText(const Words& w);
    Result<void> cmdPrint(const Words& w);
    Result<void> cmdExpectActive(const Words& w);
    Result<void> cmdExpectProp(const Words& w);
    Result<void> cmdExpectPref(const Words& w);
    Result<void> cmdExpectNoPref(const Words& w);
    Result<void> cmdPrintPref(const Words& w);
    Result<void> cmdExpectOpened(const Words& w);
    Result<void> cmdExpectShared(const Words& w);
    Result<void> cmdExpectSound(const Words& w);
    Result<void> cmdDump(const Words& w);
    Result<void> cmdState(const Words& w);
    Result<void> cmdScreenshot(const Words& w);
    Result<void> cmdSpawn(const Words& w);
    Result<void> cmdUse(const Words& w);

    // The text shown at `path` (an input field's, else a label's), or a failure naming why not.
    Result<std::string> textAt(const std::string& path);
    // The object at a driver PATH (never null), or why there is none.
    Result<Object*> resolvePath(const std::string& path);
    void runFrames(long frames);

    std::map<std::string, std::unique_ptr<App>> m_apps;
    std::vector<std::string> m_order; // spawn order, the order `wait` steps them in
    std::string m_current;
    double m_dt;
    Spawner m_spawner;
    std::ostream& m_out;
};

} // namespace lumbrik
