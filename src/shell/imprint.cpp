#include "shell/imprint.h"

#include "app/app.h"
#include "shell/scene_map.h"
#include "shell/transitions.h"

namespace lumbrik {

void InfoPage::bind(Binder& b) {
    b.handler("Close", [this] { Close(); });
}

void InfoPage::start() {
    if (Object* panel = transition::mainPanel(app()))
        transition::slideIn(app(), *panel, transition::kEntryDelay);
}

void InfoPage::update(double) {
    if (app().device().backKeyPressed())
        Close();
}

void InfoPage::Close() {
    // A second press (or tap) during the slide must not restart it from where it has got to.
    if (m_closing)
        return;
    if (Object* panel = transition::mainPanel(app())) {
        m_closing = true;
        transition::slideOut(app(), *panel, [this] { CompleteClose(); });
    }
}

void InfoPage::CompleteClose() {
    app().scenes().load(scene::start);
}

} // namespace lumbrik
