#pragma once
// The result screen after a failed challenge level: the attempt's score against the level's pass
// mark, a retry of the same level, and the ways back to the ladder and the start menu.

#include "platform/controller.h"

namespace lumbrik {

class levelfailed final : public Controller {
  public:
    Text* levelname = nullptr;
    Text* score = nullptr;
    Object* scorecard = nullptr; // optional: the card around the score, hidden without one
    std::int32_t failedlevel = 0;

    void bind(Binder& b) override;
    void start() override;
    // Plays the failed level again from its first question.
    void retry();
};

} // namespace lumbrik
