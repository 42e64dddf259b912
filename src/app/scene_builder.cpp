#include "app/scene_builder.h"

#include "app/app.h"
#include "platform/ease.h"

#include <cstdlib>
#include <set>
#include <spdlog/spdlog.h>

namespace lumbrik {

namespace {

using json = nlohmann::json;

struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One click or value-changed action waiting for the controllers to exist.
struct PendingAction {
    Object* object;
    std::string where; // "button.onClick[0]"
    json desc;
    bool valueChanged;
};

class Builder {
  public:
    Builder(App& app, std::string fileLabel) : m_app(app), m_file(std::move(fileLabel)) {}

    std::unique_ptr<Scene> build(const std::string& name, int index, const json& doc) {
        auto scene = std::make_unique<Scene>(name, index);
        if (!doc.is_object())
            throw LoadError(m_file + ": the scene must be a JSON object");
        for (const auto& [key, value] : doc.items()) {
            if (key != "objects" && key != "styles" && key != "name" && key != "comment")
                throw LoadError(m_file + ": unknown top-level key '" + key + "'");
        }
        if (doc.contains("name") && doc["name"] != name)
            throw LoadError(m_file + ": the file names itself '" + doc["name"].dump() + "', not '" + name +
                            "'");
        m_styles = m_app.styles();
        if (doc.contains("styles")) {
            if (!doc["styles"].is_object())
                throw LoadError(m_file + ": 'styles' must be an object of named styles");
            for (const auto& [k, v] : doc["styles"].items())
                m_styles[k] = v;
        }
        if (!doc.contains("objects") || !doc["objects"].is_array())
            throw LoadError(m_file + ": 'objects' must be a list of objects");
        for (const auto& o : doc["objects"])
            buildObject(scene->root(), o);

        bindControllers(*scene);
        wireActions(*scene);
        return scene;
    }

  private:
    [[noreturn]] void fail(const Object& o, const std::string& what) const {
        throw LoadError(m_file + ": object '" + o.path() + "': " + what);
    }

    // The object's keys with its styles merged under them, except "children": the whole subtree
    // is never copied (a copy at every level made a load quadratic in the depth). Only called for
    // an object that names a style.
    json applyStyles(const json& desc, const std::string& where) const {
        std::vector<std::string> names;
        if (desc["style"].is_string())
            names.push_back(desc["style"].get<std::string>());
        else if (desc["style"].is_array()) {
            for (const auto& s : desc["style"]) {
                if (!s.is_string())
                    throw LoadError(m_file + ": object '" + where + "': 'style' must name styles");
                names.push_back(s.get<std::string>());
            }
        } else {
            throw LoadError(m_file + ": object '" + where + "': 'style' must be a name or a list of names");
        }
        json merged = json::object();
        for (const auto& n : names) {
            auto it = m_styles.find(n);
            if (it == m_styles.end())
                throw LoadError(m_file + ": object '" + where + "': unknown style '" + n + "'");
            merged.merge_patch(*it);
        }
        json own = json::object();
        for (const auto& [key, value] : desc.items()) {
            if (key != "style" && key != "children")
                own[key] = value;
        }
        merged.merge_patch(own);
        return merged;
    }

    // The children of an object as the merge of its styles and its own keys would have them: its
    // own (after a style, null means none), else a style's (styles hold none, as docs/scenes.md
    // says). `desc` is what applyStyles gave for a styled object, else the object's own keys.
    static const json* childrenOf(const json& rawDesc, const json& desc, bool styled) {
        if (const auto own = rawDesc.find("children"); own != rawDesc.end())
            return styled && own->is_null() ? nullptr : &*own;
        if (!styled)
            return nullptr;
        const auto fromStyle = desc.find("children");
        return fromStyle == desc.end() ? nullptr : &*fromStyle;
    }

