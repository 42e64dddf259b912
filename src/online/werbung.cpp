#include "online/werbung.h"

#include "app/app.h"
#include "platform/image_decode.h"
#include "platform/object_tweens.h"
#include "shell/scene_map.h"
#include "shell/transitions.h"

#include <cstdint>
#include <cstdio>
#include <spdlog/spdlog.h>

namespace lumbrik {

namespace ads {

namespace {

constexpr const char* kPicturePath = "/fileadmin/Editors_English/18_vedaraviriv/zb";
// An ad is one portrait picture of a few kilobytes; a larger answer is not decoded.
constexpr std::size_t kPictureMaxBytes = std::size_t{4} << 20;

std::string withoutTrailingSlash(std::string host) {
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    return host;
}

} // namespace

std::string adNumber(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

std::string pictureUrl(const App& app, const std::string& number) {
    return withoutTrailingSlash(app.settings().hosts.content) + kPicturePath + number + ".png";
}

std::string linkUrl(const App& app, const std::string& number) {
    return withoutTrailingSlash(app.settings().hosts.web) + "/zb" + number;
}

Routine loadAd(App& app, std::string& number, AdPicture& out) {
    // Pictures are numbered from 01 without gaps: count up to the first one the host lacks.
    int count = 0;
    while (count < kMaxPictures) {
        auto probe = app.http().head(pictureUrl(app, adNumber(count + 1)));
        const HttpResponse& answer = co_await *probe;
        if (!answer.ok())
            break;
        ++count;
    }
    // Reseeded from the local clock so that the banner changes; headless runs repeat it (virtual clock).
    app.random().reseed(static_cast<std::uint32_t>(app.clock().localTicks()));
    const int n = count == 0 ? 1 : app.random().range(1, count + 1);
    number = adNumber(n);

    auto download = app.http().get(pictureUrl(app, number), kPictureMaxBytes);
    const HttpResponse& answer = co_await *download;
    if (!answer.ok()) {
        out.error = answer.error;
        co_return;
    }
    Result<std::shared_ptr<RawImage::Pixels>> decoded = decodePng(answer.body);
    if (decoded)
        out.pixels = std::move(decoded).value();
    else
        out.error = decoded.error();
}

} // namespace ads

void werbung::bind(Binder& b) {
    b.field("GamePanel", GamePanel);
    b.field("werbeimage", werbeimage);
    b.field("btnClose", btnClose);
    b.field("_werbeid", _werbeid);
    b.handler("OnbtnClose", [this] { OnbtnClose(); });
}

void werbung::start() {
    if (!werbeimage->rawImage)
        werbeimage->rawImage = std::make_unique<RawImage>();
    startRoutine(Enter());
}

Routine werbung::Enter() {
    App& a = app();
    auto probe = a.http().head(ads::pictureUrl(a, ads::adNumber(1)));
    const HttpResponse& answer = co_await *probe;
    if (!answer.ok()) {
        a.log().info("werbung: no ad picture on the content host ({}); back to the start menu", answer.error);
        a.scenes().load(scene::start);
        co_return;
    }
    startRoutine(GetTexture());
    GamePanel->x = transition::kEntryStart;
    moveLocalX(a.tweens(), *GamePanel, transition::kRest, transition::kSlideSeconds).ease(Ease::OutExpo);
}

Routine werbung::GetTexture() {
    App& a = app();
    co_await ads::loadAd(a, _werbeid, m_ad);
    if (!m_ad.pixels) {
        a.log().error("werbung: ad {} could not be shown: {}", _werbeid, m_ad.error);
        a.scenes().load(scene::start);
        co_return;
    }
    werbeimage->rawImage->pixels = m_ad.pixels;
    ++werbeimage->rawImage->revision;
    alphaTo(a.tweens(), *werbeimage, 1.f, 0.5);
    alphaTo(a.tweens(), *btnClose, 1.f, 1.0);
}

void werbung::update(double) {
    if (app().device().backKeyPressed())
        OnbtnClose();
}

void werbung::OnbtnClose() {
    // A second press while the panel slides out would load the menu twice.
    if (m_closing)
        return;
    m_closing = true;
    transition::slideOut(app(), *GamePanel, [this] { CompleteClose(); });
}

void werbung::CompleteClose() {
    app().scenes().load(scene::start);
}

} // namespace lumbrik
