#pragma once
// The quit dialog: a press of the back key shows `exitpanel`; yes quits, no hides the dialog.

#include "platform/controller.h"

namespace lumbrik {

class exitgame final : public Controller {
  public:
    Object* exitpanel = nullptr;

    void bind(Binder& b) override;
    void update(double dt) override;
    bool updatesOnInputOnly() const override { return true; } // the back key
    void yes();
    void no();
};

} // namespace lumbrik
