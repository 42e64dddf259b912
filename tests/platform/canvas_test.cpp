#include "platform/canvas.h"

#include "platform/backend.h"
#include "platform/capture.h"
#include "protocol/content.h"
#include "support/result_assert.h"
#include "support/test_app.h"

#include <array>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

namespace lumbrik {
namespace {

Object& add(Object& parent, const std::string& name, float w, float h) {
    Object& o = parent.addChild(std::make_unique<Object>(name));
    o.rect.w = w;
    o.rect.h = h;
    return o;
}

void expectRect(const Object& o, float x, float y, float w, float h) {
    EXPECT_NEAR(o.laidOut.x, x, 1e-3) << o.path();
    EXPECT_NEAR(o.laidOut.y, y, 1e-3) << o.path();
    EXPECT_NEAR(o.laidOut.w, w, 1e-3) << o.path();
    EXPECT_NEAR(o.laidOut.h, h, 1e-3) << o.path();
}

// A canvas drawing into an off-screen surface of the given size, on the real content.
class CanvasTest : public ::testing::Test {
  protected:
    void SetUp() override { open(450, 800); }

    void open(int w, int h) {
        canvas.reset();
        Result<std::unique_ptr<Backend>> made = makeHeadlessBackend(w, h);
        ASSERT_TRUE(testing::succeeded(made));
        backend = std::move(made).value();
        canvas = std::make_unique<Canvas>(backend->renderer(), content, log);
        canvas->setOutputSize(w, h);
    }

    // The colour of one pixel of what was drawn last.
    std::array<int, 3> pixel(int x, int y) {
        const Result<RgbImage> captured = captureScreen(backend->renderer());
        EXPECT_TRUE(testing::succeeded(captured));
        if (!captured)
            return {-1, -1, -1};
        const RgbImage& image = *captured;
        EXPECT_GT(image.width, x);
        if (image.width <= x || image.height <= y)
            return {-1, -1, -1};
        const auto* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
        return {p[0], p[1], p[2]};
    }

