#include "app/script_driver.h"

#include <chrono>
#include <thread>

#include "app/app.h"
#include "platform/object_props.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

namespace lumbrik {

namespace {

using json = nlohmann::json;

std::optional<double> toNumber(const std::string& s) {
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<bool> toBool(const std::string& s) {
    if (s == "true")
        return true;
    if (s == "false")
        return false;
    return std::nullopt;
}

std::string formatNumber(double v) {
    std::ostringstream os;
    os.precision(6);
    os << v;
    return os.str();
}

std::string formatPref(const PrefValue& v) {
    if (auto* i = std::get_if<std::int32_t>(&v))
        return std::to_string(*i);
    if (auto* f = std::get_if<float>(&v))
        return formatNumber(static_cast<double>(*f));
    return std::get<std::string>(v);
}

const char* prefType(const PrefValue& v) {
    if (std::holds_alternative<std::int32_t>(v))
        return "int";
    if (std::holds_alternative<float>(v))
        return "float";
    return "string";
}

json dumpObject(Object& o) {
    json j;
    j["name"] = o.name();
    j["active"] = o.activeInHierarchy();
    j["x"] = o.x;
    j["y"] = o.y;
    j["scale"] = o.scale;
    j["alpha"] = drawnAlpha(o);
    if (o.image)
        j["color"] = formatColor(o.image->color);
    else if (o.text)
        j["color"] = formatColor(o.text->color);
    if (o.inputField)
        j["text"] = o.inputField->text;
    else if (o.text)
        j["text"] = o.text->text;
    json children = json::array();
    for (auto& c : o.children())
        children.push_back(dumpObject(*c));
    j["children"] = children;
    return j;
}

json controllerState(Controller& c) {
    json fields = json::object(), shared = json::object();
    Object& root = c.app().scene()->root();
    Binder own(fields, root);
    c.bind(own);
    Binder cls(shared, root);
    c.bindShared(cls);
    return json{
        {"controller", c.typeName()}, {"object", c.object().path()}, {"fields", fields}, {"shared", shared}};
}

// expect-sound NAME: NAME played since the last expect-sound (or the start); expect-sound none:
// nothing did. Either way the record starts afresh, so each check covers one stretch of play.
Result<void> expectSound(App& app, const std::vector<std::string>& w) {
    if (w.size() != 2)
        return Failure{"usage: expect-sound NAME|none"};
    const std::deque<std::string> played = app.audio().takePlayed();
    const bool none = w[1] == "none";
    const bool ok = none ? played.empty() : std::find(played.begin(), played.end(), w[1]) != played.end();
    if (ok)
        return {};
    json heard = json::array();
    for (const auto& name : played)
        heard.push_back(name);
    return Failure{std::string("expected ") + (none ? "no sound" : "sound '" + w[1] + "'") +
                   " since the last expect-sound, got " + heard.dump()};
}

} // namespace

Result<std::vector<std::string>> splitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::string current;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (quoted) {
            if (ch == '\\' && i + 1 < line.size()) {
                const char next = line[++i];
                current += next == 'n' ? '\n' : next == 't' ? '\t' : next;
            } else if (ch == '"') {
                quoted = false;
            } else {
                current += ch;
            }
        } else if (ch == '"') {
            quoted = true;
            inWord = true;
        } else if (ch == ' ' || ch == '\t' || ch == '\r') {
            if (inWord)
                words.push_back(std::move(current));
            current.clear();
            inWord = false;
        } else {
            current += ch;
            inWord = true;
        }
    }
    if (quoted)
        return Failure{"unterminated quote"};
    if (inWord)
        words.push_back(std::move(current));
    return words;
}

ScriptDriver::ScriptDriver(std::unique_ptr<App> first, double dt, Spawner spawner, std::ostream& out)
    : m_dt(dt), m_spawner(std::move(spawner)), m_out(out) {
    m_current = "main";
    m_order.push_back(m_current);
    m_apps.emplace(m_current, std::move(first));
}

ScriptDriver::~ScriptDriver() = default;

bool ScriptDriver::isCommand(const std::string& line) const {
    auto start = line.find_first_not_of(" \t\r");
    return start != std::string::npos && line[start] != '#';
}

Result<void> ScriptDriver::run(const std::string& line) {
    if (!isCommand(line))
        return {};
    const Result<Words> words = splitCommandLine(line);
    if (!words)
        return Failure{words.error()};
    if (words->empty())
        return {};
    try {
        return dispatch(*words);
    } catch (const std::exception& e) {
        return Failure{std::string("error: ") + e.what()};
    }
}

