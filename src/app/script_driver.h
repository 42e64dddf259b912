#pragma once
// The headless script driver: runs driver commands (one a line) against one or more Apps and
// checks what they show. Tests and outside tools depend on its commands and its output, so both
// are a public interface (README "Driving the game"). Each command either succeeds, possibly
// printing lines of output, or fails with a message; a file stops at its first failure
// ("FAIL line N: ..."), an interactive session (`--script -`) reports each command with one
// status line ("ok N" or "FAIL line N: ...") and carries on.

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
// Returns false and sets `error` for an unterminated quote.
bool splitCommandLine(const std::string& line, std::vector<std::string>& words, std::string& error);

class ScriptDriver {
  public:
    using Spawner = std::function<std::unique_ptr<App>(const std::string& name, std::string& error)>;

    ScriptDriver(std::unique_ptr<App> first, double dt, Spawner spawner, std::ostream& out);
    ~ScriptDriver();

    struct Outcome {
        bool ok = true;
        std::string error;
    };
    // Runs one command line (blank lines and # comments do nothing and count as no command).
    Outcome run(const std::string& line);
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
        Outcome (ScriptDriver::*handler)(const Words&);
    };
    static const Command kCommands[];

    Outcome dispatch(const Words& w);
    // One handler per command of `kCommands`; each gets the words with the count already checked.
    Outcome cmdScene(const Words& w);
    Outcome cmdWait(const Words& w);
    Outcome cmdFrames(const Words& w);
    Outcome cmdClick(const Words& w);
    Outcome cmdCall(const Words& w);
    Outcome cmdKey(const Words& w);
    Outcome cmdType(const Words& w);
    Outcome cmdPause(const Words& w);
    Outcome cmdNet(const Words& w);
    Outcome cmdSetPref(const Words& w);
    Outcome cmdExpectScene(const Words& w);
    Outcome cmdExpectText(const Words& w);
    Outcome cmdPrint(const Words& w);
    Outcome cmdExpectActive(const Words& w);
    Outcome cmdExpectProp(const Words& w);
    Outcome cmdExpectPref(const Words& w);
    Outcome cmdExpectNoPref(const Words& w);
    Outcome cmdPrintPref(const Words& w);
    Outcome cmdExpectOpened(const Words& w);
    Outcome cmdExpectShared(const Words& w);
    Outcome cmdExpectSound(const Words& w);
    Outcome cmdDump(const Words& w);
    Outcome cmdState(const Words& w);
    Outcome cmdScreenshot(const Words& w);
    Outcome cmdSpawn(const Words& w);
    Outcome cmdUse(const Words& w);

    // The text shown at `path` (an input field's, else a label's), or a failure naming why not.
    Outcome textAt(const std::string& path, std::string& text);
    Object* resolvePath(const std::string& path, std::string& error);
    void runFrames(long frames);

    std::map<std::string, std::unique_ptr<App>> m_apps;
    std::vector<std::string> m_order; // spawn order, the order `wait` steps them in
    std::string m_current;
    double m_dt;
    Spawner m_spawner;
    std::ostream& m_out;
};

} // namespace lumbrik
