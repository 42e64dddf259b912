#pragma once
// The screenshot share of the result and leaderboard screens: the share card is shown for exactly
// one frame, that frame is captured without its top 10 and bottom 90 pixel rows (the status bar and
// the buttons), and the picture goes to the share service (a PNG under the data folder on the
// desktop), followed by a notice that says where it went. The card is hidden again afterwards,
// also when the capture fails.

#include "platform/capture.h"
#include "platform/routine.h"

namespace lumbrik {
class App;
class Controller;
class Object;
} // namespace lumbrik

namespace lumbrik::sharing {

inline constexpr int kTopRowsLeftOut = 10;
inline constexpr int kBottomRowsLeftOut = 90;

// The shared part of a screen capture: full width, height − 100 rows starting 10 rows below the
// top. Empty when the capture is 100 rows high or less.
RgbImage shareRegion(const RgbImage& screen);

// Waits for the end of the frame, captures and shares the region, then sets the card's group
// alpha to 0. Run it as a routine of the screen that owns the card.
Routine TakeScreenShot(App& app, Object& shareCard);

// Shows the share card at once (group alpha 1) and starts TakeScreenShot as a routine of `owner`.
void startScreenshotShare(Controller& owner, Object& shareCard);

} // namespace lumbrik::sharing
