#include "shell/scenechanger.h"

#include "app/app.h"

#include <spdlog/spdlog.h>

namespace lumbrik {

void scenechanger::bind(Binder& b) {
    b.field("previousscene", previousscene);
    b.handler("changescene", [this](const std::string& to) { changescene(to); });
}

void scenechanger::update(double) {
    const auto& device = app().device();
    if (device.backKeyPressed() || device.keyPressed("A"))
        changescene(previousscene);
}

void scenechanger::changescene(const std::string& changeto) {
    if (!app().scenes().load(changeto))
        app().log().error("scene '{}' is not in the build", changeto);
}

} // namespace lumbrik
