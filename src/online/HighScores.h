#pragma once
// The panel moves of the leaderboard screen: the list comes in from the right; closing it brings in
// the ad panel, and closing that returns to the start menu.

#include "platform/controller.h"

namespace lumbrik {

class HighScores : public Controller {
  public:
    Object* GamePanel = nullptr;  // the leaderboard panel
    Object* WerbePanel = nullptr; // the ad panel

    static constexpr float kPanelEntryStart = 650.f;

    void bind(Binder& b) override;
    void start() override;
    void update(double dt) override;
    bool updatesOnInputOnly() const override { return true; } // the back key

    void OnbtnClose();
    void OnbtnWerbungClose();

  private:
    void CompleteOnbtnClose();
    void CompleteOnbtnWerbungClose();

    bool m_listClosed = false; // the list has gone and the ad panel is in (or coming)
};

} // namespace lumbrik
