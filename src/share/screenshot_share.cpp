#include "share/screenshot_share.h"

#include "app/app.h"

#include <algorithm>
#include <spdlog/spdlog.h>

namespace lumbrik::sharing {

namespace {

void setCardAlpha(App& app, Object& card, float alpha) {
    if (!card.canvasGroup) {
        app.log().warn("share card '{}' has no canvas group; adding one", card.path());
        card.canvasGroup = std::make_unique<CanvasGroup>();
    }
    card.canvasGroup->alpha = alpha;
}

} // namespace

RgbImage shareRegion(const RgbImage& screen) {
    const int rows = screen.height - kTopRowsLeftOut - kBottomRowsLeftOut;
    const std::size_t stride = static_cast<std::size_t>(std::max(screen.width, 0)) * 3;
    if (screen.width <= 0 || rows <= 0 ||
        screen.rgb.size() < stride * static_cast<std::size_t>(screen.height))
        return {};
    RgbImage out;
    out.width = screen.width;
    out.height = rows;
    const auto first = screen.rgb.begin() + static_cast<std::ptrdiff_t>(stride * kTopRowsLeftOut);
    out.rgb.assign(first, first + static_cast<std::ptrdiff_t>(stride * static_cast<std::size_t>(rows)));
    return out;
}

Routine TakeScreenShot(App& app, Object& shareCard) {
    const auto card = shareCard.lifetime();
    // The frame that shows the card has been drawn by then.
    co_await endOfFrame();
    const Result<RgbImage> screen = app.capture(false);
    if (!screen) {
        app.log().error("screenshot share: {}", screen.error());
    } else if (const RgbImage image = shareRegion(*screen); image.width == 0) {
        app.log().error("screenshot share: the screen ({}x{}) is too small", screen->width, screen->height);
    } else if (auto saved = app.share().shareImage(image)) {
        // The file's name alone: a whole path is too long to read in a notice, and breaks.
        app.showNotice("Picture saved: " + saved->filename().string());
    }
    if (!card.expired())
        setCardAlpha(app, shareCard, 0.f);
}

void startScreenshotShare(Controller& owner, Object& shareCard) {
    setCardAlpha(owner.app(), shareCard, 1.f);
    owner.startRoutine(TakeScreenShot(owner.app(), shareCard));
}

} // namespace lumbrik::sharing
