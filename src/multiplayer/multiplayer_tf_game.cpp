#include "multiplayer/multiplayer_tf_game.h"

#include "app/app.h"
#include "app/palette.h"
#include "multiplayer/tf_duel_order.h"
#include "multiplayer/tf_duel_result.h"
#include "share/android_intent.h"
#include "share/share_texts.h"
#include "shell/scene_map.h"
#include "solo/Main.h"
#include "solo/answer_reveal.h"
#include "solo/question_pool.h"
#include "solo/text_size.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <spdlog/spdlog.h>

namespace lumbrik {

using nlohmann::json;

namespace {

constexpr const char* kGameOverTrigger = "multiplayer_gameover";
constexpr const char* kAskLine = "True or false?";

// Gives `target` the look of `look`: its image and its text (a look without text clears it).
void showLook(Object& target, const Object& look) {
    if (look.image) {
        if (!target.image)
            target.image = std::make_unique<Image>();
        *target.image = *look.image;
    }
    if (look.text) {
        if (!target.text)
            target.text = std::make_unique<Text>();
        *target.text = *look.text;
    } else if (target.text) {
        target.text->text.clear();
    }
}

// The turn a room property value stands for, as the turn manager reads it (0 for anything that is
// not a positive integer).
int turnOf(const json& value) {
    if (!value.is_number_integer())
        return 0;
    return static_cast<int>(
        std::clamp<std::int64_t>(value.get<std::int64_t>(), 0, std::numeric_limits<int>::max()));
}

} // namespace

void multiplayer_tf_game::bind(Binder& b) {
    // The duel does not wait for one player's report: its clock runs on under the panel.
    m_report.bind(b, app(), false);
    b.field("questions", questions);
    b.field("totalquestionstoask", totalquestionstoask);
    b.field("turnSeconds", turnSeconds);
    if (b.loading() && !(turnSeconds > 0.f))
        b.reject("turnSeconds", "a turn needs some time");
    b.field("revealSeconds", revealSeconds);
    if (b.loading() && !(revealSeconds >= 0.f && revealSeconds <= 60.f))
        b.reject("revealSeconds", "the pause between turns lies between 0 and 60 seconds");
    b.field("status_textfield", status_textfield);
    b.field("question_textfield", question_textfield);
    b.field("time_textfield", time_textfield);
    b.field("winorlose_textfield", winorlose_textfield);
    b.field("remoteplayername_textfield", remoteplayername_textfield);
    b.field("localplayername_textfield", localplayername_textfield);
    b.field("remoteplayerscore_textfield", remoteplayerscore_textfield);
    b.field("localplayerscore_textfield", localplayerscore_textfield);
    b.field("remoteplayerscore_gameend_textfield", remoteplayerscore_gameend_textfield);
    b.field("localplayerscore_gameend_textfield", localplayerscore_gameend_textfield);
    b.field("coins_textfield", coins_textfield);
    b.field("answershowimage", answershowimage);
    b.field("stars", stars);
    b.field("transparentimg", transparentimg);
    b.field("correctimg", correctimg);
    b.field("wrongimage", wrongimage);
    b.field("nostars", nostars);
    b.field("onestar", onestar);
    b.field("threestars", threestars);
    b.field("answerspanel", answerspanel);
    b.field("rightanswer", rightanswer, Binder::Need::Optional);
    b.field("TimerFillImage", TimerFillImage);
    b.field("gameoveranim", gameoveranim);
    b.field("waitingpanel", waitingpanel, Binder::Need::Optional);
    b.field("betweenturns", betweenturns, Binder::Need::Optional);
    if (!b.loading()) {
        b.field("referencetototalquestions", referencetototalquestions);
        b.field("currentquestionnumber", currentquestionnumber);
        b.field("coins", coins);
        b.field("isEnded", isEnded);
        int turnNumber = m_turn;
        b.field("turn", turnNumber);
        std::int32_t local = m_localScore;
        std::int32_t opponent = opponentScore();
        b.field("localScore", local);
        b.field("opponentScore", opponent);
        b.field("canAnswer", m_canAnswer);
    }
    b.handler("trueSelected", [this] { trueSelected(); });
    b.handler("falseSelected", [this] { falseSelected(); });
    b.handler("StartTurn", [this] { StartTurn(); });
    b.handler("returntomenu", [this] { returntomenu(); });
    b.handler("share", [this] { share(); });
}

void multiplayer_tf_game::start() {
    app().audio().stopMusic();
    applyTextSize(app(), {question_textfield});
    RoomsClient& rooms = app().rooms();
    // Before the turn manager, so that a change of the turn number is checked here first.
    m_listening = rooms.listen(*this);

    // Of a pair of statements only one is asked, so a pair counts once.
    const auto available = static_cast<std::int32_t>(
        std::min<std::size_t>(duelStatementsAvailable(questions), std::numeric_limits<std::int32_t>::max()));
    if (totalquestionstoask > available) {
        app().log().warn("the duel asks for {} statements but its list holds {}; playing {}",
                         totalquestionstoask, available, available);
        totalquestionstoask = available;
    }
    referencetototalquestions = totalquestionstoask;
    answerspanel->setActive(false);
    isEnded = false;
    showLook(*answershowimage, *transparentimg);
    if (waitingpanel)
        waitingpanel->setActive(true);
    updatetextfields();
    turnManager = std::make_unique<TurnManager>(rooms, static_cast<TurnListener*>(this));
    turnManager->setTurnDuration(turnSeconds);

    if (referencetototalquestions <= 0) {
        refuse(questions.empty() ? "its list of statements is empty" : "it is set to ask no statements");
        return;
    }
    // A turn that began while this scene was loading is taken over as it stands.
    if (const int running = turnManager->turn(); running > 0 && running <= referencetototalquestions) {
        m_turn = running - 1;
        beginTurn(running);
    } else if (running > 0) {
        app().log().warn("the room is at turn {}, past this duel's {} statements; waiting for the master",
                         running, referencetototalquestions);
    }
    if (const Room* room = rooms.room()) {
        for (const RoomPlayer& p : room->players)
            acceptScore(p, p.actor);
    }
    checkFull();
}

void multiplayer_tf_game::refuse(const std::string& why) {
    app().log().error("the true/false duel cannot start: {}", why);
    m_refused = true;
    isEnded = true;
    m_canAnswer = false;
    answerspanel->setActive(false);
    for (Object* panel : {waitingpanel, betweenturns}) {
        if (panel)
            panel->setActive(false);
    }
    status_textfield->text = "This duel has no statements, so it cannot start.";
    question_textfield->text = "Please update the game and try again.";
    time_textfield->text.clear();
    TimerFillImage->fill = 0.f;
    // Nobody should wait in a full room for a duel that never begins.
    if (app().rooms().inRoom())
        app().rooms().leaveRoom();
}

void multiplayer_tf_game::updatetextfields() {
    if (const RoomPlayer* opponent = app().rooms().nextPlayer()) {
        remoteplayername_textfield->text = opponent->nickName;
        remoteplayerscore_textfield->text = std::to_string(opponentScore());
    } else {
        TimerFillImage->fill = 0.f;
        time_textfield->text.clear();
        remoteplayername_textfield->text = "waiting for another player";
        status_textfield->text = "Please Wait...";
        question_textfield->text.clear();
    }
    localplayername_textfield->text = "YOU";
}

void multiplayer_tf_game::checkFull() {
    const Room* room = app().rooms().room();
    if (!room || m_refused || room->playerCount() != room->maxPlayers)
        return;
    status_textfield->text = "All players have joined";
    if (m_turn == 0)
        StartTurn();
}

void multiplayer_tf_game::StartTurn() {
    RoomsClient& rooms = app().rooms();
    const Room* room = rooms.room();
    if (!turnManager || isEnded || !room || !rooms.isMasterClient())
        return;
    m_nextRequestedAfter = m_turn;
    const json& current = room->property(TurnManager::kTurnKey);
    if (turnOf(current) == m_turn) {
        turnManager->beginTurn();
        return;
    }
    // Somebody has written another turn number into the room: put the duel's next one there.
    if (m_repairFrom && *m_repairFrom == current)
        return; // asked already
    m_repairFrom = current;
    app().log().warn("the room's turn number {} is not this duel's turn {}; setting turn {}", current.dump(),
                     m_turn, m_turn + 1);
    rooms.setRoomProperties({{TurnManager::kTurnKey, m_turn + 1}}, {{TurnManager::kTurnKey, current}},
                            TurnManager::kStartKey);
}

void multiplayer_tf_game::onTurnBegins(int turn) {
    if (isEnded)
        return;
    if (turn != m_turn + 1) {
        app().log().warn("turn {} ignored: this duel is at turn {}", turn, m_turn);
        return;
    }
    beginTurn(turn);
}

void multiplayer_tf_game::beginTurn(int turn) {
    m_turn = turn;
    m_report.withdraw();
    m_repairFrom.reset();
    m_verdict.clear();
    m_turnStartMs = app().rooms().serverTimeMs() - std::llround(turnManager->elapsedSeconds() * 1000.0);
    showLook(*answershowimage, *transparentimg);
    answerspanel->setActive(true);
    if (waitingpanel)
        waitingpanel->setActive(false);
    // Counted from the turn number rather than turn by turn, so a turn that began while the scene
    // was loading does not shift the end.
    totalquestionstoask = referencetototalquestions - (turn - 1);
    if (totalquestionstoask <= 0) {
        EndGame();
        return;
    }
    --totalquestionstoask;
    if (m_order.empty()) {
        const Room* room = app().rooms().room();
        m_order = duelStatementOrder(questions, room ? room->name : std::string(),
                                     static_cast<std::size_t>(referencetototalquestions));
    }
    // turn <= referencetototalquestions == m_order.size()
    currentquestionnumber = static_cast<std::int32_t>(m_order[static_cast<std::size_t>(turn - 1)]);
    question_textfield->text = questions[static_cast<std::size_t>(currentquestionnumber)].question;
    if (rightanswer) {
        rightanswer->text = kAskLine;
        rightanswer->color = app().paletteColor(palette::accent);
    }
    m_canAnswer = true;
}

void multiplayer_tf_game::showRightAnswer() {
    if (!rightanswer || currentquestionnumber < 0 ||
        currentquestionnumber >= static_cast<int>(questions.size()))
        return;
    const bool isTrue = questions[static_cast<std::size_t>(currentquestionnumber)].isTrue;
    rightanswer->text = std::string(reveal::kRightMark) + " The answer is " + (isTrue ? "True" : "False");
    rightanswer->color = app().paletteColor(palette::green);
    m_report.offer(questions[static_cast<std::size_t>(currentquestionnumber)].id);
}

void multiplayer_tf_game::answer(bool saidTrue) {
    // Without a link the point could reach the other only after the turn: it is not taken.
    if (!m_canAnswer || isEnded || app().rooms().rejoining())
        return;
    m_canAnswer = false;
    RoomsClient& rooms = app().rooms();
    if (saidTrue == questions[static_cast<std::size_t>(currentquestionnumber)].isTrue) {
        m_verdict = "Correct";
        app().audio().play(sound::right);
        showLook(*answershowimage, *correctimg);
        ++m_localScore;
        if (rooms.inRoom())
            rooms.addScore(rooms.localActor(), 1);
    } else {
        m_verdict = "Wrong";
        app().audio().play(sound::wrong);
        showLook(*answershowimage, *wrongimage);
    }
    status_textfield->text = m_verdict;
    answerspanel->setActive(false);
    showRightAnswer();
}

void multiplayer_tf_game::onTurnTimeEnds(int turn) {
    endTurnTime(turn);
}

// Only reached when every player sent a finishing move, which this duel never does.
void multiplayer_tf_game::onTurnCompleted(int turn) {
    endTurnTime(turn);
}

void multiplayer_tf_game::endTurnTime(int turn) {
    if (isEnded || turn != m_turn || m_timeEndedTurn == turn)
        return;
    m_timeEndedTurn = turn;
    if (m_canAnswer) {
        // No answer in time: say so, and what the answer was.
        m_verdict = reveal::kTimeUp;
        status_textfield->text = m_verdict;
        app().audio().play(sound::timeup);
        showRightAnswer();
    }
    // An answer after this would reach the others only after the next turn had begun there.
    m_canAnswer = false;
    answerspanel->setActive(false);
    updatescores();
    // The master starts the next turn once the reveal is over (see update()).
    if (revealSeconds <= 0.f)
        StartTurn();
}

void multiplayer_tf_game::updatescores() {
    localplayerscore_textfield->text = std::to_string(m_localScore);
    remoteplayerscore_textfield->text = std::to_string(opponentScore());
}

double multiplayer_tf_game::remainingSeconds() const {
    if (turnManager && turnManager->turn() == m_turn)
        return turnManager->remainingSeconds();
    const double elapsed = static_cast<double>(app().rooms().serverTimeMs() - m_turnStartMs) / 1000.0;
    const double length = turnSeconds;
    return std::clamp(length - elapsed, 0.0, length);
}

void multiplayer_tf_game::update(double) {
    Device& device = app().device();
    // An open report panel takes the back key and the keys; the duel itself goes on below.
    const bool reporting = m_report.update();
    if (!reporting && device.backKeyPressed()) {
        leaveDuel();
        return;
    }
    if (!reporting && device.keyPressed("T"))
        trueSelected();
    else if (!reporting && device.keyPressed("F"))
        falseSelected();
    RoomsClient& rooms = app().rooms();
    const Room* room = rooms.room();
    if (!room)
        return;
    // The master moves on when the reveal is over; one that took over from a master who left, or
    // whose own time end never came, ends the turn's time itself first.
    if (!isEnded && m_turn >= 1 && rooms.isMasterClient() && m_nextRequestedAfter < m_turn) {
        const double elapsed = static_cast<double>(rooms.serverTimeMs() - m_turnStartMs) / 1000.0;
        if (m_timeEndedTurn != m_turn && elapsed > turnSeconds + kTurnGraceSeconds) {
            app().log().info("turn {} is over; ending its time here", m_turn);
            endTurnTime(m_turn);
        }
        if (m_timeEndedTurn == m_turn && elapsed >= static_cast<double>(turnSeconds) + revealSeconds)
            StartTurn();
    }
    if (room->playerCount() == room->maxPlayers && room->open)
        rooms.setRoomOpen(false);
    // Turns begin only in a full room; once they run, the clock and the status line keep going to
    // the end, also for the one left when the opponent leaves.
    if (!isEnded && m_turn >= 1) {
        // The clock runs on while a link is down; the status line says who is missing.
        if (rooms.rejoining())
            status_textfield->text = "Connection lost. Reconnecting…";
        else if (const RoomPlayer* away = room->awayPlayer(rooms.localActor()))
            status_textfield->text = "waiting for " + away->nickName + " to reconnect…";
        else if (!m_verdict.empty())
            status_textfield->text = m_verdict; // kept through the reveal
        else
            status_textfield->text =
                "Question : " + std::to_string(m_turn) + " of " + std::to_string(referencetototalquestions);
        const double remaining = remainingSeconds();
        time_textfield->text = secondsText(static_cast<float>(remaining)) + " Seconds";
        TimerFillImage->fill = static_cast<float>(1.0 - remaining / turnSeconds);
    }
}

void multiplayer_tf_game::EndGame() {
    isEnded = true;
    m_report.withdraw();
    m_canAnswer = false;
    time_textfield->text = "0.0";
    status_textfield->text = "Game End";
    question_textfield->text.clear();
    answerspanel->setActive(false);
    calculatewinandloss();
    gameoveranim->setTrigger(kGameOverTrigger);
}

void multiplayer_tf_game::calculatewinandloss() {
    const std::int32_t a = m_localScore;
    const std::int32_t b = opponentScore();
    if (!app().rooms().nextPlayer())
        app().log().info("the duel ends without an opponent in the room; it is settled against 0");
    const tf_duel::Settlement result = tf_duel::settle(app().prefs(), a, b);
    winorlose_textfield->text = tf_duel::verdictText(result.outcome);
    switch (result.outcome) {
    case tf_duel::Outcome::Win:
        app().audio().play(sound::win);
        showLook(*stars, *threestars);
        break;
    case tf_duel::Outcome::Draw:
        app().audio().play(sound::draw);
        showLook(*stars, *onestar);
        break;
    case tf_duel::Outcome::Loss:
        app().audio().play(sound::loss);
        showLook(*stars, *nostars);
        break;
    }
    coins = result.newCoins;
    localplayerscore_gameend_textfield->text = "Your Score :     " + std::to_string(a);
    remoteplayerscore_gameend_textfield->text = "Opponent Score :     " + std::to_string(b);
    coins_textfield->text =
        std::to_string(result.newCoins) + "  Previously : " + std::to_string(result.oldCoins);
}

std::int32_t multiplayer_tf_game::opponentScore() const {
    // The best of the others, as the multiple-choice duel settles; a room of this duel holds two.
    const Room* room = app().rooms().room();
    if (!room)
        return 0;
    std::int32_t best = 0;
    for (const RoomPlayer& p : room->players) {
        if (const auto it = m_scores.find(p.actor); !p.local && it != m_scores.end())
            best = std::max(best, it->second);
    }
    return best;
}

void multiplayer_tf_game::acceptScore(const RoomPlayer& player, int by) {
    RoomsClient& rooms = app().rooms();
    if (player.local) {
        // Any player may write any score; this player's own stays what this screen counted.
        if (by != rooms.localActor() && player.score != m_localScore && !isEnded) {
            app().log().warn("actor {} set this player's score to {}; putting back {}", by, player.score,
                             m_localScore);
            rooms.setScore(rooms.localActor(), m_localScore);
        }
        return;
    }
    if (player.score < 0 || player.score > m_turn) {
        app().log().warn("ignoring score {} of actor {} (set by actor {}): a score lies between 0 and {}",
                         player.score, player.actor, by, m_turn);
        return;
    }
    if (!isEnded)
        m_scores[player.actor] = player.score;
}

void multiplayer_tf_game::onPlayerScoreChanged(const RoomPlayer& player, int by) {
    acceptScore(player, by);
}

void multiplayer_tf_game::onJoinedRoom(bool) {
    updatetextfields();
    checkFull();
}

void multiplayer_tf_game::onPlayerEntered(const RoomPlayer& player) {
    m_scores[player.actor] = 0;
    updatetextfields();
    checkFull();
}

void multiplayer_tf_game::onPlayerLeft(const RoomPlayer& player, bool disconnected) {
    app().log().info("actor {} {} the duel", player.actor, disconnected ? "lost the connection to" : "left");
}

void multiplayer_tf_game::onRoomPropertiesChanged(const json& changed, int by) {
    const auto it = changed.find(TurnManager::kTurnKey);
    if (it == changed.end() || isEnded)
        return;
    RoomsClient& rooms = app().rooms();
    if (it->is_number_integer() && it->get<std::int64_t>() == m_turn + 1) {
        if (!rooms.fromMaster(by))
            app().log().warn("turn {} was begun by actor {}, not by the master", m_turn + 1, by);
        return;
    }
    if (it->is_number_integer() && it->get<std::int64_t>() == m_turn)
        return;
    app().log().warn("ignoring turn number {} from actor {}: this duel is at turn {}", it->dump(), by,
                     m_turn);
    if (m_turn >= 1)
        StartTurn(); // the master puts the duel's next turn in its place
}

void multiplayer_tf_game::onRpc(const RoomRpc& call) {
    app().log().warn("ignoring RPC '{}' from actor {}: the true/false duel takes none", call.name, call.from);
}

void multiplayer_tf_game::onConnectionLost(const RoomsProblem& problem) {
    app().log().warn("rooms service: {} ({})", problem.message, toString(problem.cause));
    if (isEnded)
        return;
    m_canAnswer = false;
    answerspanel->setActive(false);
    if (betweenturns)
        betweenturns->setActive(false);
    status_textfield->text = "The connection to the duel was lost.";
}

void multiplayer_tf_game::leaveDuel() {
    RoomsClient& rooms = app().rooms();
    if (rooms.inRoom())
        rooms.setScore(rooms.localActor(), 0);
    rooms.disconnect();
    app().scenes().load(scene::multiplayerCategorySelect);
}

void multiplayer_tf_game::returntomenu() {
    leaveDuel();
}

void multiplayer_tf_game::share() {
    sharing::shareViaIntent(app(), sharing::appShareText(app().settings()));
}

} // namespace lumbrik
