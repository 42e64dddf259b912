#include "platform/canvas.h"

#include "support/result_assert.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace lumbrik {
namespace {

using testing::TestApp;

// Repainting only what changed must give the very picture a full repaint gives.
void expectSameAsFullRepaint(TestApp& game, const char* when) {
    const Result<RgbImage> incremental = game->capture();
    ASSERT_TRUE(testing::succeeded(incremental));
    game->canvas().invalidate();
    const Result<RgbImage> full = game->capture();
    ASSERT_TRUE(testing::succeeded(full));
    ASSERT_EQ(incremental->rgb.size(), full->rgb.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < full->rgb.size(); ++i)
        differing += incremental->rgb[i] != full->rgb[i];
    EXPECT_EQ(differing, 0u) << when;
}

TEST(CanvasIncrementalTest, MatchesFullRepaintThroughSlidesSpinnersAndDialogs) {
    TestApp game{"canvas-incremental"};
    game.frames(20); // spinners turning on the splash
    expectSameAsFullRepaint(game, "splash with spinners");
    game.step(1.8); // the splash panel slides out
    expectSameAsFullRepaint(game, "splash sliding out");
    game.step(0.3); // the start menu slides in
    expectSameAsFullRepaint(game, "start menu sliding in");
    game.step(0.6);
    ASSERT_TRUE(testing::succeeded(game->click(game.find("ResponseUI/GamePanel/MenuButton"))));
    game.step(0.2); // overlay half way up
    expectSameAsFullRepaint(game, "overlay moving");
    game.step(0.3);
    game.find("ResponseUI/GamePanel/MenuOverlay").setActive(false);
    game.frames(1);
    expectSameAsFullRepaint(game, "overlay hidden");
    game.find("ResponseUI/GamePanel/Greeting/username").text->text = "Welcome  Somebody with a long name";
    game.frames(1);
    expectSameAsFullRepaint(game, "greeting changed");
}

TEST(CanvasIncrementalTest, StillFramesRepaintNothing) {
    TestApp game{"canvas-still"};
    game.step(3.0); // on the start menu, nothing moves
    game.frames(2);
    EXPECT_EQ(game->canvas().lastRepaintedPixels(), 0u);
}

} // namespace
} // namespace lumbrik

namespace lumbrik {
namespace {

using testing::TestApp;

std::size_t area(const std::vector<Canvas::PixelRect>& rects) {
    std::size_t n = 0;
    for (const auto& r : rects)
        n += static_cast<std::size_t>(r.w) * static_cast<std::size_t>(r.h);
    return n;
}

// The backend shows what takeDamage() reports: nothing for a still frame, the changed area for a
// change, and a change drawn by another draw in between (a screenshot's) is still reported.
TEST(CanvasDamageTest, ReportsChangedAreasOnceAndKeepsThoseOfDrawsInBetween) {
    TestApp game{"canvas-damage"};
    game.step(3.0); // the start menu, still
    Canvas& canvas = game->canvas();
    Object& root = game->scene()->root();
    const Color background{0.1f, 0.1f, 0.2f, 1.f}, letterbox{0.f, 0.f, 0.f, 1.f};
    canvas.draw(root, background, letterbox);
    EXPECT_EQ(area(canvas.takeDamage()), 450u * 800u) << "new colours: everything";
    canvas.draw(root, background, letterbox);
    EXPECT_TRUE(canvas.takeDamage().empty());

    game.find("ResponseUI/GamePanel/Greeting/username").text->text = "Welcome  Somebody else";
    canvas.draw(root, background, letterbox); // drawn, not shown
    canvas.draw(root, background, letterbox);
    const auto damage = canvas.takeDamage();
    ASSERT_FALSE(damage.empty());
    EXPECT_LT(area(damage), 450u * 800u / 4) << "a text change repaints its line, not the screen";
    canvas.draw(root, background, letterbox);
    EXPECT_TRUE(canvas.takeDamage().empty());
}

Object* firstSprite(Object& o) {
    if (o.activeSelf() && o.image && !o.image->sprite.empty())
        return &o;
    for (const auto& c : o.children())
        if (Object* found = firstSprite(*c))
            return found;
    return nullptr;
}

// Fitting a sprite to its own shape changes what is drawn, so it must count as damage.
TEST(CanvasDamageTest, PreserveAspectOfASpriteIsDamage) {
    TestApp game{"canvas-aspect"};
    game.step(3.0);
    Canvas& canvas = game->canvas();
    Object& root = game->scene()->root();
    const Color background{0.1f, 0.1f, 0.2f, 1.f}, letterbox{0.f, 0.f, 0.f, 1.f};
    canvas.draw(root, background, letterbox);
    canvas.takeDamage();
    Object* sprite = firstSprite(root);
    ASSERT_NE(sprite, nullptr);
    sprite->image->preserveAspect = !sprite->image->preserveAspect;
    canvas.draw(root, background, letterbox);
    EXPECT_FALSE(canvas.takeDamage().empty());
}

// Without kept pixels (a swap chain) a change repaints the whole picture and a still frame nothing.
TEST(CanvasDamageTest, WithoutKeptPixelsAChangeRepaintsAllAndStillFramesNothing) {
    TestApp game{"canvas-whole"};
    game->canvas().setIncremental(false);
    game.step(3.0);
    game.frames(1);
    EXPECT_EQ(game->canvas().lastRepaintedPixels(), 0u);
    game.find("ResponseUI/GamePanel/Greeting/username").text->text = "Welcome  Somebody else";
    game.frames(1);
    EXPECT_EQ(game->canvas().lastRepaintedPixels(), 450u * 800u);
    game.frames(1);
    EXPECT_EQ(game->canvas().lastRepaintedPixels(), 0u);
}

} // namespace
} // namespace lumbrik
