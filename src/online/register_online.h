#pragma once
// Registers the controllers of the online screens: the leaderboard and the ads.

#include "app/controller.h"

namespace lumbrik {

void registerOnlineControllers(ControllerRegistry& registry);

} // namespace lumbrik
