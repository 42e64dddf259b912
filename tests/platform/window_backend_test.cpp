// The window backend under a real display (ctest runs these under xvfb-run as window.xvfb; without
// a display they skip): every way of showing frames draws what a full repaint draws, a still frame
// repaints nothing, and bad window states and renderer resets end in a whole, correct picture.
#include "platform/backend.h"

#include "support/result_assert.h"
#include "support/test_app.h"

#include <SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>

namespace lumbrik {

// Names the way of showing frames in test output.
void PrintTo(WindowPresent present, std::ostream* os) {
    switch (present) {
    case WindowPresent::Auto:
        *os << "auto";
        break;
    case WindowPresent::Framebuffer:
        *os << "framebuffer";
        break;
    case WindowPresent::Texture:
        *os << "texture";
        break;
    case WindowPresent::Direct:
        *os << "direct";
        break;
    }
}

namespace {

using testing::TestApp;

bool haveDisplay() {
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

class WindowTest : public ::testing::TestWithParam<WindowPresent> {
  protected:
    void SetUp() override {
        if (!haveDisplay())
            GTEST_SKIP() << "no display (ctest runs these under xvfb-run)";
        game = std::make_unique<TestApp>("window", std::nullopt, [](AppOptions& o) {
            o.headless = false;
            o.present = GetParam();
        });
    }

    App& app() { return game->app(); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            SDL_PumpEvents();
            app().frame(TestApp::kDt);
        }
    }
    void pump() {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            app().handleEvent(event);
    }
    std::size_t outputPixels() {
        return static_cast<std::size_t>(app().canvas().outputWidth()) *
               static_cast<std::size_t>(app().canvas().outputHeight());
    }
    // What the window shows after incremental frames equals a full repaint of the same state.
    void expectWholePicture(const char* when) {
        const Result<RgbImage> shownPicture = app().capture();
        ASSERT_TRUE(testing::succeeded(shownPicture));
        const RgbImage& shown = *shownPicture;
        app().canvas().invalidate();
        const Result<RgbImage> fullPicture = app().capture();
        ASSERT_TRUE(testing::succeeded(fullPicture));
        const RgbImage& full = *fullPicture;
        ASSERT_EQ(shown.rgb.size(), full.rgb.size()) << when;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < full.rgb.size(); ++i)
            differing += shown.rgb[i] != full.rgb[i];
        EXPECT_EQ(differing, 0u) << when;
        if (GetParam() == WindowPresent::Framebuffer) {
            // What the display is handed: the window's own surface.
            SDL_Surface* surface = SDL_GetWindowSurface(app().backend().window());
            ASSERT_NE(surface, nullptr);
            ASSERT_EQ(static_cast<std::size_t>(surface->w * surface->h * 3), full.rgb.size());
            std::size_t off = 0;
            for (int y = 0; y < surface->h; y += 7) {
                for (int x = 0; x < surface->w; x += 5) {
                    Uint8 r, g, b;
                    Uint32 px = *reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(surface->pixels) +
                                                                 y * surface->pitch + x * 4);
                    SDL_GetRGB(px, surface->format, &r, &g, &b);
                    const std::size_t i = (static_cast<std::size_t>(y) * surface->w + x) * 3;
                    off += r != full.rgb[i] || g != full.rgb[i + 1] || b != full.rgb[i + 2];
                }
            }
            EXPECT_EQ(off, 0u) << when << ": the window surface differs from the picture";
        }
    }

    std::unique_ptr<TestApp> game;
};

TEST_P(WindowTest, ShowsWhatAFullRepaintShowsAndStillFramesRepaintNothing) {
    EXPECT_EQ(app().backend().presentMode(), GetParam());
    frames(20);
    expectWholePicture("splash with spinners");
    frames(200); // the start menu, still
    frames(2);
    EXPECT_EQ(app().canvas().lastRepaintedPixels(), 0u);
    EXPECT_GT(app().secondsUntilDue(), 0.5);
    expectWholePicture("start menu");
    ASSERT_TRUE(testing::succeeded(app().click(game->find("ResponseUI/GamePanel/MenuButton"))));
    frames(12);
    expectWholePicture("overlay moving up");
}

TEST_P(WindowTest, ResetsResizesAndMinimisingEndInAWholePicture) {
    frames(220);
    for (Uint32 type : {Uint32(SDL_RENDER_TARGETS_RESET), Uint32(SDL_RENDER_DEVICE_RESET)}) {
        SDL_Event reset{};
        reset.type = type;
        app().handleEvent(reset);
        frames(1);
        if (GetParam() == WindowPresent::Direct || type == SDL_RENDER_DEVICE_RESET) {
            EXPECT_EQ(app().canvas().lastRepaintedPixels(), outputPixels()) << type;
        }
        frames(1);
        expectWholePicture(type == SDL_RENDER_DEVICE_RESET ? "after a device reset"
                                                           : "after a targets reset");
    }

    SDL_Window* window = app().backend().window();
    SDL_SetWindowMinimumSize(window, 1, 1);
    SDL_SetWindowSize(window, 1, 1);
    pump();
    frames(3);
    int w = 0, h = 0;
    app().backend().outputSize(w, h);
    EXPECT_GE(w, 1);
    EXPECT_GE(h, 1);
    SDL_SetWindowSize(window, 450, 800);
    pump();
    frames(3);
    EXPECT_EQ(app().canvas().outputWidth(), 450);
    expectWholePicture("back from 1x1");

    SDL_MinimizeWindow(window);
    pump();
    frames(30);
    SDL_RestoreWindow(window);
    pump();
    frames(3);
    expectWholePicture("restored");
}

INSTANTIATE_TEST_SUITE_P(Present, WindowTest,
                         ::testing::Values(WindowPresent::Framebuffer, WindowPresent::Texture,
                                           WindowPresent::Direct),
                         [](const ::testing::TestParamInfo<WindowPresent>& param) {
                             switch (param.param) {
                             case WindowPresent::Framebuffer:
                                 return "Framebuffer";
                             case WindowPresent::Texture:
                                 return "Texture";
                             default:
                                 return "Direct";
                             }
                         });

} // namespace
} // namespace lumbrik

namespace lumbrik {
namespace {

// A renderer that cannot make the streaming texture (here: wider than any texture it allows)
// falls back to drawing straight to it, and the picture stays whole.
TEST(WindowFallbackTest, NoStreamingTextureFallsBackToDirectDrawing) {
    if (!haveDisplay())
        GTEST_SKIP() << "no display (ctest runs these under xvfb-run)";
    TestApp game("window-fallback", std::nullopt, [](AppOptions& o) {
        o.headless = false;
        o.present = WindowPresent::Texture;
    });
    game.frames(5);
    ASSERT_EQ(game->backend().presentMode(), WindowPresent::Texture);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(SDL_GetRenderer(game->backend().window()), &info);
    ASSERT_GT(info.max_texture_width, 0);
    SDL_SetWindowSize(game->backend().window(), info.max_texture_width + 64, 800);
    SDL_Event event;
    while (SDL_PollEvent(&event))
        game->handleEvent(event);
    game.frames(2);
    EXPECT_EQ(game->backend().presentMode(), WindowPresent::Direct);
    EXPECT_EQ(game->canvas().renderer(), SDL_GetRenderer(game->backend().window()));
    const Result<RgbImage> picture = game->capture();
    ASSERT_TRUE(testing::succeeded(picture));
    EXPECT_GT(picture->width, 0);
}

} // namespace
} // namespace lumbrik
