#pragma once
// The picture ads: the loader that finds how many numbered pictures the content host offers
// (zb01.png upwards, at most eight, up to the first missing one), picks one at random and downloads
// it; and the stand-alone ad screen ("werbung") that shows it with a close button, which the back
// key presses too.

#include "platform/controller.h"
#include "platform/ui.h"

#include <memory>
#include <string>

namespace lumbrik {

namespace ads {

inline constexpr int kMaxPictures = 8;

// Two digits: 3 gives "03".
std::string adNumber(int n);
// The picture's address on the content host.
std::string pictureUrl(const App& app, const std::string& number);
// The ad's page on the maker's web host ("…/zb03"; "…/zb" before an ad is chosen).
std::string linkUrl(const App& app, const std::string& number);

struct AdPicture {
    std::shared_ptr<RawImage::Pixels> pixels; // set when the download and decoding worked
    std::string error;                        // why there is no picture
};

// Probes the pictures one at a time with HEAD, reseeds the App's random generator from the clock,
// picks one of those found (01 when none was), writes its number to `number` at once, and
// downloads and decodes it into `out`. Both references must outlive the routine (fields of the
// controller that runs it).
Routine loadAd(App& app, std::string& number, AdPicture& out);

} // namespace ads

class werbung : public Controller {
  public:
    Object* GamePanel = nullptr;
    Object* werbeimage = nullptr; // raw image of the ad
    Object* btnClose = nullptr;   // faded in when the picture has arrived
    std::string _werbeid;

    void bind(Binder& b) override;
    void start() override;
    void update(double dt) override;
    bool updatesOnInputOnly() const override { return true; } // the back key

    void OnbtnClose();

  private:
    Routine Enter();
    Routine GetTexture();
    void CompleteClose();

    ads::AdPicture m_ad;
    bool m_closing = false;
};

} // namespace lumbrik
