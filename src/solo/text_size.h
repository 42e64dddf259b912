#pragma once
// Large text, chosen on the settings screen: question and answer labels one step larger. Called
// once by a quiz screen's start(), on labels fresh from the scene file, so sizes never compound.
// Wrapping stays inside the cards: the canvas shrinks a text that would overflow its box.

#include <initializer_list>

namespace lumbrik {

class App;
struct Text;

void applyTextSize(App& app, std::initializer_list<Text*> labels);

} // namespace lumbrik
