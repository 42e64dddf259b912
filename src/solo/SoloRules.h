#pragma once
// The solo rules screen: shows the rules; the first press of its button turns it into the level 1
// intro (hearts flying to their place), and two seconds later, or at a second press, the quiz opens.

#include "platform/controller.h"

namespace lumbrik {

class SoloRules final : public Controller {
  public:
    Object* GamePanel = nullptr;
    Object* imgLine = nullptr;
    std::int32_t state = 0;

    void bind(Binder& b) override;
    void start() override;
    void ShowLevel1();

  private:
    void GoToQuestions();
    void CompleteShowLevel1();

    bool m_leaving = false;
};

} // namespace lumbrik
