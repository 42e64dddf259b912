#include "shell/rateus.h"

#include "app/app.h"
#include "shell/scene_map.h"

namespace lumbrik {

void rateus::bind(Binder& b) {
    b.field("rateuspanel", rateuspanel);
    b.handler("rate", [this] { rate(); });
    b.handler("nothanks", [this] { nothanks(); });
}

void rateus::rate() {
    app().share().openUrl(app().settings().store.ratingPage);
    rateuspanel->setActive(false);
    app().prefs().setString(key::alreadyrated, "yes");
    app().prefs().save();
}

void rateus::nothanks() {
    rateuspanel->setActive(false);
    app().prefs().setString(key::alreadyrated, "no");
    app().prefs().save();
}

void rateusbutton::bind(Binder& b) {
    b.handler("rateus", [this] { rateus(); });
}

void rateusbutton::rateus() {
    app().share().openUrl(app().settings().store.buttonPage);
}

} // namespace lumbrik
