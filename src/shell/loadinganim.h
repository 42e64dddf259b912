#pragma once
// The two spinning loading indicators: loadinganim_1 turns at 30 degrees a second, loadinganim_2
// at 20 degrees a second the other way.

#include "platform/controller.h"

namespace lumbrik {

class loadinganim_1 final : public Controller {
  public:
    void update(double dt) override { object().rotation += static_cast<float>(30.0 * dt); }
};

class loadinganim_2 final : public Controller {
  public:
    void update(double dt) override { object().rotation -= static_cast<float>(20.0 * dt); }
};

} // namespace lumbrik
