#include "online/HighScores.h"

#include "app/app.h"
#include "online/Leaderboard.h"
#include "platform/object_tweens.h"
#include "shell/scene_map.h"
#include "shell/transitions.h"

namespace lumbrik {

void HighScores::bind(Binder& b) {
    b.field("GamePanel", GamePanel);
    b.field("WerbePanel", WerbePanel);
    b.handler("OnbtnClose", [this] { OnbtnClose(); });
    b.handler("OnbtnWerbungClose", [this] { OnbtnWerbungClose(); });
}

void HighScores::start() {
    GamePanel->x = kPanelEntryStart;
    transition::panelMoveX(app(), *GamePanel, transition::kRest);
    WerbePanel->x = transition::kEntryStart;
    app().device().setTargetFrameRate(60);
}

void HighScores::update(double) {
    if (!app().device().backKeyPressed())
        return;
    if (m_listClosed)
        OnbtnWerbungClose();
    else
        OnbtnClose();
}

void HighScores::OnbtnClose() {
    m_listClosed = true;
    moveLocalX(app().tweens(), *GamePanel, transition::kExit, transition::kDialogSeconds).onComplete([this] {
        CompleteOnbtnClose();
    });
    transition::panelMoveX(app(), *WerbePanel, transition::kRest);
}

void HighScores::OnbtnWerbungClose() {
    moveLocalX(app().tweens(), *WerbePanel, transition::kExit, transition::kDialogSeconds).onComplete([this] {
        CompleteOnbtnWerbungClose();
    });
}

void HighScores::CompleteOnbtnClose() {
    // Without an ad the panel has no close button: rather than strand the player on an empty
    // panel, carry on to the start menu as closing the ad would.
    for (Controller* c : app().scene()->controllers()) {
        auto* board = dynamic_cast<Leaderboard*>(c);
        if (board && (!board->btnWerbeClose || !board->btnWerbeClose->activeInHierarchy())) {
            OnbtnWerbungClose();
            return;
        }
    }
}

void HighScores::CompleteOnbtnWerbungClose() {
    app().scenes().load(scene::start);
}

} // namespace lumbrik
