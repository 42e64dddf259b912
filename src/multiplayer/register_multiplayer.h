#pragma once
// Registers the controllers of online play.

namespace lumbrik {

class ControllerRegistry;
void registerMultiplayerControllers(ControllerRegistry& registry);

} // namespace lumbrik