    Color color(const Object& o, const json& v, const char* field) const {
        if (!v.is_string())
            fail(o, std::string("field '") + field + "': a colour must be a palette name or \"#RRGGBB[AA]\"");
        auto c = m_app.color(v.get<std::string>());
        if (!c)
            fail(o, std::string("field '") + field + "': unknown colour '" + v.get<std::string>() + "'");
        return *c;
    }

    template <class T>
    T get(const Object& o, const json& section, const char* component, const char* key, T def) const {
        auto it = section.find(key);
        if (it == section.end())
            return def;
        try {
            if constexpr (std::is_same_v<T, float>) {
                if (!it->is_number())
                    throw std::invalid_argument("expected a number");
            } else if constexpr (std::is_same_v<T, bool>) {
                if (!it->is_boolean())
                    throw std::invalid_argument("expected true or false");
            } else if constexpr (std::is_same_v<T, std::string>) {
                if (!it->is_string())
                    throw std::invalid_argument("expected a string");
            } else if constexpr (std::is_integral_v<T>) {
                if (!it->is_number_integer())
                    throw std::invalid_argument("expected a whole number");
                if (it->is_number_unsigned() ? it->template get<std::uint64_t>() > 1'000'000'000u
                                             : std::llabs(it->template get<std::int64_t>()) > 1'000'000'000)
                    throw std::invalid_argument("number out of range");
            }
            return it->get<T>();
        } catch (const std::exception& e) {
            fail(o,
                 std::string("field '") + component + "." + key + "': " + e.what() + ", got " + it->dump());
        }
    }

    void checkKeys(const Object& o, const json& section, const char* component,
                   std::initializer_list<const char*> allowed) const {
        if (!section.is_object())
            fail(o, std::string("'") + component + "' must be an object");
        for (const auto& [k, v] : section.items()) {
            bool known = false;
            for (const char* a : allowed)
                known = known || k == a;
            if (!known)
                fail(o, std::string("field '") + component + "." + k + "': no such field");
        }
    }

    void buildObject(Object& parent, const json& rawDesc) {
        if (!rawDesc.is_object() || !rawDesc.contains("name") || !rawDesc["name"].is_string())
            throw LoadError(m_file + ": under '" + (parent.path().empty() ? "scene root" : parent.path()) +
                            "': every object needs a \"name\" string");
        const std::string name = rawDesc["name"].get<std::string>();
        if (name.empty() || name.find('/') != std::string::npos)
            throw LoadError(m_file + ": under '" + parent.path() + "': object name '" + name +
                            "' must be non-empty and contain no '/'");
        const std::string where = parent.path().empty() ? name : parent.path() + "/" + name;
        if (parent.child(name))
            throw LoadError(m_file + ": object '" + where + "': a sibling is also named '" + name +
                            "', so no path could reach this one");
        const bool styled = rawDesc.contains("style");
        json merged;
        if (styled)
            merged = applyStyles(rawDesc, where);
        const json& desc = styled ? merged : rawDesc;
        Object& o = parent.addChild(std::make_unique<Object>(name));

        static constexpr const char* kKeys[] = {
            "name",        "style",    "active",      "rect",     "scale",      "rotation",
            "text",        "image",    "rawImage",    "button",   "inputField", "scrollRect",
            "canvasGroup", "animator", "controllers", "children", "comment",    "clip"};
        for (const auto& item : desc.items()) {
            const std::string k = item.key();
            if (std::find_if(std::begin(kKeys), std::end(kKeys), [&](const char* a) { return k == a; }) ==
                std::end(kKeys))
                fail(o, "unknown key '" + k + "'");
        }
        o.setActive(get<bool>(o, desc, "object", "active", true));
        o.scale = get<float>(o, desc, "object", "scale", 1.f);
        o.rotation = get<float>(o, desc, "object", "rotation", 0.f);
        o.clipChildren = get<bool>(o, desc, "object", "clip", false);
        if (desc.contains("rect"))
            readRect(o, desc["rect"]);
        if (desc.contains("text"))
            readText(o, desc["text"]);
        if (desc.contains("image"))
            readImage(o, desc["image"]);
        if (desc.contains("rawImage")) {
            const auto& s = desc["rawImage"];
            checkKeys(o, s, "rawImage", {"color", "texture", "preserveAspect"});
            o.rawImage = std::make_unique<RawImage>();
            if (s.contains("color"))
                o.rawImage->color = color(o, s["color"], "rawImage.color");
            o.rawImage->texture = get<std::string>(o, s, "rawImage", "texture", "");
            o.rawImage->preserveAspect = get<bool>(o, s, "rawImage", "preserveAspect", false);
        }
        if (desc.contains("button")) {
            const auto& s = desc["button"];
            checkKeys(o, s, "button", {"interactable", "onClick"});
            o.button = std::make_unique<Button>();
            o.button->interactable = get<bool>(o, s, "button", "interactable", true);
            queueActions(o, s, "onClick", "button.onClick", false);
        }
        if (desc.contains("inputField")) {
            const auto& s = desc["inputField"];
            checkKeys(o, s, "inputField", {"text", "placeholder", "characterLimit", "onValueChanged"});
            o.inputField = std::make_unique<InputField>();
            o.inputField->text = get<std::string>(o, s, "inputField", "text", "");
            o.inputField->placeholder = get<std::string>(o, s, "inputField", "placeholder", "");
            const int limit = get<int>(o, s, "inputField", "characterLimit", 0);
            if (limit < 0)
                fail(o, "field 'inputField.characterLimit': must not be negative");
            o.inputField->characterLimit = static_cast<std::size_t>(limit);
            if (!o.text)
                o.text = std::make_unique<Text>();
            queueActions(o, s, "onValueChanged", "inputField.onValueChanged", true);
        }
        if (desc.contains("scrollRect")) {
            const auto& s = desc["scrollRect"];
            checkKeys(o, s, "scrollRect", {"vertical", "content"});
            o.scrollRect = std::make_unique<ScrollRect>();
            o.scrollRect->vertical = get<float>(o, s, "scrollRect", "vertical", 1.f);
            o.scrollRect->content = get<std::string>(o, s, "scrollRect", "content", "Content");
        }
        if (desc.contains("canvasGroup")) {
            const auto& s = desc["canvasGroup"];
            checkKeys(o, s, "canvasGroup", {"alpha", "interactable", "blocksRaycasts"});
            o.canvasGroup = std::make_unique<CanvasGroup>();
            o.canvasGroup->alpha = get<float>(o, s, "canvasGroup", "alpha", 1.f);
            o.canvasGroup->interactable = get<bool>(o, s, "canvasGroup", "interactable", true);
            o.canvasGroup->blocksRaycasts = get<bool>(o, s, "canvasGroup", "blocksRaycasts", true);
        }
        if (desc.contains("controllers"))
            readControllers(o, desc["controllers"]);
        if (const json* children = childrenOf(rawDesc, desc, styled)) {
            if (!children->is_array())
                fail(o, "'children' must be a list");
            for (const auto& c : *children)
                buildObject(o, c);
        }
        // After the children: animation tracks may name them.
        if (desc.contains("animator"))
            readAnimator(o, desc["animator"]);
        if (o.scrollRect && !o.child(o.scrollRect->content))
            fail(o, "field 'scrollRect.content': no child named '" + o.scrollRect->content + "'");
    }

    void readRect(Object& o, const json& s) {
        checkKeys(o, s, "rect", {"anchor", "x", "y", "w", "h", "stretch"});
        if (s.contains("anchor")) {
            const auto& a = s["anchor"];
            if (a.is_array() && a.size() == 2 && a[0].is_number() && a[1].is_number()) {
                o.rect.anchorX = a[0].get<float>();
                o.rect.anchorY = a[1].get<float>();
            } else if (a.is_string()) {
                static const std::map<std::string, std::pair<float, float>> named = {
                    {"center", {0.5f, 0.5f}}, {"top", {0.5f, 0.f}},       {"bottom", {0.5f, 1.f}},
                    {"left", {0.f, 0.5f}},    {"right", {1.f, 0.5f}},     {"topLeft", {0.f, 0.f}},
                    {"topRight", {1.f, 0.f}}, {"bottomLeft", {0.f, 1.f}}, {"bottomRight", {1.f, 1.f}}};
                auto it = named.find(a.get<std::string>());
                if (it == named.end())
                    fail(o, "field 'rect.anchor': unknown anchor " + a.dump());
                o.rect.anchorX = it->second.first;
                o.rect.anchorY = it->second.second;
            } else {
                fail(o, "field 'rect.anchor': a name (\"top\", \"center\", ...) or [x, y] in 0..1");
            }
        }
        o.x = get<float>(o, s, "rect", "x", 0.f);
        o.y = get<float>(o, s, "rect", "y", 0.f);
        o.rect.w = get<float>(o, s, "rect", "w", 0.f);
        o.rect.h = get<float>(o, s, "rect", "h", 0.f);
        const auto stretch = get<std::string>(o, s, "rect", "stretch", "none");
        if (stretch != "none" && stretch != "both" && stretch != "width" && stretch != "height")
            fail(o, "field 'rect.stretch': one of none, both, width, height");
        o.rect.stretchW = stretch == "both" || stretch == "width";
        o.rect.stretchH = stretch == "both" || stretch == "height";
    }

    void readText(Object& o, const json& s) {
        checkKeys(o, s, "text", {"text", "size", "color", "align", "valign", "bold", "wrap"});
        o.text = std::make_unique<Text>();
        o.text->text = get<std::string>(o, s, "text", "text", "");
        o.text->size = get<float>(o, s, "text", "size", 24.f);
        if (o.text->size <= 0.f || o.text->size > 400.f)
            fail(o, "field 'text.size': must be between 0 and 400");
        if (s.contains("color"))
            o.text->color = color(o, s["color"], "text.color");
        const auto align = get<std::string>(o, s, "text", "align", "center");
        if (align == "left")
            o.text->align = TextAlign::Left;
        else if (align == "right")
            o.text->align = TextAlign::Right;
        else if (align != "center")
            fail(o, "field 'text.align': one of left, center, right");
        const auto valign = get<std::string>(o, s, "text", "valign", "middle");
        if (valign == "top")
            o.text->valign = VerticalAlign::Top;
        else if (valign == "bottom")
            o.text->valign = VerticalAlign::Bottom;
        else if (valign != "middle")
            fail(o, "field 'text.valign': one of top, middle, bottom");
        o.text->bold = get<bool>(o, s, "text", "bold", false);
        o.text->wrap = get<bool>(o, s, "text", "wrap", true);
    }

    void readImage(Object& o, const json& s) {
        checkKeys(o, s, "image",
                  {"color", "sprite", "fill", "fillMethod", "radius", "outline", "raycastTarget",
                   "fillClockwise", "preserveAspect"});
        o.image = std::make_unique<Image>();
        if (s.contains("color"))
            o.image->color = color(o, s["color"], "image.color");
        o.image->sprite = get<std::string>(o, s, "image", "sprite", "");
        if (!o.image->sprite.empty() && m_app.content().resolve(o.image->sprite).empty())
            fail(o, "field 'image.sprite': '" + o.image->sprite + "' is not a content path");
        o.image->fill = get<float>(o, s, "image", "fill", 1.f);
        const auto method = get<std::string>(o, s, "image", "fillMethod", "none");
        static const std::map<std::string, FillMethod> methods = {{"none", FillMethod::None},
                                                                  {"horizontal", FillMethod::Horizontal},
                                                                  {"vertical", FillMethod::Vertical},
                                                                  {"radial", FillMethod::Radial}};
        auto it = methods.find(method);
        if (it == methods.end())
            fail(o, "field 'image.fillMethod': one of none, horizontal, vertical, radial");
        o.image->fillMethod = it->second;
        o.image->radius = get<float>(o, s, "image", "radius", 0.f);
        o.image->outline = get<float>(o, s, "image", "outline", 0.f);
        o.image->raycastTarget = get<bool>(o, s, "image", "raycastTarget", true);
        o.image->preserveAspect = get<bool>(o, s, "image", "preserveAspect", false);
        o.image->fillClockwise = get<bool>(o, s, "image", "fillClockwise", true);
    }

    void readAnimator(Object& o, const json& s) {
        checkKeys(o, s, "animator", {"animations", "triggers", "play"});
        o.animator = std::make_unique<Animator>();
        if (s.contains("animations")) {
            if (!s["animations"].is_object())
                fail(o, "field 'animator.animations': an object of named animations");
            for (const auto& [animName, a] : s["animations"].items()) {
                const std::string field = "animator.animations." + animName;
                if (!a.is_object())
                    fail(o, "field '" + field + "': must be an object");
                Animation anim;
                for (const auto& [k, v] : a.items()) {
                    if (k != "duration" && k != "loop" && k != "tracks")
                        fail(o, "field '" + field + "." + k + "': no such field");
                }
                anim.duration = get<float>(o, a, field.c_str(), "duration", 0.f);
                anim.loop = get<bool>(o, a, field.c_str(), "loop", false);
                if (!a.contains("tracks") || !a["tracks"].is_array())
                    fail(o, "field '" + field + ".tracks': a list of tracks is required");
                static const std::set<std::string> props = {"x", "y", "scale", "alpha", "rotation", "fill"};
                for (const auto& t : a["tracks"]) {
                    if (!t.is_object())
                        fail(o, "field '" + field + ".tracks': every track is an object");
                    Animation::Track track;
                    const std::string trackField = field + ".tracks";
                    track.path = get<std::string>(o, t, trackField.c_str(), "path", "");
                    track.property = get<std::string>(o, t, trackField.c_str(), "property", "");
                    if (!props.contains(track.property))
                        fail(o, "field '" + field +
                                    ".tracks': property must be one of x y scale alpha rotation fill");
                    if (!o.find(track.path))
                        fail(o, "field '" + field + ".tracks': no object at path '" + track.path + "'");
                    if (!t.contains("keys") || !t["keys"].is_array() || t["keys"].empty())
                        fail(o,
                             "field '" + field + ".tracks': keys must be a non-empty list of [time, value]");
                    for (const auto& key : t["keys"]) {
                        if (!key.is_array() || key.size() != 2 || !key[0].is_number() || !key[1].is_number())
                            fail(o, "field '" + field + ".tracks': every key is [time, value]");
                        track.keys.emplace_back(key[0].get<float>(), key[1].get<float>());
                    }
                    std::stable_sort(track.keys.begin(), track.keys.end(),
                                     [](const auto& l, const auto& r) { return l.first < r.first; });
                    anim.duration = std::max(anim.duration, track.keys.back().first);
                    anim.tracks.push_back(std::move(track));
                }
                o.animator->animations[animName] = std::move(anim);
            }
        }
        if (s.contains("triggers")) {
            if (!s["triggers"].is_object())
                fail(o, "field 'animator.triggers': an object of trigger -> animation");
            for (const auto& [trigger, anim] : s["triggers"].items()) {
                if (!anim.is_string() || !o.animator->animations.contains(anim.get<std::string>()))
                    fail(o, "field 'animator.triggers." + trigger + "': names no animation of this animator");
                o.animator->triggers[trigger] = anim.get<std::string>();
            }
        }
        if (s.contains("play")) {
            if (!s["play"].is_string() || !o.animator->animations.contains(s["play"].get<std::string>()))
                fail(o, "field 'animator.play': names no animation of this animator");
            o.animator->playing = s["play"].get<std::string>();
        }
    }

    void readControllers(Object& o, const json& list) {
        if (!list.is_array())
            fail(o, "'controllers' must be a list");
        for (const auto& c : list) {
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
                fail(o, "every controller needs a \"type\" string");
            for (const auto& [k, v] : c.items()) {
                if (k != "type" && k != "fields")
                    fail(o, "controller " + c["type"].dump() + ": unknown key '" + k + "'");
            }
            const auto type = c["type"].get<std::string>();
            auto controller = m_app.registry().create(type);
            if (!controller)
                fail(o, "unknown controller '" + type + "'");
            controller->attach(m_app, m_app.routines(), o, type);
            json& fields = m_fields[controller.get()];
            fields = c.value("fields", json::object());
            if (!fields.is_object())
                fail(o, "controller '" + type + "': 'fields' must be an object");
            for (auto& [name, value] : fields.items()) {
                if (value.is_object() && value.contains("fromContent"))
                    value = includeContent(o, type + "." + name, value);
            }
            o.controllers().push_back(std::move(controller));
        }
    }

    // A field value {"fromContent": "text/x.json", "pointer": "/key"} is the JSON at that pointer
    // of a content file, so long question lists live in one content file, not in every scene.
    json includeContent(Object& o, const std::string& where, const json& ref) {
        for (const auto& [k, v] : ref.items()) {
            if ((k != "fromContent" && k != "pointer") || !v.is_string())
                fail(o, "field '" + where +
                            "': \"fromContent\" takes a content path and an optional \"pointer\"");
        }
        const auto file = ref["fromContent"].get<std::string>();
        auto cached = m_included.find(file);
        if (cached == m_included.end()) {
            auto text = m_app.content().read(file);
            if (!text)
                fail(o, "field '" + where + "': content file '" + file + "' cannot be read");
            json parsed = json::parse(*text, nullptr, false, true);
            if (parsed.is_discarded())
                fail(o, "field '" + where + "': content file '" + file + "' is not valid JSON");
            cached = m_included.emplace(file, std::move(parsed)).first;
        }
        const std::string pointer = ref.value("pointer", "");
        try {
            return cached->second.at(json::json_pointer(pointer));
        } catch (const json::exception&) {
            fail(o, "field '" + where + "': '" + file + "' has nothing at '" + pointer + "'");
        }
        return {};
    }

    void queueActions(Object& o, const json& section, const char* key, const std::string& where,
                      bool valueChanged) {
        if (!section.contains(key))
            return;
        const auto& list = section[key];
        if (!list.is_array())
            fail(o, "field '" + where + "': a list of actions");
        for (std::size_t i = 0; i < list.size(); ++i)
            m_actions.push_back({&o, where + "[" + std::to_string(i) + "]", list[i], valueChanged});
    }

    void bindControllers(Scene& scene) {
        for (Controller* c : scene.controllers()) {
            Binder binder(m_fields[c], scene.root(), c->handlers());
            c->bind(binder);
            auto problems = binder.finish();
            if (!problems.empty())
                fail(c->object(), "controller '" + c->typeName() + "', " + problems.front());
        }
    }

    void wireActions(Scene& scene) {
        const auto controllers = scene.controllers();
        for (const auto& action : m_actions) {
            Object& o = *action.object;
            const json& a = action.desc;
            if (!a.is_object())
                fail(o, "field '" + action.where + "': an action is an object");
            int verbs = 0;
            for (const auto& item : a.items()) {
                const std::string k = item.key();
                const bool verb = k == "call" || k == "load" || k == "show" || k == "hide";
                verbs += verb;
                if (!verb && !((k == "controller" || k == "arg") && a.contains("call")))
                    fail(o, "field '" + action.where + "." + k + "': no such field");
            }
            if (verbs != 1)
                fail(o, "field '" + action.where +
                            "': an action has exactly one of \"call\", \"load\", \"show\", \"hide\"");
            if (a.contains("controller") && !a["controller"].is_string())
                fail(o, "field '" + action.where + ".controller': a controller type name");
            std::function<void(const std::string&)> fn;
            if (a.contains("call")) {
                if (!a["call"].is_string())
                    fail(o, "field '" + action.where + ".call': a handler name");
                const auto handler = a["call"].get<std::string>();
                const std::string type = a.value("controller", "");
                std::vector<Controller*> matches;
                for (Controller* c : controllers) {
                    if ((type.empty() || c->typeName() == type) && c->hasHandler(handler))
                        matches.push_back(c);
                }
                if (matches.empty())
                    fail(o, "field '" + action.where + "': no controller of the scene has a handler '" +
                                handler + "'");
                if (matches.size() > 1)
                    fail(o, "field '" + action.where + "': several controllers have '" + handler +
                                "'; name one with \"controller\"");
                std::optional<std::string> arg;
                if (a.contains("arg")) {
                    const auto& v = a["arg"];
                    arg = v.is_string() ? v.get<std::string>() : v.dump();
                }
                Controller* target = matches.front();
                // A value-changed action without a fixed argument passes the field's text.
                fn = [target, handler, arg](const std::string& value) {
                    target->callHandler(handler, arg ? *arg : value);
                };
            } else if (a.contains("load")) {
                if (!a["load"].is_string() || !m_app.scenes().has(a["load"].get<std::string>()))
                    fail(o, "field '" + action.where + ".load': names no scene of the build");
                App* app = &m_app;
                const auto sceneName = a["load"].get<std::string>();
                fn = [app, sceneName](const std::string&) { app->scenes().load(sceneName); };
            } else if (a.contains("show") || a.contains("hide")) {
                const bool show = a.contains("show");
                const auto& p = show ? a["show"] : a["hide"];
                Object* target = p.is_string() ? scene.find(p.get<std::string>()) : nullptr;
                if (!target)
                    fail(o, "field '" + action.where + "': no object at path " + p.dump());
                auto life = target->lifetime();
                fn = [target, life, show](const std::string&) {
                    if (!life.expired())
                        target->setActive(show);
                };
            } else {
                fail(o,
                     "field '" + action.where + "': an action has \"call\", \"load\", \"show\" or \"hide\"");
            }
            if (action.valueChanged)
                o.inputField->onValueChanged.push_back(fn);
            else
                o.button->onClick.push_back([fn] { fn({}); });
        }
    }

    App& m_app;
    std::string m_file;
    json m_styles;
    std::map<Controller*, json> m_fields;
    std::map<std::string, json> m_included;
    std::vector<PendingAction> m_actions;
};

} // namespace

Result<std::unique_ptr<Scene>> buildSceneFromJson(App& app, const std::string& name, int buildIndex,
                                                  const std::string& fileLabel, const nlohmann::json& doc) {
    try {
        return Builder(app, fileLabel).build(name, buildIndex, doc);
    } catch (const LoadError& e) {
        return Failure{e.what()};
    } catch (const std::exception& e) {
        return Failure{fileLabel + ": " + e.what()};
    }
}

Result<std::unique_ptr<Scene>> buildScene(App& app, const std::string& name, int buildIndex) {
    const std::string relative = "scenes/" + name + ".json";
    // Content does not change while the game runs; a quiz scene reloaded for every question is
    // read and parsed once.
    const nlohmann::json* cached = app.cachedSceneDocument(name);
    if (!cached) {
        auto text = app.content().read(relative);
        if (!text)
            return Failure{"content/" + relative + ": the scene file cannot be read"};
        auto doc = nlohmann::json::parse(*text, nullptr, false, true);
        if (doc.is_discarded()) {
            // Parse again with exceptions on, only to get the position of the error.
            try {
                auto unused = nlohmann::json::parse(*text, nullptr, true, true);
                (void)unused;
            } catch (const std::exception& e) {
                return Failure{"content/" + relative + ": not valid JSON: " + e.what()};
            }
            return Failure{"content/" + relative + ": not valid JSON"};
        }
        cached = &app.cacheSceneDocument(name, std::move(doc));
    }
    return buildSceneFromJson(app, name, buildIndex, "content/" + relative, *cached);
}

} // namespace lumbrik
