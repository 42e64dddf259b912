#include "platform/object_tweens.h"

namespace lumbrik {

namespace {

template <class Get, class Set>
TweenEngine::Handle objectTween(TweenEngine& tweens, Object& o, float to, double duration, Get get, Set set) {
    Object* target = &o;
    return tweens.tween(
        o.lifetime(), target, [target, get] { return get(*target); },
        [target, set](float v) { set(*target, v); }, to, duration);
}

float& alphaSlot(Object& o) {
    if (o.canvasGroup)
        return o.canvasGroup->alpha;
    if (o.image)
        return o.image->color.a;
    if (!o.text)
        o.text = std::make_unique<Text>();
    return o.text->color.a;
}

} // namespace

TweenEngine::Handle moveLocalX(TweenEngine& tweens, Object& o, float to, double duration) {
    return objectTween(
        tweens, o, to, duration, [](Object& t) { return t.x; }, [](Object& t, float v) { t.x = v; });
}

TweenEngine::Handle moveLocalY(TweenEngine& tweens, Object& o, float to, double duration) {
    return objectTween(
        tweens, o, to, duration, [](Object& t) { return t.y; }, [](Object& t, float v) { t.y = v; });
}

TweenEngine::Handle scaleTo(TweenEngine& tweens, Object& o, float to, double duration) {
    return objectTween(
        tweens, o, to, duration, [](Object& t) { return t.scale; }, [](Object& t, float v) { t.scale = v; });
}

TweenEngine::Handle rotateTo(TweenEngine& tweens, Object& o, float degrees, double duration) {
    return objectTween(
        tweens, o, degrees, duration, [](Object& t) { return t.rotation; },
        [](Object& t, float v) { t.rotation = v; });
}

TweenEngine::Handle alphaTo(TweenEngine& tweens, Object& o, float to, double duration) {
    return objectTween(
        tweens, o, to, duration, [](Object& t) { return alphaSlot(t); },
        [](Object& t, float v) { alphaSlot(t) = v; });
}

TweenEngine::Handle scrollTo(TweenEngine& tweens, Object& o, float vertical, double duration) {
    if (!o.scrollRect)
        o.scrollRect = std::make_unique<ScrollRect>();
    return objectTween(
        tweens, o, vertical, duration, [](Object& t) { return t.scrollRect->vertical; },
        [](Object& t, float v) { t.scrollRect->vertical = v; });
}

TweenEngine::Handle fillTo(TweenEngine& tweens, Object& o, float to, double duration) {
    if (!o.image)
        o.image = std::make_unique<Image>();
    return objectTween(
        tweens, o, to, duration, [](Object& t) { return t.image->fill; },
        [](Object& t, float v) { t.image->fill = v; });
}

} // namespace lumbrik
