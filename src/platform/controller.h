#pragma once
// Controller: the class that runs a screen, attached to an object of a scene.
// Hooks: awake() and start() when the scene loads (awake of every controller first), update(dt)
// every frame while its object is active, onPause(bool) when the app goes to the background or
// comes back. Fields and handlers are declared once in bind(); class-wide state lives in a
// `Shared` struct per controller class that the App owns (see App::shared), never in statics.
// Routines a controller starts belong to it and end with its scene.

#include "platform/binder.h"
#include "platform/routine.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrik {

class App;

class Controller {
  public:
    virtual ~Controller();

    virtual void bind(Binder&) {}
    // Class-wide fields, listed for the driver's `state` command.
    virtual void bindShared(Binder&) {}
    virtual void awake() {}
    virtual void start() {}
    // The base update does nothing; it notes that it ran, so the frame loop knows this controller
    // needs no frames of its own (an override that calls it would be taken for one that does not).
    virtual void update(double /*dt*/) { m_plainUpdate = true; }
    virtual void onPause(bool /*paused*/) {}
    // True when update() only reacts to input (keys, pointer, typed text): with no input and nothing
    // else due, the window may then sleep. An update() that counts time keeps the default.
    virtual bool updatesOnInputOnly() const { return false; }
    // Whether the window must run frames for this controller's update() even when nothing is due.
    bool needsFrames() const { return !m_plainUpdate && !updatesOnInputOnly(); }

    App& app() const { return *m_app; }
    Object& object() const { return *m_object; }
    const std::string& typeName() const { return m_typeName; }

    RoutineId startRoutine(Routine routine);

    bool hasHandler(std::string_view name) const { return m_handlers.contains(std::string(name)); }
    // Calls a bound handler; false when the controller has none of that name.
    bool callHandler(std::string_view name, const std::string& arg = {});

    // Used by the scene builder. The controller's routines run on `routines` (the App's).
    void attach(App& app, RoutineRunner& routines, Object& object, std::string typeName);
    std::map<std::string, Handler>& handlers() { return m_handlers; }

  private:
    App* m_app = nullptr;
    RoutineRunner* m_routines = nullptr;
    Object* m_object = nullptr;
    std::string m_typeName;
    std::map<std::string, Handler> m_handlers;
    bool m_plainUpdate = false;
};

class ControllerRegistry {
  public:
    using Factory = std::function<std::unique_ptr<Controller>()>;

    template <class T> void add(std::string name) {
        m_factories[std::move(name)] = [] { return std::make_unique<T>(); };
    }
    std::unique_ptr<Controller> create(std::string_view name) const;
    bool has(std::string_view name) const { return m_factories.contains(std::string(name)); }
    std::vector<std::string> names() const;

  private:
    std::map<std::string, Factory> m_factories;
};

} // namespace lumbrik
