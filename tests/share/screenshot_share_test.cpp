#include "share/screenshot_share.h"

#include "app/app.h"
#include "support/test_app.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

namespace lumbrik::sharing {
namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

Rgb pixel(const RgbImage& image, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + x) * 3;
    return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

TEST(ShareRegionTest, LeavesOutTenRowsAtTheTopAndNinetyAtTheBottom) {
    struct Case {
        int width, height;
        int expectedHeight;
    };
    for (const Case c : {Case{3, 105, 5}, Case{1, 101, 1}, Case{4, 100, 0}, Case{2, 40, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        RgbImage screen;
        screen.width = c.width;
        screen.height = c.height;
        // Each row carries its own number, so the rows that were kept can be told apart.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width * 3; ++x)
                screen.rgb.push_back(static_cast<std::uint8_t>(y));
        const RgbImage shared = shareRegion(screen);
        EXPECT_EQ(shared.height, c.expectedHeight);
        EXPECT_EQ(shared.width, c.expectedHeight ? c.width : 0);
        ASSERT_EQ(shared.rgb.size(), static_cast<std::size_t>(shared.width * shared.height * 3));
        for (int y = 0; y < shared.height; ++y)
            EXPECT_EQ(pixel(shared, c.width - 1, y).r, 10 + y);
    }
}

// A full-width band of one colour from canvas row `top`, `rows` high, on top of the scene.
Object& addBand(Object& root, const char* name, int top, int rows, Color color) {
    Object& band = root.addChild(std::make_unique<Object>(name));
    band.rect = {0.5f, 0.f, 450.f, static_cast<float>(rows), false, false};
    band.y = static_cast<float>(top) + static_cast<float>(rows) / 2.f;
    band.image = std::make_unique<Image>();
    band.image->color = color;
    return band;
}

TEST(ScreenshotShareTest, SharesTheVisibleCardWithoutTheTopAndBottomRows) {
    testing::TestApp app("screenshot"); // 450 x 800 pixels, one pixel per canvas unit
    app.load("imprint");
    Object& root = app->scene()->root();
    addBand(root, "Top", 0, 10, {1, 0, 0, 1});    // left out
    addBand(root, "First", 10, 10, {0, 0, 1, 1}); // the first shared rows
    addBand(root, "Middle", 20, 680, {0, 1, 0, 1});
    addBand(root, "Last", 700, 10, {1, 1, 0, 1});   // the last shared rows
    addBand(root, "Bottom", 710, 90, {1, 0, 1, 1}); // left out
    Object& card = root.addChild(std::make_unique<Object>("_ShareScreen"));
    card.rect = {0.5f, 0.5f, 100.f, 100.f, false, false};
    card.image = std::make_unique<Image>();
    card.image->color = {1, 1, 1, 1};
    card.canvasGroup = std::make_unique<CanvasGroup>();
    card.canvasGroup->alpha = 0.f;
    Controller& owner = *app->scene()->controllers().at(0);

    startScreenshotShare(owner, card);
    EXPECT_FLOAT_EQ(card.canvasGroup->alpha, 1.f);
    app.frames(1);

    EXPECT_FLOAT_EQ(card.canvasGroup->alpha, 0.f);
    const auto file = app->share().lastSharedImage();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.parent_path(), app.dataDir() / "screenshots");
    EXPECT_EQ(file.filename().string().substr(0, 24), "lumbrik-20260101-090000-");
    ASSERT_NE(app->notice(), nullptr);
    EXPECT_EQ(app->notice()->text->text, "Picture saved: " + file.filename().string());

    SDL_Surface* loaded = IMG_Load(file.c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(rgb, nullptr);
    RgbImage shared;
    shared.width = rgb->w;
    shared.height = rgb->h;
    for (int y = 0; y < rgb->h; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(rgb->pixels) + y * rgb->pitch;
        shared.rgb.insert(shared.rgb.end(), row, row + rgb->w * 3);
    }
    SDL_FreeSurface(rgb);

    ASSERT_EQ(shared.width, 450);
    ASSERT_EQ(shared.height, 700);
    const Rgb blue{0, 0, 255}, green{0, 255, 0}, yellow{255, 255, 0}, white{255, 255, 255};
    const struct {
        int y;
        Rgb colour;
    } rows[] = {{0, blue}, {9, blue}, {10, green}, {689, green}, {690, yellow}, {699, yellow}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.y);
        EXPECT_EQ(pixel(shared, 0, row.y), row.colour);
        EXPECT_EQ(pixel(shared, 449, row.y), row.colour);
    }
    EXPECT_EQ(pixel(shared, 225, 390), white); // the card, centred on screen row 400

    // The next share gets a name of its own.
    startScreenshotShare(owner, card);
    app.frames(1);
    EXPECT_NE(app->share().lastSharedImage(), file);
    EXPECT_TRUE(std::filesystem::exists(file));
}

} // namespace
} // namespace lumbrik::sharing
