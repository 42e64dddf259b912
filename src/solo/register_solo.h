#pragma once
// Registers the solo quiz's controllers.

#include "platform/controller.h"

namespace lumbrik {

void registerSoloControllers(ControllerRegistry& registry);

} // namespace lumbrik
