#include "shell/resetgame.h"

#include "app/app.h"

#include <spdlog/spdlog.h>

namespace lumbrik {

void resetgame::start() {
    app().prefs().deleteAll();
    if (app().prefs().save())
        app().log().info("all saved progress deleted");
}

} // namespace lumbrik
