#include "platform/ui.h"

#include "platform/controller.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <spdlog/spdlog.h>

namespace lumbrik {

Object::Object(std::string name) : m_name(std::move(name)) {}

Object::~Object() {
    // Controllers go first: their destructors may still look at the objects they were bound to.
    m_controllers.clear();
    for (auto& c : m_children)
        c->m_parent = nullptr;
}

bool Object::activeInHierarchy() const {
    for (const Object* o = this; o; o = o->m_parent) {
        if (!o->m_active)
            return false;
    }
    return true;
}

Object& Object::addChild(std::unique_ptr<Object> child) {
    child->m_parent = this;
    m_children.push_back(std::move(child));
    return *m_children.back();
}

Object* Object::child(std::string_view name) const {
    for (const auto& c : m_children) {
        if (c->m_name == name)
            return c.get();
    }
    return nullptr;
}

Object* Object::find(std::string_view path) const {
    const Object* current = this;
    while (!path.empty() && current) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        current = part == ".." ? current->m_parent : current->child(part);
    }
    return const_cast<Object*>(current);
}

Object* Object::require(std::string_view path, spdlog::logger& log) const {
    Object* found = find(path);
    if (!found) {
        auto start = this->path();
        log.error("Object not found: '{}' (relative to '{}')", path, start.empty() ? "scene root" : start);
    }
    return found;
}

std::unique_ptr<Object> Object::copyTree() const {
    auto copy = std::make_unique<Object>(m_name);
    copy->m_active = m_active;
    copy->x = x;
    copy->y = y;
    copy->scale = scale;
    copy->rotation = rotation;
    copy->rect = rect;
    copy->clipChildren = clipChildren;
    auto dup = [](const auto& p) {
        using T = typename std::decay_t<decltype(p)>::element_type;
        return p ? std::make_unique<T>(*p) : nullptr;
    };
    copy->text = dup(text);
    copy->image = dup(image);
    copy->rawImage = dup(rawImage);
    copy->button = dup(button);
    copy->inputField = dup(inputField);
    copy->scrollRect = dup(scrollRect);
    copy->canvasGroup = dup(canvasGroup);
    copy->animator = dup(animator);
    for (const auto& c : m_children)
        copy->addChild(c->copyTree());
    return copy;
}

Object* Object::clone() {
    if (!m_parent)
        return nullptr;
    return &m_parent->addChild(copyTree());
}

void Object::destroy() {
    if (!m_parent)
        return;
    auto& siblings = m_parent->m_children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
        if (it->get() == this) {
            auto keep = std::move(*it);
            siblings.erase(it);
            keep->m_parent = nullptr;
            return; // `keep` deletes this object here
        }
    }
}

std::string Object::path() const {
    if (!m_parent)
        return {};
    std::string up = m_parent->path();
    return up.empty() ? m_name : up + "/" + m_name;
}

float Object::groupAlpha() const {
    float alpha = 1.f;
    for (const Object* o = this; o; o = o->m_parent) {
        if (o->canvasGroup)
            alpha *= o->canvasGroup->alpha;
    }
    return alpha;
}

void Object::visit(const std::function<void(Object&)>& fn) {
    fn(*this);
    // Index loop: a visitor may add children (clones) while we walk.
    for (std::size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->visit(fn);
}

bool Animator::setTrigger(const std::string& trigger) {
    auto it = triggers.find(trigger);
    if (it == triggers.end())
        return false;
    playing = it->second;
    time = 0.f;
    lastTrigger = trigger;
    return true;
}

namespace {
std::optional<int> hexByte(std::string_view s) {
    if (s.size() != 2 || !std::isxdigit(static_cast<unsigned char>(s[0])) ||
        !std::isxdigit(static_cast<unsigned char>(s[1])))
        return std::nullopt;
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc{} || p != s.data() + s.size())
        return std::nullopt;
    return v;
}
} // namespace

std::optional<Color> parseColor(std::string_view text) {
    if (!text.empty() && text[0] == '#') {
        if (text.size() != 7 && text.size() != 9)
            return std::nullopt;
        float parts[4] = {1.f, 1.f, 1.f, 1.f};
        for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
            auto byte = hexByte(text.substr(1 + i * 2, 2));
            if (!byte)
                return std::nullopt;
            parts[i] = static_cast<float>(*byte) / 255.f;
        }
        return Color{parts[0], parts[1], parts[2], parts[3]};
    }
    const std::string_view original = text;
    float parts[4] = {0.f, 0.f, 0.f, 1.f};
    std::size_t count = 0;
    while (!text.empty() && count < 4) {
        auto comma = text.find(',');
        std::string part(text.substr(0, comma));
        char* end = nullptr;
        float v = std::strtof(part.c_str(), &end);
        if (part.empty() || end != part.c_str() + part.size())
            return std::nullopt;
        parts[count++] = v;
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    // A trailing comma leaves an empty last part: "1,2,3," is not a colour.
    if (!text.empty() || count < 3 || (!original.empty() && original.back() == ','))
        return std::nullopt;
    return Color{parts[0], parts[1], parts[2], parts[3]};
}

std::string formatColor(const Color& c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3g,%.3g,%.3g,%.3g", c.r, c.g, c.b, c.a);
    return buf;
}

} // namespace lumbrik
