#pragma once
// Registers the question bank's controllers.

#include "app/controller.h"

namespace lumbrik {

void registerQuestionControllers(ControllerRegistry& registry);

} // namespace lumbrik