int ScriptDriver::runScript(std::istream& in, bool interactive) {
    std::string line;
    int lineNo = 0, commands = 0;
    bool anyFailed = false;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!isCommand(line))
            continue;
        ++commands;
        auto outcome = run(line);
        if (interactive) {
            if (outcome.ok())
                m_out << "ok " << lineNo << "\n";
            else
                m_out << "FAIL line " << lineNo << ": " << outcome.error() << "\n";
            m_out.flush();
            anyFailed = anyFailed || !outcome.ok();
            continue;
        }
        if (!outcome.ok()) {
            m_out << "FAIL line " << lineNo << ": " << outcome.error() << "\n";
            m_out.flush();
            return 1;
        }
    }
    if (interactive)
        return anyFailed ? 1 : 0;
    m_out << "ok: " << commands << " commands\n";
    m_out.flush();
    return 0;
}

void ScriptDriver::runFrames(long frames) {
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    for (long i = 0; i < frames; ++i) {
        bool online = false;
        for (const auto& name : m_order) {
            App& app = *m_apps.at(name);
            app.frame(m_dt);
            online = online || app.rooms().state() != RoomsState::Disconnected;
        }
        // The rooms service answers in real time: while a game is connected to it, frames are
        // paced to the clock, so that a wait gives the service that much time to answer too.
        if (online) {
            next += std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(m_dt));
            std::this_thread::sleep_until(next);
        } else {
            next = clock::now();
        }
    }
}

Result<Object*> ScriptDriver::resolvePath(const std::string& path) {
    Scene* scene = current().scene();
    if (!scene)
        return Failure{"no scene is loaded"};
    if (path.empty() || path[0] != '@') {
        Object* o = scene->find(path);
        if (!o)
            return Failure{"no object at '" + path + "' in scene '" + scene->name() + "'"};
        return o;
    }
    // @field/rest or @Controller.field/rest
    auto slash = path.find('/');
    std::string head = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? "" : path.substr(slash + 1);
    std::string type, field = head;
    if (auto dot = head.find('.'); dot != std::string::npos) {
        type = head.substr(0, dot);
        field = head.substr(dot + 1);
    }
    std::vector<std::string> bound;
    for (Controller* c : scene->controllers()) {
        if (!type.empty() && c->typeName() != type)
            continue;
        json fields = json::object();
        Binder dump(fields, scene->root());
        c->bind(dump);
        auto it = fields.find(field);
        if (it != fields.end() && it->is_string())
            bound.push_back(it->get<std::string>());
    }
    if (bound.empty())
        return Failure{"no controller of scene '" + scene->name() + "' has an object field '" + head + "'"};
    if (bound.size() > 1)
        return Failure{"several controllers have a field '" + field + "'; write @Controller." + field};
    Object* base = scene->find(bound.front());
    Object* o = base ? base->find(rest) : nullptr;
    if (!o)
        return Failure{"no object at '" + path + "'"};
    return o;
}

// Every driver command: its name, how many arguments it takes, its usage line and its handler.
// The driver checks the argument count against the table before a handler runs, so a handler may
// index its words freely.
const ScriptDriver::Command ScriptDriver::kCommands[] = {
    {"scene", 1, 1, "scene NAME", &ScriptDriver::cmdScene},
    {"wait", 1, 1, "wait SECONDS", &ScriptDriver::cmdWait},
    {"frames", 1, 1, "frames N", &ScriptDriver::cmdFrames},
    {"click", 1, 1, "click PATH", &ScriptDriver::cmdClick},
    {"call", 1, 2, "call [CONTROLLER.]HANDLER [ARG]", &ScriptDriver::cmdCall},
    {"key", 2, 2, "key NAME down|up", &ScriptDriver::cmdKey},
    {"type", 2, 2, "type PATH TEXT", &ScriptDriver::cmdType},
    {"pause", 1, 1, "pause true|false", &ScriptDriver::cmdPause},
    {"net", 1, 1, "net online|offline", &ScriptDriver::cmdNet},
    {"set-pref", 3, 3, "set-pref KEY int|float|string VALUE", &ScriptDriver::cmdSetPref},
    {"expect-scene", 1, 1, "expect-scene NAME", &ScriptDriver::cmdExpectScene},
    {"expect-text", 2, 2, "expect-text PATH TEXT", &ScriptDriver::cmdExpectText},
    {"print", 1, 1, "print PATH", &ScriptDriver::cmdPrint},
    {"expect-active", 2, 2, "expect-active PATH true|false", &ScriptDriver::cmdExpectActive},
    {"expect-prop", 3, 4, "expect-prop PATH PROP VALUE [TOL]", &ScriptDriver::cmdExpectProp},
    {"expect-pref", 2, 2, "expect-pref KEY VALUE", &ScriptDriver::cmdExpectPref},
    {"expect-no-pref", 1, 1, "expect-no-pref KEY", &ScriptDriver::cmdExpectNoPref},
    {"print-pref", 1, 1, "print-pref KEY", &ScriptDriver::cmdPrintPref},
    {"expect-opened", 1, 1, "expect-opened TEXT", &ScriptDriver::cmdExpectOpened},
    {"expect-shared", 1, 1, "expect-shared TEXT", &ScriptDriver::cmdExpectShared},
    {"expect-sound", 1, 1, "expect-sound NAME|none", &ScriptDriver::cmdExpectSound},
    {"dump", 0, 1, "dump [PATH]", &ScriptDriver::cmdDump},
    {"state", 0, 1, "state [CONTROLLER]", &ScriptDriver::cmdState},
    {"screenshot", 1, 1, "screenshot FILE.png", &ScriptDriver::cmdScreenshot},
    {"spawn", 1, 1, "spawn NAME", &ScriptDriver::cmdSpawn},
    {"use", 1, 1, "use NAME", &ScriptDriver::cmdUse},
};