    ContentFiles content{testing::contentRoot(), std::nullopt};
    spdlog::logger log{"canvas", std::make_shared<spdlog::sinks::null_sink_st>()};
    std::unique_ptr<Backend> backend;
    std::unique_ptr<Canvas> canvas;
    Object root{""};
};

TEST_F(CanvasTest, AnchorIsAPointOfTheParentPlusTheLocalOffset) {
    struct Case {
        const char* name;
        float anchorX, anchorY, x, y;
        float centreX, centreY;
    };
    const Case cases[] = {
        {"centre", 0.5f, 0.5f, 0.f, 0.f, 225.f, 400.f},
        {"top left", 0.f, 0.f, 60.f, 30.f, 60.f, 30.f},
        {"bottom right", 1.f, 1.f, -50.f, -25.f, 400.f, 775.f},
        {"top", 0.5f, 0.f, 0.f, 100.f, 225.f, 100.f},
        {"fractions", 0.25f, 0.75f, 10.f, 0.f, 122.5f, 600.f},
        {"off-screen right", 0.5f, 0.5f, 450.f, 0.f, 675.f, 400.f},
    };
    for (const auto& tc : cases) {
        Object& o = add(root, tc.name, 100.f, 50.f);
        o.rect.anchorX = tc.anchorX;
        o.rect.anchorY = tc.anchorY;
        o.x = tc.x;
        o.y = tc.y;
    }
    canvas->layout(root);
    expectRect(root, 0.f, 0.f, 450.f, 800.f);
    for (const auto& tc : cases)
        expectRect(*root.child(tc.name), tc.centreX - 50.f, tc.centreY - 25.f, 100.f, 50.f);
}

TEST_F(CanvasTest, ChildAnchorsToItsParentsRect) {
    Object& panel = add(root, "Panel", 200.f, 100.f);
    panel.y = -100.f;
    Object& corner = add(panel, "Corner", 20.f, 10.f);
    corner.rect.anchorX = 1.f;
    corner.rect.anchorY = 0.f;
    canvas->layout(root);
    expectRect(panel, 125.f, 250.f, 200.f, 100.f);
    expectRect(corner, 315.f, 245.f, 20.f, 10.f); // centred on the panel's top-right corner
}

TEST_F(CanvasTest, StretchTakesTheParentSizePlusTheGivenSize) {
    Object& margin = add(root, "Margin", -40.f, -20.f);
    margin.rect.stretchW = margin.rect.stretchH = true;
    Object& bar = add(margin, "Bar", -10.f, 30.f);
    bar.rect.stretchW = true;
    bar.rect.anchorY = 0.f;
    bar.y = 15.f;
    Object& column = add(margin, "Column", 50.f, 0.f);
    column.rect.stretchH = true;
    canvas->layout(root);
    expectRect(margin, 20.f, 10.f, 410.f, 780.f);
    expectRect(bar, 25.f, 10.f, 400.f, 30.f);
    expectRect(column, 200.f, 10.f, 50.f, 780.f);
}

TEST_F(CanvasTest, ParentScaleScalesChildOffsetsAndSizes) {
    Object& panel = add(root, "Panel", 100.f, 100.f);
    panel.scale = 2.f;
    Object& icon = add(panel, "Icon", 20.f, 20.f);
    icon.rect.anchorX = icon.rect.anchorY = 0.f;
    icon.x = 10.f;
    Object& fill = add(panel, "Fill", -20.f, -20.f);
    fill.rect.stretchW = fill.rect.stretchH = true;
    Object& dot = add(icon, "Dot", 4.f, 4.f);
    dot.scale = 0.5f;
    dot.x = 5.f;
    canvas->layout(root);
    expectRect(panel, 125.f, 300.f, 200.f, 200.f);
    // Offset (-40, -50) in the panel's units, doubled about its centre (225, 400).
    expectRect(icon, 125.f, 280.f, 40.f, 40.f);
    expectRect(fill, 145.f, 320.f, 160.f, 160.f);
    // Scales multiply: 4 units at 2 x 0.5; the offset of 5 is scaled by the icon's 2.
    expectRect(dot, 153.f, 298.f, 4.f, 4.f);
}

TEST_F(CanvasTest, ScrollContentHangsFromTheViewAndMovesWithTheScrollPosition) {
    Object& view = add(root, "View", 300.f, 200.f); // spans y 300..500
    view.scrollRect = std::make_unique<ScrollRect>();
    Object& content = add(view, "Content", 300.f, 600.f);
    content.y = 999.f; // the scroll position places the content, not its own offset
    Object& row = add(content, "Row", 0.f, 50.f);
    row.rect.stretchW = true;
    row.rect.anchorY = 0.f;
    row.y = 25.f;
    Object& badge = add(view, "Badge", 10.f, 10.f); // not the content: laid out as usual

    struct Case {
        float vertical;
        float contentY;
    };
    for (const Case tc :
         {Case{1.f, 300.f}, Case{0.f, -100.f}, Case{0.5f, 100.f}, Case{-1.f, -100.f}, Case{2.f, 300.f}}) {
        view.scrollRect->vertical = tc.vertical;
        canvas->layout(root);
        SCOPED_TRACE(tc.vertical);
        expectRect(content, 75.f, tc.contentY, 300.f, 600.f);
        expectRect(row, 75.f, tc.contentY, 300.f, 50.f);
        expectRect(badge, 220.f, 395.f, 10.f, 10.f);
    }

    // Content shorter than the view stays at its top whatever the position.
    content.rect.h = 100.f;
    view.scrollRect->vertical = 0.f;
    canvas->layout(root);
    expectRect(content, 75.f, 300.f, 300.f, 100.f);
}

TEST_F(CanvasTest, ScrollViewUsesTheNamedContentChild) {
    Object& view = add(root, "View", 300.f, 200.f);
    view.scrollRect = std::make_unique<ScrollRect>();
    view.scrollRect->content = "Rows";
    view.scrollRect->vertical = 0.f;
    Object& rows = add(view, "Rows", 300.f, 400.f);
    canvas->layout(root);
    expectRect(rows, 75.f, 100.f, 300.f, 400.f);
}

TEST_F(CanvasTest, DrawsAFullScreenImage) {
    Object& red = add(root, "Red", 0.f, 0.f);
    red.rect.stretchW = red.rect.stretchH = true;
    red.image = std::make_unique<Image>();
    red.image->color = {1.f, 0.f, 0.f, 1.f};
    canvas->draw(root, {0.f, 0.f, 1.f, 1.f}, {0.f, 1.f, 0.f, 1.f});
    EXPECT_EQ(pixel(225, 400), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(0, 0), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(449, 799), (std::array<int, 3>{255, 0, 0}));
}

TEST_F(CanvasTest, WiderOutputIsLetterboxedAtTheSides) {
    open(900, 800);
    Object& red = add(root, "Red", 0.f, 0.f);
    red.rect.stretchW = red.rect.stretchH = true;
    red.image = std::make_unique<Image>();
    red.image->color = {1.f, 0.f, 0.f, 1.f};
    canvas->draw(root, {0.f, 0.f, 1.f, 1.f}, {0.f, 1.f, 0.f, 1.f});
    // The 450 x 800 canvas sits in the middle, 225 pixels of letterbox each side.
    EXPECT_EQ(pixel(450, 400), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(226, 400), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(673, 400), (std::array<int, 3>{255, 0, 0}));
    for (int x : {0, 10, 223, 677, 889, 899})
        EXPECT_EQ(pixel(x, 400), (std::array<int, 3>{0, 255, 0})) << "x " << x;

    float cx = 0.f, cy = 0.f;
    canvas->toCanvas(225.f, 400.f, cx, cy);
    EXPECT_FLOAT_EQ(cx, 0.f);
    EXPECT_FLOAT_EQ(cy, 400.f);
}

} // namespace
} // namespace lumbrik
