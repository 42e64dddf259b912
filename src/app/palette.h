#pragma once
// The names of the palette colours the game's code paints with. content/palette.json is the one
// home of every colour of the game: scene files name its colours, and code names them through
// these constants and App::paletteColor. App::init refuses a palette that lacks one of them, so a
// lookup by one of these names never falls back to a guess.

#include <array>

namespace lumbrik::palette {

inline constexpr const char* background = "background"; // behind every scene
inline constexpr const char* letterbox = "letterbox";   // the bars around the canvas
inline constexpr const char* text = "text";             // body text on the dark surfaces
inline constexpr const char* textDim = "textDim";       // quieter text
inline constexpr const char* accent = "accent";         // "Time's up", "Skipped", asking lines
inline constexpr const char* green = "green";           // right, as text on a dark surface
inline constexpr const char* red = "red";               // wrong, as text on a dark surface
inline constexpr const char* panel = "panel";
inline constexpr const char* panelLight = "panelLight";
inline constexpr const char* panelLine = "panelLine";
// The reveal's answer backgrounds: dark enough that white answer text keeps 4.5:1 on each. The
// green leans to teal and the red is deep, so with red-green colour blindness they still part
// (blue-grey against olive) beside the marks ✓ and ✗.
inline constexpr const char* revealRight = "revealRight";
inline constexpr const char* revealWrong = "revealWrong";
inline constexpr const char* revealNeutral = "revealNeutral";
inline constexpr const char* alarm = "alarm";               // a level clock in its last seconds
inline constexpr const char* rowHighlight = "rowHighlight"; // the player's own row in a list
inline constexpr const char* tagText = "white";             // a player's tag on a duel marker

inline constexpr std::array kUsedByCode{
    background, letterbox, text,        textDim,     accent,        green, red,          panel,
    panelLight, panelLine, revealRight, revealWrong, revealNeutral, alarm, rowHighlight, tagText};

} // namespace lumbrik::palette
