#include "shell/exitgame.h"

#include "app/app.h"

namespace lumbrik {

void exitgame::bind(Binder& b) {
    b.field("exitpanel", exitpanel);
    b.handler("yes", [this] { yes(); });
    b.handler("no", [this] { no(); });
}

void exitgame::start() {
    // A back key still held from the screen before (which left to here on it) is not a request
    // to quit; it counts once it has been let go.
    m_waitForRelease = app().device().backKeyHeld();
}

void exitgame::update(double) {
    const bool held = app().device().backKeyHeld();
    if (m_waitForRelease) {
        m_waitForRelease = held;
        return;
    }
    if (held)
        exitpanel->setActive(true);
}

void exitgame::yes() {
    app().device().quit();
}

void exitgame::no() {
    exitpanel->setActive(false);
}

} // namespace lumbrik
