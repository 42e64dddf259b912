#pragma once
// Registers the question bank's controllers.

#include "platform/controller.h"

namespace lumbrik {

void registerQuestionControllers(ControllerRegistry& registry);

} // namespace lumbrik
