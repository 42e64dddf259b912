#pragma once
// The level intros "level2" and "level3" between the solo game's levels: the level number and the
// hearts left, then back to the quiz after two seconds.

#include "platform/controller.h"

namespace lumbrik {

class level_2 final : public Controller {
  public:
    Object* GamePanel = nullptr;
    Object* imgLine = nullptr;
    std::int32_t level = 2;

    void bind(Binder& b) override;
    void start() override;

  private:
    void Close();
    void CompleteClose();
};

} // namespace lumbrik
