#pragma once
// Binder: the one place where a controller names its scene-bound fields and its public handlers.
// A controller's bind() is run in two modes: Load fills the fields from the scene file (object
// paths resolved with require(), components looked up on those objects, plain values converted
// from JSON) and records the handlers; Dump writes the current field values out as JSON for the
// driver's `state` command. Every problem is collected as a message naming the field; the scene
// builder turns them into one load error naming the file and the object.

#include "platform/ui.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace lumbrik {

using Handler = std::function<void(const std::string& arg)>;

// Which member of Object holds each component type, for component fields.
template <class T> struct ComponentSlot;
template <class T, std::unique_ptr<T> Object::*Member> struct ComponentSlotOf {
    static T* get(Object& o) { return (o.*Member).get(); }
};
template <> struct ComponentSlot<Text> : ComponentSlotOf<Text, &Object::text> {
    static constexpr const char* name = "Text";
};
template <> struct ComponentSlot<Image> : ComponentSlotOf<Image, &Object::image> {
    static constexpr const char* name = "Image";
};
template <> struct ComponentSlot<RawImage> : ComponentSlotOf<RawImage, &Object::rawImage> {
    static constexpr const char* name = "RawImage";
};
template <> struct ComponentSlot<Button> : ComponentSlotOf<Button, &Object::button> {
    static constexpr const char* name = "Button";
};
template <> struct ComponentSlot<InputField> : ComponentSlotOf<InputField, &Object::inputField> {
    static constexpr const char* name = "InputField";
};
template <> struct ComponentSlot<ScrollRect> : ComponentSlotOf<ScrollRect, &Object::scrollRect> {
    static constexpr const char* name = "ScrollRect";
};
template <> struct ComponentSlot<CanvasGroup> : ComponentSlotOf<CanvasGroup, &Object::canvasGroup> {
    static constexpr const char* name = "CanvasGroup";
};
template <> struct ComponentSlot<Animator> : ComponentSlotOf<Animator, &Object::animator> {
    static constexpr const char* name = "Animator";
};

template <class T>
concept ComponentType = requires(Object& o) {
    ComponentSlot<T>::get(o);
};

class Binder {
  public:
    enum class Need { Required, Optional };

    // Load mode: `fields` are the controller's entries in the scene file, `root` is where object
    // paths start (the scene root).
    Binder(const nlohmann::json& fields, Object& root, std::map<std::string, Handler>& handlers);
    // Dump mode: fills `out`; component references are written as the path of their object under `root`.
    Binder(nlohmann::json& out, Object& root);

    bool loading() const { return m_in != nullptr; }
    // Where object paths start: the root of the scene being bound.
    Object& root() const { return *m_root; }

    void field(std::string_view name, Object*& member, Need need = Need::Required);
    void field(std::string_view name, std::vector<Object*>& member, Need need = Need::Optional);

    template <ComponentType T> void field(std::string_view name, T*& member, Need need = Need::Required) {
        if (!loading()) {
            Object* owner = findOwner(member);
            (*m_out)[std::string(name)] = owner ? nlohmann::json(owner->path()) : nlohmann::json();
            return;
        }
        Object* o = nullptr;
        field(name, o, need);
        if (!o)
            return;
        member = ComponentSlot<T>::get(*o);
        if (!member)
            fail(name, "object '" + o->path() + "' has no " + ComponentSlot<T>::name + " component");
    }

    // Plain values: numbers, strings, booleans, and any type nlohmann can convert (records, arrays).
    template <class T>
    requires(!std::is_pointer_v<T>) void field(std::string_view name, T& member) {
        if (!loading()) {
            (*m_out)[std::string(name)] = member;
            return;
        }
        auto it = m_in->find(std::string(name));
        if (it == m_in->end())
            return; // keeps the controller's default
        m_used.insert(std::string(name));
        try {
            if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                if (!it->is_number())
                    throw std::invalid_argument("expected a number, got " + it->dump());
            } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
                if (!it->is_number_integer())
                    throw std::invalid_argument("expected an integer, got " + it->dump());
                // Out-of-range values would wrap silently; refuse them.
                const bool fits = it->is_number_unsigned()
                                      ? it->template get<std::uint64_t>() <=
                                            static_cast<std::uint64_t>(std::numeric_limits<T>::max())
                                      : it->template get<std::int64_t>() >=
                                                static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                                            it->template get<std::int64_t>() <=
                                                static_cast<std::int64_t>(std::numeric_limits<T>::max());
                if (!fits)
                    throw std::invalid_argument("integer out of range: " + it->dump());
            }
            member = it->template get<T>();
        } catch (const std::exception& e) {
            fail(name, e.what());
        }
    }

    void handler(std::string_view name, std::function<void()> fn);
    void handler(std::string_view name, Handler fn);

    // Load mode: messages about bad fields, and fields the file sets that the controller lacks.
    std::vector<std::string> finish();

    // Load mode: refuses the scene because a field's value, though well-formed, is unusable
    // (an empty question list, a picture that is not in the content).
    void reject(std::string_view field, const std::string& message) { fail(field, message); }

  private:
    void fail(std::string_view field, const std::string& message);
    Object* findOwner(const void* component) const;

    const nlohmann::json* m_in = nullptr;
    Object* m_root = nullptr;
    std::map<std::string, Handler>* m_handlers = nullptr;
    nlohmann::json* m_out = nullptr;
    std::set<std::string> m_used;
    std::vector<std::string> m_errors;
};

} // namespace lumbrik