Result<void> ScriptDriver::dispatch(const Words& w) {
    for (const Command& c : kCommands) {
        if (w[0] != c.name)
            continue;
        const std::size_t args = w.size() - 1;
        if (args < c.minArgs || args > c.maxArgs)
            return Failure{std::string("usage: ") + c.usage};
        return (this->*c.handler)(w);
    }
    return Failure{"unknown command '" + w[0] + "'"};
}

Result<void> ScriptDriver::cmdScene(const Words& w) {
    return current().loadAndRunFrame(w[1], m_dt);
}

Result<void> ScriptDriver::cmdWait(const Words& w) {
    auto s = toNumber(w[1]);
    if (!s || *s < 0)
        return Failure{"wait needs a number of seconds >= 0, got '" + w[1] + "'"};
    runFrames(static_cast<long>(std::ceil(*s / m_dt - 1e-9)));
    return {};
}

Result<void> ScriptDriver::cmdFrames(const Words& w) {
    auto n = toNumber(w[1]);
    if (!n || *n < 0 || std::floor(*n) != *n)
        return Failure{"frames needs a whole number >= 0, got '" + w[1] + "'"};
    runFrames(static_cast<long>(*n));
    return {};
}

Result<void> ScriptDriver::cmdClick(const Words& w) {
    const Result<Object*> o = resolvePath(w[1]);
    if (!o)
        return Failure{o.error()};
    return current().click(**o);
}

Result<void> ScriptDriver::cmdCall(const Words& w) {
    App& app = current();
    std::string type, handler = w[1];
    if (auto dot = handler.find('.'); dot != std::string::npos) {
        type = handler.substr(0, dot);
        handler = handler.substr(dot + 1);
    }
    if (!app.scene())
        return Failure{"no scene is loaded"};
    std::vector<Controller*> matches;
    for (Controller* c : app.scene()->controllers()) {
        if ((type.empty() || c->typeName() == type) && c->hasHandler(handler))
            matches.push_back(c);
    }
    if (matches.empty())
        return Failure{"no controller of scene '" + app.scene()->name() + "' has a handler '" + w[1] + "'"};
    if (matches.size() > 1)
        return Failure{"several controllers have '" + handler + "'; write CONTROLLER." + handler};
    matches.front()->callHandler(handler, w.size() > 2 ? w[2] : std::string());
    return {};
}

Result<void> ScriptDriver::cmdKey(const Words& w) {
    if (w[2] != "down" && w[2] != "up")
        return Failure{"key needs down or up, got '" + w[2] + "'"};
    current().device().setKey(w[1], w[2] == "down");
    return {};
}

Result<void> ScriptDriver::cmdType(const Words& w) {
    const Result<Object*> o = resolvePath(w[1]);
    if (!o)
        return Failure{o.error()};
    return current().typeInto(**o, w[2]);
}

Result<void> ScriptDriver::cmdPause(const Words& w) {
    auto b = toBool(w[1]);
    if (!b)
        return Failure{"pause needs true or false"};
    current().setPaused(*b);
    return {};
}

Result<void> ScriptDriver::cmdNet(const Words& w) {
    if (w[1] != "online" && w[1] != "offline")
        return Failure{"net needs online or offline"};
    current().device().setReachabilityOverride(w[1] == "online");
    return {};
}

