#include "solo/text_size.h"

#include "app/app.h"
#include "app/player_options.h"

#include <cmath>

namespace lumbrik {

void applyTextSize(App& app, std::initializer_list<Text*> labels) {
    if (!PlayerOptions::read(app.prefs()).largeText)
        return;
    for (Text* label : labels) {
        if (label)
            label->size = std::round(label->size * kLargeTextFactor);
    }
}

} // namespace lumbrik
