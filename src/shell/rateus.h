#pragma once
// The rating dialog and the rating button: both open the game's store page (two settings).

#include "platform/controller.h"

namespace lumbrik {

class rateus final : public Controller {
  public:
    Object* rateuspanel = nullptr;

    void bind(Binder& b) override;
    void rate();
    void nothanks();
};

class rateusbutton final : public Controller {
  public:
    void bind(Binder& b) override;
    void rateus();
};

} // namespace lumbrik
