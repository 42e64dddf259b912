#pragma once
// The splash, the first scene of the build: shows the version, slides out after 1.5 s and opens
// the start menu at 2 s, whatever is pressed meanwhile.

#include "platform/controller.h"

namespace lumbrik {

class splashscreen final : public Controller {
  public:
    Object* GamePanel = nullptr;

    void bind(Binder& b) override;
    void start() override;

  private:
    Routine splash();
};

} // namespace lumbrik
