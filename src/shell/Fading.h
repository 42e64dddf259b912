#pragma once
// Gives any scene that carries it the entry slide of its main panel.

#include "platform/controller.h"

namespace lumbrik {

class Fading final : public Controller {
  public:
    void start() override;
};

} // namespace lumbrik
