#pragma once
// The in-app imprint page and the page on submitting a question: both slide in when their scene
// loads and slide out to the start menu on Close or a press of the back key.

#include "platform/controller.h"

namespace lumbrik {

class InfoPage : public Controller {
  public:
    void bind(Binder& b) override;
    void start() override;
    void update(double dt) override;
    bool updatesOnInputOnly() const override { return true; } // the back key

    void Close();

  private:
    void CompleteClose();

    bool m_closing = false;
};

class imprint final : public InfoPage {};
class submitquestion final : public InfoPage {};

} // namespace lumbrik
