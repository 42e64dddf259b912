#include "platform/controller.h"

namespace lumbrik {

Controller::~Controller() {
    if (m_routines)
        m_routines->stopOwner(this);
}

RoutineId Controller::startRoutine(Routine routine) {
    return m_routines->start(std::move(routine), this);
}

bool Controller::callHandler(std::string_view name, const std::string& arg) {
    auto it = m_handlers.find(std::string(name));
    if (it == m_handlers.end())
        return false;
    // Copy: the handler may load a scene or rebind, and must not run from a map entry that changes.
    auto fn = it->second;
    fn(arg);
    return true;
}

void Controller::attach(App& app, RoutineRunner& routines, Object& object, std::string typeName) {
    m_app = &app;
    m_routines = &routines;
    m_object = &object;
    m_typeName = std::move(typeName);
}

std::unique_ptr<Controller> ControllerRegistry::create(std::string_view name) const {
    auto it = m_factories.find(std::string(name));
    return it == m_factories.end() ? nullptr : it->second();
}

std::vector<std::string> ControllerRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& [name, f] : m_factories)
        out.push_back(name);
    return out;
}

} // namespace lumbrik
