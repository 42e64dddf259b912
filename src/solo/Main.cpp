#include "solo/Main.h"

#include "app/app.h"

namespace lumbrik {

void Main::bind(Binder& b) {
    b.handler("ResetLeben", [this] { ResetLeben(app()); });
    b.handler("SubLeben", [this] { SubLeben(app()); });
}

void Main::bindShared(Binder& b) {
    b.field("leben", app().shared<Shared>().leben);
}

std::int32_t& Main::leben(App& app) {
    return app.shared<Shared>().leben;
}

void Main::ResetLeben(App& app) {
    leben(app) = 2;
}

void Main::SubLeben(App& app) {
    if (leben(app) > 0)
        --leben(app);
}

} // namespace lumbrik
