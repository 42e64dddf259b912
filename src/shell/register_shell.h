#pragma once
// Registers the app shell's controllers (splash, start menu, info pages, small scene utilities).

#include "platform/controller.h"

namespace lumbrik {

void registerShellControllers(ControllerRegistry& registry);

} // namespace lumbrik
