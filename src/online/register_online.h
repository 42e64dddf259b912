#pragma once
// Registers the controllers of the online screens (the leaderboard and the ads) and starts the
// leaderboard outbox, which runs for the App's whole life.

#include "platform/controller.h"

namespace lumbrik {

void registerOnlineControllers(ControllerRegistry& registry);
void startOnlineServices(App& app);

} // namespace lumbrik
