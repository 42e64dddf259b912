#include "multiplayer/multiplayer_mcq_game.h"

#include "app/app.h"
#include "app/palette.h"
#include "multiplayer/mcq_duel_rpc.h"
#include "multiplayer/mcq_duel_rules.h"
#include "multiplayer/multiplayer_mcq_game_parts.h"
#include "platform/object_tweens.h"
#include "shell/scene_map.h"
#include "solo/MCQGameManager.h"
#include "solo/Main.h"
#include "solo/answer_reveal.h"
#include "solo/level_hearts.h"
#include "solo/quiz_sounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <spdlog/spdlog.h>

namespace lumbrik {

using nlohmann::json;
using namespace mcq_game;

// The turns: the master's picks, the intro and level banners, the question, the answers, the
// reveal with every player's marker, and Next.

void multiplayer_mcq_game::updateTimer() {
    const double remaining = m_turnManager->remainingSeconds();
    const double duration = m_turnManager->turnDuration();
    // The turn's clock runs on while a player's link is down; the status line says who is missing.
    RoomsClient& rooms = app().rooms();
    const RoomPlayer* away = rooms.room() ? rooms.room()->awayPlayer(localActor()) : nullptr;
    if (rooms.rejoining())
        showstatetextfield->text = kReconnecting;
    else if (away)
        showstatetextfield->text = "waiting for " + away->nickName + " to reconnect…";
    else
        showstatetextfield->text = "Question : " + std::to_string(m_turnManager->turn()) + " of " +
                                   std::to_string(referencetototalquestions);
    timetextfield->text = std::to_string(std::lround(remaining)) + " Seconds";
    quizsound::countdown(app(), m_tickClock, static_cast<float>(remaining));
    m_tickClock = static_cast<float>(remaining);
    TimerFillImage->fill = duration > 0 ? static_cast<float>(1.0 - remaining / duration) : 1.f;
    const auto share = static_cast<float>(remaining / turnSeconds);
    if (imgTimerCicle->image)
        imgTimerCicle->image->fill = share;
    if (m_timerPointer) {
        m_timerPointer->rotation = 360.f - share * 360.f;
        // The pointer's knob rides the rim at the pointer's angle: moving a dot costs far less to
        // draw every frame than turning a picture of the whole dial.
        if (m_timerKnob) {
            const float angle = m_timerPointer->rotation * std::numbers::pi_v<float> / 180.f;
            m_timerKnob->x = m_knobRadius * std::sin(angle);
            m_timerKnob->y = -m_knobRadius * std::cos(angle);
        }
    }
}

void multiplayer_mcq_game::SetNextQuestionNumber() {
    App& a = app();
    if (!a.rooms().isMasterClient())
        return;
    const int t = totalquestionstoask;
    if (t < 0)
        return;
    // Reseeded from the local clock so that games draw apart; a headless run's clock is virtual,
    // so --seed N repeats the draw there, while window runs differ from run to run.
    a.random().reseed(static_cast<std::uint64_t>(a.clock().localTicks()));
    const int index = mcqduel::drawQuestion(unansweredQuestions, mcqduel::wantedDifficulty(t), a.random());
    const int right = a.random().range(1, mcqduel::kAnswers + 1);
    // The master's own copy of the call sets its fields when it arrives, in the room's order.
    a.rooms().rpc(kQuestionNumber, {std::max(index, 0), right, t - 1});
}

void multiplayer_mcq_game::rcvRPC_QuestionNumber(int number, int right, int totaltoask) {
    totalquestionstoask = totaltoask;
    currentquestionnumber = number;
    nright = right;
}

void multiplayer_mcq_game::ShowLevel1() {
    if (isEnded)
        return;
    if (m_introStarted) {
        app().log().warn("duel: {} again; ignored", kShowLevel1);
        return;
    }
    m_introStarted = true;
    btnBack->setActive(false);
    if (app().rooms().isMasterClient())
        app().rooms().rpc(kQuestionNumber, {currentquestionnumber, nright, totalquestionstoask});
    state().rundenzeit = 0.f;
    CompleteNextQuestion();
}

void multiplayer_mcq_game::rpcNextButton() {
    btnNext->setActive(false);
    if (app().rooms().isMasterClient())
        NextQuestion();
}

void multiplayer_mcq_game::NextQuestion() {
    // One move on per question, however often Next was tapped.
    if (m_nextSentFor == totalquestionstoask)
        return;
    m_nextSentFor = totalquestionstoask;
    app().rooms().rpc(kNextQuestion, {totalquestionstoask});
}

void multiplayer_mcq_game::rpcNextQuestion(int totaltoask) {
    if (isEnded)
        return;
    if (totaltoask == m_advancedTo) {
        app().log().warn("duel: {}({}) again; ignored", kNextQuestion, totaltoask);
        return;
    }
    m_advancedTo = totaltoask;
    totalquestionstoask = totaltoask;
    m_report.withdraw();
    m_peers->clearTipps();
    if (const Room* room = app().rooms().room()) {
        const std::vector<RoomPlayer> players = room->players;
        for (const RoomPlayer& p : players) {
            if (!SetHashTable(p.actor, McqDuelPeers::kTipp, 0))
                return;
        }
    }
    if (totaltoask == -1) {
        EndGame();
        return;
    }
    moveLocalX(app().tweens(), *GamePanel, kOffLeft, kPanelSlide).onComplete([this] {
        CompleteNextQuestion();
    });
}

void multiplayer_mcq_game::CompleteNextQuestion() {
    App& a = app();
    const int t = totalquestionstoask;
    GamePanel->x = kOffRight;
    if (t == 5) {
        ShowLevel(2);
    } else if (t == 2) {
        ShowLevel(3);
    } else if (t == 8) {
        moveLocalX(a.tweens(), *_Waiting, kOffLeft, kWaitingSlide);
        ShowMultiRules();
    } else {
        StartTurn();
        moveLocalX(a.tweens(), *GamePanel, 0.f, kPanelSlide);
    }
}

void multiplayer_mcq_game::ShowMultiRules() {
    App& a = app();
    _MultiRules->x = kBannerIn;
    moveLocalX(a.tweens(), *_MultiRules, 0.f, kPanelSlide);
    moveLocalX(a.tweens(), *imgLine, kOffLeft, kPanelSlide);
    startRoutine(multiRules());
}

Routine multiplayer_mcq_game::multiRules() {
    co_await wait(kRulesFirst);
    // CompleteShowMultiRules: the hearts fly to where the game shows them.
    App& a = app();
    const auto heartsX = levelHeartsX(static_cast<float>(a.canvas().outputWidth()),
                                      static_cast<float>(a.canvas().outputHeight()));
    const std::pair<const char*, float> hearts[] = {{"imgHeart1", heartsX[0]}, {"imgHeart2", heartsX[1]}};
    for (const auto& [name, x] : hearts) {
        if (Object* heart = _MultiRules->require(name, a.log())) {
            moveLocalX(a.tweens(), *heart, x, 0.4);
            moveLocalY(a.tweens(), *heart, 343.f, 0.5);
            scaleTo(a.tweens(), *heart, 0.65f, 0.5);
        }
    }
    co_await wait(kRulesSecond);
    // CompleteShowMultiRules2.
    moveLocalX(a.tweens(), *_MultiRules, kBannerOut, kPanelSlide);
    ShowLevel(1);
}

void multiplayer_mcq_game::ShowLevel(int level) {
    App& a = app();
    setText(_Level->require("txLevel", a.log()), "Level " + std::to_string(level));
    setText(_Level->find("txSubtitle"), kLevelSubtitles[std::clamp(level, 1, 3) - 1]);
    _Level->x = kBannerIn;
    moveLocalX(a.tweens(), *_Level, 0.f, kPanelSlide);
    moveLocalX(a.tweens(), *imgLine, kOffLeft, kPanelSlide);
    startRoutine(levelBanner());
}

Routine multiplayer_mcq_game::levelBanner() {
    co_await wait(kBannerShows);
    // CompleteShowlevel.
    App& a = app();
    moveLocalX(a.tweens(), *_Level, kBannerOut, kPanelSlide);
    StartTurn();
    GamePanel->x = kOffRight;
    moveLocalX(a.tweens(), *GamePanel, 0.f, kPanelSlide);
    imgLine->x = kOffRight;
    moveLocalX(a.tweens(), *imgLine, 0.f, kPanelSlide);
}

void multiplayer_mcq_game::StartTurn() {
    if (isEnded)
        return;
    if (Object* feedback = ui("correct_wrong"))
        feedback->setActive(false);
    if (Object* timer = ui("_Timer"))
        timer->setActive(true);
    if (!app().rooms().isMasterClient())
        return;
    // The turn of the question picked last; a second call (a button, a banner) begins no other.
    const int wanted = referencetototalquestions - totalquestionstoask;
    if (m_turnManager->turn() < wanted)
        m_turnManager->beginTurn();
}

void multiplayer_mcq_game::onTurnBegins(int) {
    if (isEnded)
        return;
    App& a = app();
    const Room* room = a.rooms().room();
    int alive = 0;
    if (room) {
        for (const RoomPlayer& p : room->players)
            alive += (p.local ? Main::leben(a) : m_peers->of(p.actor).leben) != 0 ? 1 : 0;
    }
    const int t = totalquestionstoask;
    if (alive == 0 || t < 0) {
        EndGame();
        return;
    }
    m_turnManager->setTurnDuration(turnSeconds);
    tipp = 0;
    m_turnRunning = true;
    setText(ui("txZähler"), mcqduel::counterText(t));

    // The question leaves the pool as its turn begins: the master picks the next one only after
    // this, so every client's pool matches the master's when its pick arrives.
    if (currentquestionnumber < 0 || currentquestionnumber >= static_cast<int>(unansweredQuestions.size())) {
        a.log().error("duel: question {} is not in the pool of {}", currentquestionnumber,
                      unansweredQuestions.size());
        currentQuestion.reset();
        questiontxtfield->text = "This question could not be found.";
        return;
    }
    const auto at = unansweredQuestions.begin() + currentquestionnumber;
    currentQuestion = mcqduel::arrangeAnswers(*at, nright);
    unansweredQuestions.erase(at);

    a.analytics().customEvent("Multi Question", {{"Question", referencetototalquestions - t}});
    questiontxtfield->text = currentQuestion->mcq;
    option1->text = currentQuestion->option1;
    option2->text = currentQuestion->option2;
    option3->text = currentQuestion->option3;
    option4->text = currentQuestion->option4;
    // The card and the answers rest in the scene's own colours while the turn runs: red would
    // read as an alarm, grey as answers that cannot be taken.
    setColor(ui("Questions Panel"), a.paletteColor(palette::panel));
    for (int k = 1; k <= mcqduel::kAnswers; ++k) {
        if (Object* answer = answerBackground(k)) {
            Object* const one[] = {answer};
            reveal::clearAnswers(a, one);
        }
        for (int j = 1; j <= mcqduel::kAnswers; ++j) {
            if (Object* m = marker(k, j))
                m->setActive(false);
        }
    }
}

void multiplayer_mcq_game::onTurnCompleted(int) {
    // Everybody has answered: the turn's time ends at once.
    m_turnManager->setTurnDuration(0);
}

void multiplayer_mcq_game::onTurnTimeEnds(int) {
    m_turnRunning = false;
    if (isEnded)
        return;
    ShowAuflösung(tipp);
    updatescores();
    SetNextQuestionNumber();
}

void multiplayer_mcq_game::optionSelected(int k, bool publishLostLife) {
    if (k < 1 || k > mcqduel::kAnswers)
        return;
    // An answer counts only while its turn runs: not before it, not after its reveal.
    if (!m_turnRunning || isEnded || !currentQuestion || tipp != 0)
        return;
    App& a = app();
    RoomsClient& rooms = a.rooms();
    // Without a link the answer could reach the others only after the turn: it is not taken.
    if (!rooms.inRoom() || rooms.rejoining())
        return;
    const int local = localActor();
    const int lives = Main::leben(a);
    if (lives > 0) {
        if (currentQuestion->isCorrect(k)) {
            // The player counts its own points, so a peer that tampers with the score cannot
            // make a later point vanish.
            const int points = localScore() + 1;
            rooms.setScore(local, points);
            m_peers->acceptScore(local, points);
        } else if (publishLostLife && !SetHashTable(local, McqDuelPeers::kLeben, lives - 1)) {
            return;
        }
    }
    const double remaining = m_turnManager->remainingSeconds();
    ratezeit = remaining > 0 ? turnSeconds - static_cast<float>(remaining) : turnSeconds;
    tipp = k;
    if (!SetHashTable(local, McqDuelPeers::kTipp, k))
        return;
    SetTippPoint(k);
    m_turnManager->sendMove(nullptr, true);
}

void multiplayer_mcq_game::SetTippPoint(int t) {
    const int actor = localActor();
    const std::string tag = actor != 0 ? m_peers->of(actor).tag : std::string();
    const bool alive = Main::leben(app()) > 0;
    for (int k = 1; k <= mcqduel::kAnswers; ++k) {
        for (int j = 1; j <= mcqduel::kAnswers; ++j) {
            Object* m = marker(k, j);
            if (!m)
                continue;
            m->setActive(j == 1 && k == t);
            if (Object* name = m->find("txName"); name && name->text) {
                name->text->text = tag;
                name->text->color = app().paletteColor(palette::tagText);
            }
            Color red = app().paletteColor(palette::revealWrong);
            red.a = alive ? 1.f : 0.5f;
            setColor(m, red);
        }
    }
}

void multiplayer_mcq_game::ShowAuflösung(int selected) {
    if (!currentQuestion)
        return;
    App& a = app();
    Shared& s = state();
    int& lives = Main::leben(a);
    const int local = localActor();
    if (lives >= 1)
        s.rundenzeit += selected != 0 ? ratezeit : turnSeconds;
    SetHashTable(local, McqDuelPeers::kZeit, s.rundenzeit);
    a.prefs().setFloat(key::Zeit, s.rundenzeit);
    a.prefs().setInt(key::Score, localScore());
    a.prefs().save();

    if (Object* timer = ui("_Timer"))
        timer->setActive(false);
    setColor(ui("Questions Panel"), a.paletteColor(palette::revealNeutral));
    const int correct = currentQuestion->correctOption();
    std::array<Object*, mcqduel::kAnswers> answers{};
    std::array<bool, mcqduel::kAnswers> rightAnswers{};
    for (int k = 1; k <= mcqduel::kAnswers; ++k) {
        answers[static_cast<std::size_t>(k - 1)] = answerBackground(k);
        rightAnswers[static_cast<std::size_t>(k - 1)] = k == correct;
    }
    reveal::showAnswers(a, answers, rightAnswers, selected);
    const bool right = selected != 0 && selected == correct;
    quizsound::verdict(a, selected, right);

    Object* feedback = ui("correct_wrong");
    Object* feedbackText = feedback ? feedback->require("Text", a.log()) : nullptr;
    std::string message;
    if (selected == 0) {
        message = std::string(reveal::kTimeUp) + " – " + nextMessage(s.timeout, s.ntimeout);
        if (lives >= 1)
            SetHashTable(local, McqDuelPeers::kLeben, lives - 1);
    } else {
        message = right ? nextMessage(s.success, s.nsuccess) : nextMessage(s.fail, s.nfail);
    }
    if (!right && lives >= 1) {
        const int n = lives;
        loseHeart(n);
        lives = n - 1;
        int alive = 0;
        if (const Room* room = a.rooms().room()) {
            for (const RoomPlayer& p : room->players)
                alive += (p.local ? lives : m_peers->of(p.actor).leben) > 0 ? 1 : 0;
        }
        if (alive >= 1 && lives == 0)
            message = kOutOfCompetition;
    }
    setText(feedbackText, message);
    if (feedback)
        feedback->setActive(true);
    showMarkers();
    m_report.offer(currentQuestion->id);
    // Only the master's Next moves everybody on; the others see who they are waiting for.
    const bool master = a.rooms().isMasterClient();
    if (btnNext->button)
        btnNext->button->interactable = master;
    if (btnNext->text) {
        const RoomPlayer* leader = a.rooms().player(a.rooms().masterActor());
        btnNext->text->text =
            master ? "Next question  ›"
                   : "Waiting for " + (leader ? leader->nickName : std::string("the host")) + " …";
    }
    if (btnNext->image)
        btnNext->image->color = a.color(master ? "accent" : "panelLight").value_or(btnNext->image->color);
    if (btnNext->text)
        btnNext->text->color = a.color(master ? "textDark" : "textDim").value_or(btnNext->text->color);
    btnNext->setActive(true);
}

void multiplayer_mcq_game::loseHeart(int n) {
    App& a = app();
    const std::string name = "imgHeart" + std::to_string(n);
    if (Object* heart = ui(name)) {
        scaleTo(a.tweens(), *heart, 0.8f, 0.3);
        scaleTo(a.tweens(), *heart, 0.f, 0.5).delay(0.3);
        // Gone once it has shrunk, as in the solo game: nothing of it stays on screen.
        alphaTo(a.tweens(), *heart, 0.f, 0.8).onComplete([heart] { heart->setActive(false); });
    }
    // The level banner's and the rules' copies, which stand where the game's hearts are.
    for (Object* copy : {_Level->find(name), _MultiRules->find(name)}) {
        setAlpha(copy, 0.f);
        if (copy)
            copy->setActive(false);
    }
}

void multiplayer_mcq_game::showMarkers() {
    App& a = app();
    const Room* room = a.rooms().room();
    if (!room)
        return;
    int next[mcqduel::kAnswers + 1] = {1, 1, 1, 1, 1};
    for (const RoomPlayer& p : room->players) {
        const McqDuelPeer& peer = m_peers->of(p.actor);
        const int t = p.local ? tipp : peer.tipp;
        if (t < 1 || t > mcqduel::kAnswers || next[t] > mcqduel::kAnswers)
            continue;
        Object* m = marker(t, next[t]++);
        if (!m)
            continue;
        m->setActive(true);
        if (Object* name = m->find("txName"); name && name->text) {
            name->text->text = peer.tag;
            name->text->color = a.paletteColor(palette::tagText);
        }
        const Object* background = answerBackground(t);
        const Color grey = a.paletteColor(palette::revealNeutral);
        const bool neutral = background && background->image && background->image->color == grey;
        Color c = neutral ? a.paletteColor(palette::revealWrong) : grey;
        c.a = (p.local ? Main::leben(a) : peer.leben) > 0 ? 1.f : 0.5f;
        setColor(m, c);
    }
}

void multiplayer_mcq_game::updatescores() {
    localplayerscore->text = std::to_string(localScore());
    remoteplayerscore->text = std::to_string(opponentScore());
}

void multiplayer_mcq_game::OnbtnNext() {
    RoomsClient& rooms = app().rooms();
    if (!rooms.isMasterClient() || isEnded || m_turnRunning || !btnNext->activeSelf())
        return;
    rooms.rpc(kNextButton);
}

} // namespace lumbrik
