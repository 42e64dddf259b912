#include "app/app.h"

#include "protocol/utf8.h"

#include <SDL.h>
#include <algorithm>
#include <functional>

// Input routing: what the window's events do to the scene (presses to buttons and input fields,
// the wheel to scroll views, typed text and keys to the focused field or the game's keys), and
// the driver's own press and typing, which take the same paths.

namespace lumbrik {

namespace {

bool interactableInGroups(const Object& o) {
    for (const Object* p = &o; p; p = p->parent()) {
        if (p->canvasGroup && !p->canvasGroup->interactable)
            return false;
    }
    return true;
}

} // namespace

Result<void> App::click(Object& object) {
    if (!object.button)
        return Failure{"'" + object.path() + "' is not a button"};
    if (!object.activeInHierarchy())
        return Failure{"button '" + object.path() + "' is not shown"};
    if (!object.button->interactable || !interactableInGroups(object))
        return Failure{"button '" + object.path() + "' is not interactable"};
    m_audio->play(sound::tap);
    // Copy: a handler may destroy the button or replace its handlers.
    auto handlers = object.button->onClick;
    for (auto& h : handlers)
        h();
    return {};
}

Result<void> App::typeInto(Object& object, const std::string& text) {
    if (!object.inputField)
        return Failure{"'" + object.path() + "' is not an input field"};
    if (!object.activeInHierarchy())
        return Failure{"input field '" + object.path() + "' is not shown"};
    // As from the keyboard: a field never holds more than its limit.
    const std::size_t limit = object.inputField->characterLimit;
    object.inputField->text = limit > 0 ? utf8::firstCharacters(text, limit) : text;
    fireValueChanged(object);
    return {};
}

void App::fireValueChanged(Object& object) {
    auto handlers = object.inputField->onValueChanged;
    const std::string value = object.inputField->text;
    for (auto& h : handlers)
        h(value);
}

void App::setFocus(InputField* field) {
    if (m_focused && !m_focusedLifetime.expired())
        m_focused->focused = false;
    m_focused = field;
    if (field)
        field->focused = true;
}

Object* App::hitTest(float cx, float cy) {
    if (!m_scene)
        return nullptr;
    Object* hit = nullptr;
    // Draw order: the last object drawn under the point is the one on top.
    std::function<void(Object&, bool)> walk = [&](Object& o, bool clipped) {
        if (!o.activeSelf())
            return;
        for (const Object* p = &o; p; p = p->parent()) {
            if (p->canvasGroup && !p->canvasGroup->blocksRaycasts)
                return;
        }
        const bool inside = !clipped && o.laidOut.contains(cx, cy);
        const bool target = (o.image && o.image->raycastTarget) || o.rawImage || o.button || o.inputField;
        if (inside && target)
            hit = &o;
        const bool clipChildren =
            clipped || ((o.scrollRect || o.clipChildren) && !o.laidOut.contains(cx, cy));
        for (auto& c : o.children())
            walk(*c, clipChildren);
    };
    for (auto& c : m_scene->root().children())
        walk(*c, false);
    // The click goes to the nearest button or input field at or above what was hit.
    for (Object* o = hit; o; o = o->parent()) {
        if (o->button || o->inputField)
            return o;
    }
    return nullptr;
}

void App::handleEvent(const SDL_Event& event) {
    if (m_backend)
        m_backend->handleEvent(event);
    switch (event.type) {
    case SDL_QUIT:
        m_device.quit();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_MINIMIZED)
            setPaused(true);
        else if (event.window.event == SDL_WINDOWEVENT_RESTORED)
            setPaused(false);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        handlePress(event);
        break;
    case SDL_MOUSEWHEEL:
        handleWheel(event);
        break;
    case SDL_TEXTINPUT:
        handleTextInput(event);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        handleKey(event);
        break;
    default:
        break;
    }
}

// A press and its release on the same button click it; on an input field they give it the focus.
void App::handlePress(const SDL_Event& event) {
    if (event.button.button != SDL_BUTTON_LEFT)
        return;
    float cx = 0, cy = 0;
    m_canvas->toCanvas(static_cast<float>(event.button.x), static_cast<float>(event.button.y), cx, cy);
    Object* target = hitTest(cx, cy);
    if (event.type == SDL_MOUSEBUTTONDOWN) {
        m_pressedObject = target;
        m_pressedTarget = target ? target->lifetime() : std::weak_ptr<const void>{};
        if (!target || !target->inputField)
            setFocus(nullptr);
        return;
    }
    Object* pressed = m_pressedTarget.expired() ? nullptr : m_pressedObject;
    m_pressedObject = nullptr;
    m_pressedTarget.reset();
    if (!pressed || pressed != target)
        return;
    if (target->inputField) {
        setFocus(target->inputField.get());
        m_focusedObject = target;
        m_focusedLifetime = target->lifetime();
    } else {
        // A press that ends on a hidden or disabled button does nothing, as a player expects.
        (void)click(*target);
    }
}

// The wheel scrolls the topmost shown scroll view under the pointer.
void App::handleWheel(const SDL_Event& event) {
    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    float cx = 0, cy = 0;
    m_canvas->toCanvas(static_cast<float>(mx), static_cast<float>(my), cx, cy);
    if (!m_scene)
        return;
    Object* scroll = nullptr;
    m_scene->root().visit([&](Object& o) {
        if (o.scrollRect && o.activeInHierarchy() && o.laidOut.contains(cx, cy))
            scroll = &o;
    });
    if (scroll) {
        Object* content = scroll->child(scroll->scrollRect->content);
        const float overflow = content ? std::max(1.f, content->laidOut.h - scroll->laidOut.h) : 1.f;
        auto& v = scroll->scrollRect->vertical;
        v = std::clamp(v + static_cast<float>(event.wheel.y) * 60.f / overflow, 0.f, 1.f);
    }
}

// Typed text goes to the focused field, within its character limit.
void App::handleTextInput(const SDL_Event& event) {
    if (!m_focused || m_focusedLifetime.expired())
        return;
    std::string next = m_focused->text + event.text.text;
    if (m_focused->characterLimit > 0) {
        if (utf8::length(next) > m_focused->characterLimit)
            return;
    }
    m_focused->text = std::move(next);
    fireValueChanged(*m_focusedObject);
}

// Keys are the game's keys, except while a field has the focus: then they edit it.
void App::handleKey(const SDL_Event& event) {
    const bool down = event.type == SDL_KEYDOWN;
    std::string name = SDL_GetKeyName(event.key.keysym.sym);
    if (event.key.keysym.sym == SDLK_KP_ENTER)
        name = "Return";
    // A key let go is never text: a key pressed before a field took the focus must not stay
    // held for ever (it would never count as pressed again).
    if (!down && !name.empty())
        m_device.setKey(name, false);
    if (m_focused && !m_focusedLifetime.expired()) {
        // Keys typed into a field are text, not game keys.
        if (down && event.key.keysym.sym == SDLK_BACKSPACE && !m_focused->text.empty()) {
            auto& t = m_focused->text;
            t = utf8::firstCharacters(t, utf8::length(t) - 1);
            fireValueChanged(*m_focusedObject);
        } else if (down && (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_ESCAPE ||
                            event.key.keysym.sym == SDLK_KP_ENTER)) {
            setFocus(nullptr);
        }
        return;
    }
    if (event.key.repeat || !down)
        return;
    if (!name.empty())
        m_device.setKey(name, true);
}

} // namespace lumbrik
