#include "shell/exitgame.h"

#include "app/app.h"

namespace lumbrik {

void exitgame::bind(Binder& b) {
    b.field("exitpanel", exitpanel);
    b.handler("yes", [this] { yes(); });
    b.handler("no", [this] { no(); });
}

void exitgame::update(double) {
    // A press, not a held key: the key that left the screen before to here does not ask to quit.
    if (app().device().backKeyPressed())
        exitpanel->setActive(true);
}

void exitgame::yes() {
    app().device().quit();
}

void exitgame::no() {
    exitpanel->setActive(false);
}

} // namespace lumbrik
