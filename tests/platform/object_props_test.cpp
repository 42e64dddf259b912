#include "platform/object_props.h"

#include <memory>

#include <gtest/gtest.h>

#include "platform/object_tweens.h"

namespace lumbrik {
namespace {

// Which component holds alpha, fill and scroll, object by object: the first match wins, and a
// missing component gives no slot rather than a new component.
TEST(ObjectProps, EachPropertyLivesInOneComponent) {
    struct Case {
        const char* name;
        bool group, image, text, scroll;
        ObjectProp prop;
        float* (*expected)(Object&);
    };
    const Case cases[] = {
        {"alpha: group before image", true, true, false, false, ObjectProp::Alpha,
         [](Object& o) { return &o.canvasGroup->alpha; }},
        {"alpha: image before text", false, true, true, false, ObjectProp::Alpha,
         [](Object& o) { return &o.image->color.a; }},
        {"alpha: text", false, false, true, false, ObjectProp::Alpha,
         [](Object& o) { return &o.text->color.a; }},
        {"alpha: none", false, false, false, false, ObjectProp::Alpha,
         [](Object&) -> float* { return nullptr; }},
        {"fill: image", false, true, false, false, ObjectProp::Fill,
         [](Object& o) { return &o.image->fill; }},
        {"fill: no image", false, false, true, false, ObjectProp::Fill,
         [](Object&) -> float* { return nullptr; }},
        {"scroll", false, false, false, true, ObjectProp::Scroll,
         [](Object& o) { return &o.scrollRect->vertical; }},
        {"scroll: none", false, true, false, false, ObjectProp::Scroll,
         [](Object&) -> float* { return nullptr; }},
    };
    for (const auto& tc : cases) {
        Object o("O");
        if (tc.group)
            o.canvasGroup = std::make_unique<CanvasGroup>();
        if (tc.image)
            o.image = std::make_unique<Image>();
        if (tc.text)
            o.text = std::make_unique<Text>();
        if (tc.scroll)
            o.scrollRect = std::make_unique<ScrollRect>();
        EXPECT_EQ(propSlot(o, tc.prop), tc.expected(o)) << tc.name;
        EXPECT_EQ(static_cast<bool>(o.text), tc.text) << tc.name;
        EXPECT_EQ(static_cast<bool>(o.image), tc.image) << tc.name;
    }
}

TEST(ObjectProps, ReadAndWriteWithoutASlot) {
    Object bare("Bare");
    EXPECT_EQ(readProp(bare, ObjectProp::Alpha), 1.f); // nothing dims it
    EXPECT_EQ(readProp(bare, ObjectProp::Fill), std::nullopt);
    EXPECT_FALSE(writeProp(bare, ObjectProp::Alpha, 0.5f));
    EXPECT_TRUE(writeProp(bare, ObjectProp::X, 3.f));
    EXPECT_EQ(bare.x, 3.f);
    EXPECT_EQ(objectPropNamed("rotation"), ObjectProp::Rotation);
    EXPECT_EQ(objectPropNamed("colour"), std::nullopt);
}

TEST(ObjectProps, DrawnAlphaMultipliesTheGroupsAboveWithTheOwnColour) {
    Object root("Root");
    root.canvasGroup = std::make_unique<CanvasGroup>();
    root.canvasGroup->alpha = 0.5f;
    Object& label = root.addChild(std::make_unique<Object>("Label"));
    label.text = std::make_unique<Text>();
    label.text->color.a = 0.5f;
    EXPECT_FLOAT_EQ(drawnAlpha(label), 0.25f);
    EXPECT_FLOAT_EQ(drawnAlpha(root), 0.5f);
}

// A fade of an object that has nothing to fade runs to its end and calls back, but adds nothing
// to the object (it used to grow a text component).
TEST(ObjectProps, TweenOfAMissingPropertyRunsButAddsNothing) {
    TweenEngine tweens;
    Object bare("Bare");
    bool done = false;
    alphaTo(tweens, bare, 0.f, 0.1).onComplete([&] { done = true; });
    fillTo(tweens, bare, 0.f, 0.1);
    for (int i = 0; i < 10; ++i)
        tweens.step(0.05, 0.05);
    EXPECT_TRUE(done);
    EXPECT_FALSE(bare.text);
    EXPECT_FALSE(bare.image);
}

} // namespace
} // namespace lumbrik
