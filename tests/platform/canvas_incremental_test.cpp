#include "platform/canvas.h"

#include "support/test_app.h"

#include <gtest/gtest.h>

namespace lumbrik {
namespace {

using testing::TestApp;

// Repainting only what changed must give the very picture a full repaint gives.
void expectSameAsFullRepaint(TestApp& game, const char* when) {
    std::string error;
    auto incremental = game->capture(error);
    ASSERT_TRUE(error.empty()) << error;
    game->canvas().invalidate();
    auto full = game->capture(error);
    ASSERT_EQ(incremental.rgb.size(), full.rgb.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < full.rgb.size(); ++i)
        differing += incremental.rgb[i] != full.rgb[i];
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
    std::string error;
    ASSERT_TRUE(game->click(game.find("ResponseUI/GamePanel/MenuButton"), error)) << error;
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