Result<void> ScriptDriver::cmdSetPref(const Words& w) {
    auto& prefs = current().prefs();
    if (w[2] == "string") {
        prefs.setString(w[1], w[3]);
    } else {
        auto v = toNumber(w[3]);
        if (!v)
            return Failure{"set-pref needs a number for type " + w[2] + ", got '" + w[3] + "'"};
        if (w[2] == "int") {
            if (std::floor(*v) != *v || *v < INT32_MIN || *v > INT32_MAX)
                return Failure{"set-pref int needs a 32-bit whole number, got '" + w[3] + "'"};
            prefs.setInt(w[1], static_cast<std::int32_t>(*v));
        } else if (w[2] == "float") {
            prefs.setFloat(w[1], static_cast<float>(*v));
        } else {
            return Failure{"set-pref type must be int, float or string, got '" + w[2] + "'"};
        }
    }
    if (!prefs.save())
        return Failure{"the prefs could not be saved"};
    return {};
}

Result<void> ScriptDriver::cmdExpectScene(const Words& w) {
    const auto& active = current().scenes().activeName();
    if (active != w[1])
        return Failure{"expected scene '" + w[1] + "', got '" + active + "'"};
    return {};
}

Result<std::string> ScriptDriver::textAt(const std::string& path) {
    const Result<Object*> found = resolvePath(path);
    if (!found)
        return Failure{found.error()};
    const Object* o = *found;
    if (!o->text && !o->inputField)
        return Failure{"'" + o->path() + "' has no text"};
    return o->inputField ? o->inputField->text : o->text->text;
}

Result<void> ScriptDriver::cmdExpectText(const Words& w) {
    const Result<std::string> text = textAt(w[1]);
    if (!text)
        return Failure{text.error()};
    if (*text != w[2])
        return Failure{"expected text " + json(w[2]).dump() + ", got " + json(*text).dump()};
    return {};
}

Result<void> ScriptDriver::cmdPrint(const Words& w) {
    const Result<std::string> text = textAt(w[1]);
    if (!text)
        return Failure{text.error()};
    m_out << *text << "\n";
    return {};
}

Result<void> ScriptDriver::cmdExpectActive(const Words& w) {
    auto b = toBool(w[2]);
    if (!b)
        return Failure{"expect-active needs true or false"};
    const Result<Object*> found = resolvePath(w[1]);
    if (!found)
        return Failure{found.error()};
    const Object* o = *found;
    if (o->activeInHierarchy() != *b)
        return Failure{"expected '" + o->path() + "' active " + w[2] + ", got " +
                       (o->activeInHierarchy() ? "true" : "false")};
    return {};
}

Result<void> ScriptDriver::cmdExpectProp(const Words& w) {
    const Result<Object*> found = resolvePath(w[1]);
    if (!found)
        return Failure{found.error()};
    Object* o = *found;
    const std::string& prop = w[2];
    double tol = 1e-3;
    if (w.size() > 4) {
        auto t = toNumber(w[4]);
        if (!t || *t < 0)
            return Failure{"tolerance must be a number >= 0"};
        tol = *t;
    }
    auto mismatch = [&](const std::string& got) {
        return Result<void>(Failure{"expected " + prop + " of '" + o->path() + "' " + w[3] + ", got " + got});
    };
    if (prop == "text" || prop == "active") {
        std::string got;
        if (prop == "active")
            got = o->activeInHierarchy() ? "true" : "false";
        else if (o->inputField)
            got = o->inputField->text;
        else if (o->text)
            got = o->text->text;
        else
            return Failure{"'" + o->path() + "' has no text"};
        return got == w[3] ? Result<void>{} : mismatch(json(got).dump());
    }
    if (prop == "color") {
        auto want = parseColor(w[3]);
        if (!want)
            return Failure{"a colour is r,g,b,a with channels 0..1 or #RRGGBB[AA]"};
        Color got;
        if (o->image)
            got = o->image->color;
        else if (o->text)
            got = o->text->color;
        else if (o->rawImage)
            got = o->rawImage->color;
        else
            return Failure{"'" + o->path() + "' has no colour"};
        const double ctol = w.size() > 4 ? tol : 0.01;
        const bool same = std::abs(got.r - want->r) <= ctol && std::abs(got.g - want->g) <= ctol &&
                          std::abs(got.b - want->b) <= ctol && std::abs(got.a - want->a) <= ctol;
        return same ? Result<void>{} : mismatch(formatColor(got));
    }
    auto want = toNumber(w[3]);
    if (!want)
        return Failure{"expected a number for " + prop + ", got '" + w[3] + "'"};
    auto which = objectPropNamed(prop);
    if (!which)
        return Failure{"unknown property '" + prop +
                       "' (x y scale alpha fill rotation color text active scroll)"};
    auto got = readProp(*o, *which);
    if (!got)
        return Failure{"'" + o->path() +
                       (*which == ObjectProp::Fill ? "' has no image" : "' is not a scroll view")};
    return std::abs(*got - *want) <= tol ? Result<void>{} : mismatch(formatNumber(*got));
}

