#pragma once
// The start menu (scene "start"): display settings, the version label, the network check that shows
// or hides the leaderboard and multiplayer buttons every 3 s, the question archive check, and the
// handlers of the menu and of its overlay menu. The back key closes what lies over the menu (a
// dialog, the overlay menu) one press at a time before the quit dialog (exitgame) may ask.

#include "platform/controller.h"

#include <string>

namespace lumbrik {

class startscenemanager final : public Controller {
  public:
    Object* GamePanel = nullptr;
    Object* HighscoreButton = nullptr;
    Object* MultiplayerButton = nullptr;
    bool appstart = true;

    void bind(Binder& b) override;
    void start() override;
    void update(double dt) override;
    bool updatesOnInputOnly() const override { return true; } // the back key

    void changescene(const std::string& changeto);
    void mcqgeneral();
    void OnbtnHighscore();
    void share();
    void OnbtnImprint();
    void OnbtnSubmitQuestion();
    void OnbtnLogo();
    void OnbtnMenuOverlay();
    void OnbtnOMClose();
    void OnbtnOMHowToPlay();
    void OnbtnOMHowToPlayClose();
    void OnbtnOMFeedback();
    void OnbtnOMFeedbackClose();
    void OnbtnOMSubmit();
    void OnbtnOMSubmitClose();
    void OnbtnOMShare();
    void OnbtnOMRate();
    void OnbtnOMImprint();
    void OnbtnOMImprintClose();
    void OnbtnOMPolicy();
    void OnbtnOMPolicyClose();

    void CheckForNetwork();

  private:
    Routine GetFragen();
    void openPage(const char* path);
    void movePanelX(const char* child, float to);

    Object* m_menuOverlay = nullptr;
    Object* m_rateDialog = nullptr;
    Object* m_resetDialog = nullptr;
};

} // namespace lumbrik
