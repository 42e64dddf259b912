#pragma once
// The start countdown "timerscene": 3, 2, 1, "GO !", then the quiz scene of the chosen category.

#include "platform/controller.h"

namespace lumbrik {

class quizstarttimer final : public Controller {
  public:
    Text* timer = nullptr;

    void bind(Binder& b) override;
    void start() override;
    void startquiz();

    // The scene a "Category" value opens, or null for a value of no category.
    static const char* sceneFor(const std::string& category);

  private:
    Routine delay();
};

} // namespace lumbrik
