#include "multiplayer/multiplayer_mcq_game.h"

#include "app/app.h"
#include "app/palette.h"
#include "multiplayer/duel_settlement.h"
#include "multiplayer/mcq_duel_rules.h"
#include "multiplayer/multiplayer_mcq_game_parts.h"
#include "online/time_text.h"
#include "platform/object_tweens.h"
#include "share/android_intent.h"
#include "share/share_texts.h"
#include "shell/scene_map.h"
#include "solo/Main.h"

#include <spdlog/spdlog.h>

namespace lumbrik {

using nlohmann::json;
using namespace mcq_game;

// The result: the ranking, coins and stars, and the leaderboard entry.

void multiplayer_mcq_game::EndGame() {
    if (m_resultShown)
        return;
    m_resultShown = true;
    isEnded = true;
    m_turnRunning = false;
    m_report.withdraw();
    App& a = app();
    RoomsClient& rooms = a.rooms();
    timetextfield->text = "0.0";
    showstatetextfield->text = "Game End";
    questiontxtfield->text.clear();
    btnNext->setActive(false);

    std::vector<mcqduel::RankedPlayer> players;
    const Room* room = rooms.room();
    if (room) {
        for (const RoomPlayer& p : room->players) {
            const McqDuelPeer& peer = m_peers->of(p.actor);
            players.push_back(
                {p.actor, p.nickName, peer.tag, peer.score, p.local ? state().rundenzeit : peer.zeit});
        }
    }
    const auto ranked = mcqduel::rankPlayers(std::move(players));
    Object* panel = ui("Game Over Panel");
    if (!panel)
        return;
    const std::string roomKey = friendsRoomKey(room);
    setText(panel->find("txRoomName"), roomKey.empty() ? std::string() : "Room " + roomKey);
    const int local = localActor();
    int r = 1;
    for (const auto& player : ranked) {
        if (r > mcqduel::kAnswers)
            break;
        if (r == 1)
            winorlosetxt->text = player.actor == local ? "You won the game.\n" : "Still not a winner.\n";
        if (Object* row = panel->find("Scroll View/Viewport/Content/Highscore" + std::to_string(r))) {
            row->setActive(true);
            setText(row->find("txName"), mcqduel::rankingName(r, player));
            setText(row->find("txScore"), mcqduel::rankingScore(player));
            Color highlight = app().paletteColor(palette::rowHighlight);
            if (player.actor != local)
                highlight.a = 0.f;
            setColor(row, highlight);
        }
        ++r;
    }
    for (; r <= mcqduel::kAnswers; ++r) {
        if (Object* row = panel->find("Scroll View/Viewport/Content/Highscore" + std::to_string(r)))
            row->setActive(false);
    }
    calculatewinandloss();
    moveLocalX(a.tweens(), *panel, 0.f, kPanelSlide).onComplete([this] { CommpleteEndGame(); });
    if (Object* add = panel->find("btnAddToHighscore"))
        add->setActive(localScore() != 0);
    a.prefs().setFloat(key::mpScore, static_cast<float>(localScore()));
    a.prefs().setFloat(key::mpZeit, state().rundenzeit);
    a.prefs().save();
    winorlosetxt->text += mcqduel::closingLine(localScore(), state().levelmsg);
}

void multiplayer_mcq_game::calculatewinandloss() {
    PrefsStore& prefs = app().prefs();
    const int a = localScore(), b = bestOtherScore();
    const duel::Settlement result = duel::settle(prefs, duel::kMultipleChoiceCounters, a, b);
    const int before = result.oldCoins;
    coins = result.newCoins;
    threestars->setActive(result.outcome == duel::Outcome::Win);
    onestar->setActive(result.outcome == duel::Outcome::Draw);
    nostar->setActive(result.outcome == duel::Outcome::Loss);
    app().audio().play(result.outcome == duel::Outcome::Win    ? sound::win
                       : result.outcome == duel::Outcome::Draw ? sound::draw
                                                               : sound::loss);
    stars->setActive(true);
    myfinalscoretxt->text = "Your Score :     " + std::to_string(a);
    oppfinalscoretxt->text = "Opponent Score :     " + std::to_string(b);
    coinstxt->text = std::to_string(coins) + "  Previously : " + std::to_string(before);
}

void multiplayer_mcq_game::CommpleteEndGame() {
    if (app().rooms().inRoom())
        app().rooms().leaveRoom();
    btnBack->setActive(true);
}

void multiplayer_mcq_game::returntomenu() {
    App& a = app();
    if (a.rooms().inRoom())
        a.rooms().setScore(localActor(), 0);
    a.rooms().disconnect();
    a.scenes().load(scene::start);
}

void multiplayer_mcq_game::share() {
    sharing::shareViaIntent(app(), sharing::appShareText(app().settings()));
}

void multiplayer_mcq_game::OnbtnAddToHighscore() {
    // The duel's own name (the private-room screen's) comes first.
    inputName->text = app().prefs().getString(key::multiplayerName);
    m_form.open(app().prefs().getString(key::Name));
    enterName->x = kOffRight;
    moveLocalX(app().tweens(), *enterName, 0.f, kPanelSlide);
}

void multiplayer_mcq_game::OnbtnCancel() {
    moveLocalX(app().tweens(), *enterName, kOffLeft, kPanelSlide);
}

void multiplayer_mcq_game::ValidateInput(const std::string&) {
    m_form.changed();
}

void multiplayer_mcq_game::OnbtnSubmit() {
    App& a = app();
    const std::string time = leaderboardTimeText(a.prefs().getFloat(key::mpZeit));
    const int score = static_cast<int>(a.prefs().getFloat(key::mpScore));
    if (!m_form.submit(bad, score, time))
        return;
    moveLocalX(a.tweens(), *GamePanel, kOffLeft, kPanelSlide).onComplete([this] { CompleteOnbtnSubmit(); });
}

void multiplayer_mcq_game::CompleteOnbtnSubmit() {
    app().rooms().disconnect();
    app().scenes().load(scene::highscores);
}

} // namespace lumbrik
