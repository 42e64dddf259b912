#include "platform/object_props.h"

namespace lumbrik {

std::optional<ObjectProp> objectPropNamed(std::string_view name) {
    struct Named {
        std::string_view name;
        ObjectProp prop;
    };
    static constexpr Named kNames[] = {
        {"x", ObjectProp::X},           {"y", ObjectProp::Y},
        {"scale", ObjectProp::Scale},   {"rotation", ObjectProp::Rotation},
        {"alpha", ObjectProp::Alpha},   {"fill", ObjectProp::Fill},
        {"scroll", ObjectProp::Scroll},
    };
    for (const auto& n : kNames) {
        if (n.name == name)
            return n.prop;
    }
    return std::nullopt;
}

float* propSlot(Object& o, ObjectProp p) {
    switch (p) {
    case ObjectProp::X:
        return &o.x;
    case ObjectProp::Y:
        return &o.y;
    case ObjectProp::Scale:
        return &o.scale;
    case ObjectProp::Rotation:
        return &o.rotation;
    case ObjectProp::Alpha:
        if (o.canvasGroup)
            return &o.canvasGroup->alpha;
        if (o.image)
            return &o.image->color.a;
        if (o.text)
            return &o.text->color.a;
        return nullptr;
    case ObjectProp::Fill:
        return o.image ? &o.image->fill : nullptr;
    case ObjectProp::Scroll:
        return o.scrollRect ? &o.scrollRect->vertical : nullptr;
    }
    return nullptr;
}

const float* propSlot(const Object& o, ObjectProp p) {
    // The components are owned through pointers, so the const overload can share the lookup.
    return propSlot(const_cast<Object&>(o), p);
}

std::optional<float> readProp(const Object& o, ObjectProp p) {
    if (const float* slot = propSlot(o, p))
        return *slot;
    if (p == ObjectProp::Alpha)
        return 1.f;
    return std::nullopt;
}

bool writeProp(Object& o, ObjectProp p, float value) {
    float* slot = propSlot(o, p);
    if (!slot)
        return false;
    *slot = value;
    return true;
}

float drawnAlpha(const Object& o) {
    const float own = o.image ? o.image->color.a : o.text ? o.text->color.a : 1.f;
    return o.groupAlpha() * own;
}

} // namespace lumbrik
