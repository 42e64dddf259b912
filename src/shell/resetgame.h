#pragma once
// Deletes every persistent key when its scene loads: the next start is like a fresh install.

#include "platform/controller.h"

namespace lumbrik {

class resetgame final : public Controller {
  public:
    void start() override;
};

} // namespace lumbrik
