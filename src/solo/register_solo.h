#pragma once
// Registers the solo quiz's controllers.

#include "app/controller.h"

namespace lumbrik {

void registerSoloControllers(ControllerRegistry& registry);

} // namespace lumbrik
