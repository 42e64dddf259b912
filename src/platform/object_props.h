#pragma once
// The named numeric properties of a scene object — x y scale rotation alpha fill scroll — and
// where each one lives. Animations, tweens and the headless driver all read and write through
// here, so "alpha" means one thing everywhere: the object's canvas group when it has one, else
// its image's colour, else its text's colour. Looking a property up never adds a component: an
// object without the component that holds it has no slot for it.

#include <optional>
#include <string_view>

#include "platform/ui.h"

namespace lumbrik {

enum class ObjectProp { X, Y, Scale, Rotation, Alpha, Fill, Scroll };

// The property named `name` (as scene files and driver scripts spell it), or nullopt.
std::optional<ObjectProp> objectPropNamed(std::string_view name);

// Where the property is stored on this object, or null when the object has no component that
// holds it (fill needs an image, scroll a scroll view, alpha a canvas group, image or text).
float* propSlot(Object& o, ObjectProp p);
const float* propSlot(const Object& o, ObjectProp p);

// The property's value; an object with no alpha slot is fully opaque, so it reads 1 there.
// Nullopt for a fill or scroll the object does not have.
std::optional<float> readProp(const Object& o, ObjectProp p);

// Writes the property; returns false (and changes nothing) when the object has no slot for it.
bool writeProp(Object& o, ObjectProp p, float value);

// The alpha the object is drawn with: its image's (else its text's) colour alpha times every
// canvas group from the object up to the root.
float drawnAlpha(const Object& o);

} // namespace lumbrik
