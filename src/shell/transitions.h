#pragma once
// The screen transition every screen shares: the main panel enters from local x 450 to 0 over
// 0.5 s (out-expo, after an entry delay) and leaves to -450 over 0.5 s (in-expo), and the next
// scene loads when the exit slide has ended; the stripe "imgLine" runs with them; dialogs and
// sub-panels move over 0.4 s with the default ease. A slide that has started runs to its end.

#include <functional>

namespace lumbrik {

class App;
class Object;

namespace transition {

inline constexpr float kEntryStart = 450.f;
inline constexpr float kRest = 0.f;
inline constexpr float kExit = -450.f;
inline constexpr double kSlideSeconds = 0.5;
inline constexpr double kEntryDelay = 0.1;
inline constexpr double kDialogSeconds = 0.4;
inline constexpr float kOverlayOpen = 0.f;
inline constexpr float kOverlayClosed = 800.f;

// The panel at "ResponseUI/GamePanel", logged when missing.
Object* mainPanel(App& app);

void slideIn(App& app, Object& panel, double delay = kEntryDelay);
// `complete` is the Complete... callback: it runs when the slide has ended.
void slideOut(App& app, Object& panel, std::function<void()> complete);
// Slides the main panel out and loads `sceneName` when the slide has ended.
void slideOutAndLoad(App& app, Object& panel, const char* sceneName);

void stripeIn(App& app, Object& imgLine);
void stripeOut(App& app, Object& imgLine);

void dialogIn(App& app, Object& dialog, std::function<void()> complete = {});
void dialogOut(App& app, Object& dialog, std::function<void()> complete = {});
// Moves a sub-panel along x or y with the default ease over 0.4 s.
void panelMoveX(App& app, Object& panel, float to);
void panelMoveY(App& app, Object& panel, float to);

} // namespace transition
} // namespace lumbrik
