#include "platform/object_tweens.h"

#include "platform/object_props.h"

namespace lumbrik {

namespace {

// A tween of one property. The slot is looked up on every step, so a component added or removed
// mid-tween is followed; an object without the property's component is left as it is (the tween
// still runs its course, so chains and completions behave the same).
TweenEngine::Handle propTween(TweenEngine& tweens, Object& o, ObjectProp p, float to, double duration) {
    Object* target = &o;
    return tweens.tween(
        o.lifetime(), target, [target, p, to] { return readProp(*target, p).value_or(to); },
        [target, p](float v) { writeProp(*target, p, v); }, to, duration);
}

} // namespace

TweenEngine::Handle moveLocalX(TweenEngine& tweens, Object& o, float to, double duration) {
    return propTween(tweens, o, ObjectProp::X, to, duration);
}

TweenEngine::Handle moveLocalY(TweenEngine& tweens, Object& o, float to, double duration) {
    return propTween(tweens, o, ObjectProp::Y, to, duration);
}

TweenEngine::Handle scaleTo(TweenEngine& tweens, Object& o, float to, double duration) {
    return propTween(tweens, o, ObjectProp::Scale, to, duration);
}

TweenEngine::Handle rotateTo(TweenEngine& tweens, Object& o, float degrees, double duration) {
    return propTween(tweens, o, ObjectProp::Rotation, degrees, duration);
}

TweenEngine::Handle alphaTo(TweenEngine& tweens, Object& o, float to, double duration) {
    return propTween(tweens, o, ObjectProp::Alpha, to, duration);
}

TweenEngine::Handle scrollTo(TweenEngine& tweens, Object& o, float vertical, double duration) {
    return propTween(tweens, o, ObjectProp::Scroll, vertical, duration);
}

TweenEngine::Handle fillTo(TweenEngine& tweens, Object& o, float to, double duration) {
    return propTween(tweens, o, ObjectProp::Fill, to, duration);
}

} // namespace lumbrik
