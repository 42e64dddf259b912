#pragma once
// Tweens of scene objects: local x/y moves, scale, alpha of an image or a canvas group, a scroll
// view's vertical position, an image's fill (each property as `object_props.h` defines it). Each
// holds its object by its lifetime token, so a tween whose object is destroyed simply stops; a
// tween of a property the object has no component for runs but changes nothing (no component is
// added). All return the engine's chainable handle:
//   moveLocalX(app.tweens(), panel, -450, 0.5).ease(Ease::InExpo).onComplete(...)

#include "platform/tween.h"
#include "platform/ui.h"

namespace lumbrik {

TweenEngine::Handle moveLocalX(TweenEngine& tweens, Object& o, float to, double duration);
TweenEngine::Handle moveLocalY(TweenEngine& tweens, Object& o, float to, double duration);
TweenEngine::Handle scaleTo(TweenEngine& tweens, Object& o, float to, double duration);
TweenEngine::Handle rotateTo(TweenEngine& tweens, Object& o, float degrees, double duration);
// Alpha of the object's canvas group when it has one, else of its image, else of its text.
TweenEngine::Handle alphaTo(TweenEngine& tweens, Object& o, float to, double duration);
TweenEngine::Handle scrollTo(TweenEngine& tweens, Object& o, float vertical, double duration);
// Fill amount of the object's image.
TweenEngine::Handle fillTo(TweenEngine& tweens, Object& o, float to, double duration);

} // namespace lumbrik
