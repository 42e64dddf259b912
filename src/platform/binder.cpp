#include "platform/binder.h"

namespace lumbrik {

Binder::Binder(const nlohmann::json& fields, Object& root, std::map<std::string, Handler>& handlers)
    : m_in(&fields), m_root(&root), m_handlers(&handlers) {}

Binder::Binder(nlohmann::json& out, Object& root) : m_root(&root), m_out(&out) {
    if (!m_out->is_object())
        *m_out = nlohmann::json::object();
}

void Binder::field(std::string_view name, Object*& member, Need need) {
    if (!loading()) {
        (*m_out)[std::string(name)] = member ? nlohmann::json(member->path()) : nlohmann::json();
        return;
    }
    auto it = m_in->find(std::string(name));
    if (it == m_in->end() || it->is_null()) {
        if (it != m_in->end())
            m_used.insert(std::string(name));
        if (need == Need::Required)
            fail(name, "is not set (an object path is required)");
        return;
    }
    m_used.insert(std::string(name));
    if (!it->is_string()) {
        fail(name, "expected an object path, got " + it->dump());
        return;
    }
    auto path = it->get<std::string>();
    member = m_root->find(path);
    if (!member)
        fail(name, "no object at path '" + path + "'");
}

void Binder::field(std::string_view name, std::vector<Object*>& member, Need need) {
    if (!loading()) {
        auto list = nlohmann::json::array();
        for (auto* o : member)
            list.push_back(o ? nlohmann::json(o->path()) : nlohmann::json());
        (*m_out)[std::string(name)] = list;
        return;
    }
    auto it = m_in->find(std::string(name));
    if (it == m_in->end()) {
        if (need == Need::Required)
            fail(name, "is not set (a list of object paths is required)");
        return;
    }
    m_used.insert(std::string(name));
    if (!it->is_array()) {
        fail(name, "expected a list of object paths, got " + it->dump());
        return;
    }
    member.clear();
    for (const auto& entry : *it) {
        if (!entry.is_string()) {
            fail(name, "expected an object path, got " + entry.dump());
            continue;
        }
        auto* o = m_root->find(entry.get<std::string>());
        if (!o)
            fail(name, "no object at path '" + entry.get<std::string>() + "'");
        member.push_back(o);
    }
}

void Binder::handler(std::string_view name, std::function<void()> fn) {
    handler(name, Handler([fn = std::move(fn)](const std::string&) { fn(); }));
}

void Binder::handler(std::string_view name, Handler fn) {
    if (m_handlers)
        (*m_handlers)[std::string(name)] = std::move(fn);
}

std::vector<std::string> Binder::finish() {
    if (loading()) {
        for (const auto& [key, value] : m_in->items()) {
            if (!m_used.contains(key))
                m_errors.push_back("field '" + key + "': the controller has no such field");
        }
    }
    return std::move(m_errors);
}

void Binder::fail(std::string_view field, const std::string& message) {
    m_errors.push_back("field '" + std::string(field) + "': " + message);
}

Object* Binder::findOwner(const void* component) const {
    if (!component)
        return nullptr;
    Object* owner = nullptr;
    m_root->visit([&](Object& o) {
        const void* parts[] = {o.text.get(),       o.image.get(),      o.rawImage.get(),    o.button.get(),
                               o.inputField.get(), o.scrollRect.get(), o.canvasGroup.get(), o.animator.get()};
        for (const void* p : parts) {
            if (p == component)
                owner = &o;
        }
    });
    return owner;
}

} // namespace lumbrik
