#pragma once
// The level select of the challenge ladder: marks the unlocked levels and their stars, shows a
// level's description in the info panel and starts the chosen level. A level button the player
// cannot reach yet sits inside its level's `unlockedobject` in the scene, so it is not shown
// until the level is unlocked; level 1's button is always there. With the info panel open, the
// back key (or A) closes the panel; the scene's `scenechanger`, later in the scene, then leaves
// the ladder only on the next press.

#include "platform/controller.h"
#include "protocol/records.h"

#include <array>
#include <vector>

namespace lumbrik {

class challengescene final : public Controller {
  public:
    static constexpr int kLevels = 10;

    std::vector<challengemanager> level; // entry 0 is level 1
    Text* infofield = nullptr;
    Object* infopanel = nullptr;

    void bind(Binder& b) override;
    void start() override;
    void update(double dt) override;
    bool updatesOnInputOnly() const override { return true; } // the back key

    void levelinfo(int number);
    void cancellevel();
    void loadlevel();

  private:
    struct Marks {
        Object* unlocked = nullptr;
        std::array<Object*, 3> stars{};
    };
    std::vector<Marks> m_marks;
};

} // namespace lumbrik
