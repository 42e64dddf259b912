#pragma once
// The texts the game shares, in one place: the app recommendation of the share sheet, the
// recommendation of the start menu's overlay, the feed post's title, caption and descriptions, and
// the share card's label. Addresses come from the settings; the wording, odd spellings included
// ("your's", the typographic apostrophe of "Brivane’s", "MY HISHCORE"), is the game's own.

#include "protocol/settings.h"

#include <string>
#include <string_view>

namespace lumbrik::sharing {

// The notice shown after a text went to the clipboard (the desktop's share facility).
inline constexpr const char* kClipboardNotice = "Copied to the clipboard: paste it anywhere to share";

// Share sheet of the start menu and of both duels.
inline std::string appShareText(const Settings& settings) {
    return "I am playing an absolutely amazing game Tolvex. Download your's now @ " + settings.store.appLink;
}

// The overlay menu's recommendation (native text share).
inline std::string recommendationText(const Settings& settings) {
    return "Have you heard about Brivane\u2019s Lumbrik Quiz? Check it out: " + settings.store.gameWeb;
}

// Feed post of the solo multiple-choice and true/false results.
inline constexpr const char* kFeedName = "MY HISHCORE";
inline constexpr const char* kFeedCaption = "CLICK TO DOWNLOAD AWESOME QUIZ GAME!";

inline std::string scoreDescription(int rightAnswers) {
    return "I just scored " + std::to_string(rightAnswers) + " in Tolvex Android Game. CAN YOU BEAT ME?";
}

// Feed post of a finished challenge level.
inline std::string levelDescription(int starscollected, int completedlevel) {
    return "I scored " + std::to_string(starscollected) + " stars in Tolvex level " +
           std::to_string(completedlevel);
}

// The share card's label: "12 Questions in 01:23:29 min".
inline std::string shareCardLabel(std::string_view score, std::string_view time) {
    std::string label(score);
    label += " Questions in ";
    label += time;
    label += " min";
    return label;
}

} // namespace lumbrik::sharing
