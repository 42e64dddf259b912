#pragma once
// What the parts of the multiple-choice duel (multiplayer_mcq_game*.cpp: set-up and room events,
// waiting room, turns, result) share: the screen's texts, positions and timings, and small
// setters that leave an object without the component alone. Internal to the duel.

#include "platform/rooms.h"
#include "platform/ui.h"

#include <string>

namespace lumbrik::mcq_game {

inline constexpr const char* kPlayerLeft = "Game Interrupted!\n\nOne player left\nthe room.";
inline constexpr const char* kDisconnected = "Game Interrupted!\n\nDisconnected from \nmultiplayer network.";
inline constexpr const char* kOutOfCompetition = "All lives lost. \nKeep playing – out of competition";
inline constexpr const char* kReconnecting = "Connection lost. Reconnecting…";
inline constexpr float kOffRight = 450.f, kOffLeft = -450.f, kBannerIn = 500.f, kBannerOut = -550.f;
inline constexpr double kPanelSlide = 0.4, kWaitingSlide = 0.5;
inline constexpr double kRulesFirst = 1.5, kRulesSecond = 1.5, kBannerShows = 2.0, kLostPanelAfter = 1.0;
inline constexpr const char* kLevelSubtitles[] = {"Easy questions first", "Medium questions",
                                                  "Hard questions"};

// A friends' room carries its key ("RN"); a random match's room has a made-up name that is
// nobody's to share, so it has no key to show.
inline std::string friendsRoomKey(const Room* room) {
    if (!room)
        return {};
    auto it = room->properties.find("RN");
    return it != room->properties.end() && it->is_string() ? it->get<std::string>() : std::string();
}

inline void setAlpha(Object* o, float alpha) {
    if (o && o->image)
        o->image->color.a = alpha;
}

inline void setColor(Object* o, Color color) {
    if (o && o->image)
        o->image->color = color;
}

inline void setText(Object* o, const std::string& text) {
    if (o && o->text)
        o->text->text = text;
}

} // namespace lumbrik::mcq_game