Result<void> ScriptDriver::cmdExpectPref(const Words& w) {
    auto v = current().prefs().get(w[1]);
    if (!v)
        return Failure{"expected key '" + w[1] + "' = " + w[2] + ", got no such key"};
    if (auto* f = std::get_if<float>(&*v)) {
        auto want = toNumber(w[2]);
        const bool same = want && formatNumber(static_cast<double>(*f)) == formatNumber(*want);
        return same ? Result<void>{}
                    : Result<void>(Failure{"expected '" + w[1] + "' = " + w[2] + ", got " + formatPref(*v)});
    }
    return formatPref(*v) == w[2] ? Result<void>{}
                                  : Result<void>(Failure{"expected '" + w[1] + "' = " + w[2] + ", got " +
                                                         prefType(*v) + " " + json(formatPref(*v)).dump()});
}

Result<void> ScriptDriver::cmdExpectNoPref(const Words& w) {
    auto v = current().prefs().get(w[1]);
    if (v)
        return Failure{"expected no key '" + w[1] + "', got " + prefType(*v) + " " + formatPref(*v)};
    return {};
}

Result<void> ScriptDriver::cmdPrintPref(const Words& w) {
    auto v = current().prefs().get(w[1]);
    m_out << (v ? formatPref(*v) : std::string()) << "\n";
    return {};
}

Result<void> ScriptDriver::cmdExpectOpened(const Words& w) {
    const auto& last = current().share().lastOpened();
    if (last.size() < w[1].size() || last.compare(last.size() - w[1].size(), w[1].size(), w[1]) != 0)
        return Failure{"expected the last opened address to end with '" + w[1] + "', got '" + last + "'"};
    return {};
}

Result<void> ScriptDriver::cmdExpectSound(const Words& w) {
    return expectSound(current(), w);
}

Result<void> ScriptDriver::cmdExpectShared(const Words& w) {
    const auto& shared = current().share().lastShared();
    if (shared != w[1])
        return Failure{"expected shared text " + json(w[1]).dump() + ", got " + json(shared).dump()};
    return {};
}

Result<void> ScriptDriver::cmdDump(const Words& w) {
    App& app = current();
    if (w.size() == 1 && !app.scene())
        return Failure{"no scene is loaded"};
    const Result<Object*> o = w.size() > 1 ? resolvePath(w[1]) : Result<Object*>(&app.scene()->root());
    if (!o)
        return Failure{o.error()};
    m_out << dumpObject(**o).dump() << "\n";
    return {};
}

Result<void> ScriptDriver::cmdState(const Words& w) {
    App& app = current();
    if (!app.scene())
        return Failure{"no scene is loaded"};
    json all = json::array();
    for (Controller* c : app.scene()->controllers()) {
        if (w.size() > 1 && c->typeName() != w[1])
            continue;
        all.push_back(controllerState(*c));
    }
    if (w.size() > 1) {
        if (all.empty())
            return Failure{"no controller '" + w[1] + "' in scene '" + app.scene()->name() + "'"};
        m_out << all.front().dump() << "\n";
    } else {
        m_out << all.dump() << "\n";
    }
    return {};
}

Result<void> ScriptDriver::cmdScreenshot(const Words& w) {
    return current().screenshot(w[1]);
}

Result<void> ScriptDriver::cmdSpawn(const Words& w) {
    if (m_apps.contains(w[1]))
        return Failure{"a game named '" + w[1] + "' already runs"};
    if (!m_spawner)
        return Failure{"this driver cannot start more games"};
    Result<std::unique_ptr<App>> other = m_spawner(w[1]);
    if (!other)
        return Failure{other.error()};
    other.value()->frame(m_dt);
    m_apps.emplace(w[1], std::move(other).value());
    m_order.push_back(w[1]);
    m_current = w[1];
    return {};
}

Result<void> ScriptDriver::cmdUse(const Words& w) {
    if (!m_apps.contains(w[1]))
        return Failure{"no game named '" + w[1] + "' (spawn it first)"};
    m_current = w[1];
    return {};
}

} // namespace lumbrik
