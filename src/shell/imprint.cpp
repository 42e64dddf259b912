#include "shell/imprint.h"

#include "app/app.h"
#include "shell/scene_map.h"
#include "shell/transitions.h"

namespace lumbrik {

void InfoPage::bind(Binder& b) { b.handler("Close", [this] { Close(); }); }

void InfoPage::start() {
    if (Object* panel = transition::mainPanel(app()))
        transition::slideIn(app(), *panel, transition::kEntryDelay);
}

void InfoPage::update(double) {
    if (app().device().backKeyHeld())
        Close();
}

void InfoPage::Close() {
    if (Object* panel = transition::mainPanel(app()))
        transition::slideOut(app(), *panel, [this] { CompleteClose(); });
}

void InfoPage::CompleteClose() { app().scenes().load(scene::start); }

} // namespace lumbrik
