#include "multiplayer/multiplayer_mcq_game.h"

#include "app/app.h"
#include "multiplayer/mcq_duel_rpc.h"
#include "multiplayer/mcq_duel_rules.h"
#include "multiplayer/multiplayer_mcq_game_parts.h"
#include "platform/object_tweens.h"
#include "protocol/question_table.h"
#include "shell/scene_map.h"
#include "solo/MCQGameManager.h"
#include "solo/Main.h"
#include "solo/text_size.h"

#include <cmath>
#include <spdlog/spdlog.h>
#include <variant>

namespace lumbrik {

using nlohmann::json;
using namespace mcq_game;

namespace {

template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

} // namespace

// Set-up, the frame, the RPCs and the room's events; the waiting room, the turns and the result
// have files of their own.

multiplayer_mcq_game::multiplayer_mcq_game() = default;

multiplayer_mcq_game::~multiplayer_mcq_game() {
    // The duel borrows the solo game's lives counter; a solo game after it must start anew.
    if (m_peers)
        Main::leben(app()) = 0;
}

multiplayer_mcq_game::Shared& multiplayer_mcq_game::state() {
    return app().shared<Shared>();
}

void multiplayer_mcq_game::bind(Binder& b) {
    if (b.loading()) {
        b.field("questions", questions);
    } else {
        auto count = static_cast<std::int32_t>(questions.size());
        b.field("questions", count);
    }
    b.field("csvIni", csvIni);
    b.field("bad", bad);
    b.field("totalquestionstoask", totalquestionstoask);
    b.field("turnSeconds", turnSeconds);
    b.field("showstatetextfield", showstatetextfield);
    b.field("timetextfield", timetextfield);
    b.field("remoteplayernick", remoteplayernick);
    b.field("localplayernick", localplayernick);
    b.field("remoteplayerscore", remoteplayerscore);
    b.field("localplayerscore", localplayerscore);
    b.field("questiontxtfield", questiontxtfield);
    b.field("option1", option1);
    b.field("option2", option2);
    b.field("option3", option3);
    b.field("option4", option4);
    b.field("myfinalscoretxt", myfinalscoretxt);
    b.field("oppfinalscoretxt", oppfinalscoretxt);
    b.field("winorlosetxt", winorlosetxt);
    b.field("coinstxt", coinstxt);
    b.field("poolnotice", poolnotice);
    b.field("TimerFillImage", TimerFillImage);
    b.field("stars", stars);
    b.field("threestars", threestars);
    b.field("onestar", onestar);
    b.field("nostar", nostar);
    b.field("imgLine", imgLine);
    b.field("GamePanel", GamePanel);
    b.field("_Waiting", _Waiting);
    b.field("_MultiRules", _MultiRules);
    b.field("_Level", _Level);
    b.field("_LostPlayer", _LostPlayer);
    b.field("imgTimerCicle", imgTimerCicle);
    b.field("btnBack", btnBack);
    b.field("btnNext", btnNext);
    b.field("enterName", enterName);
    b.field("inputName", inputName);
    b.field("inputAffiliation", inputAffiliation);
    b.field("badword", badword);
    if (b.loading() && totalquestionstoask != mcqduel::kQuestionsPerDuel)
        b.reject("totalquestionstoask", "the duel's levels, banners and counter are made for 9 questions");
    if (b.loading() && !(turnSeconds > 0.f))
        b.reject("turnSeconds", "a turn needs some time");
    if (!b.loading()) {
        b.field("referencetototalquestions", referencetototalquestions);
        b.field("currentquestionnumber", currentquestionnumber);
        b.field("nright", nright);
        b.field("tipp", tipp);
        b.field("ratezeit", ratezeit);
        b.field("isEnded", isEnded);
        b.field("isstartet", isstartet);
        auto pool = static_cast<std::int32_t>(unansweredQuestions.size());
        b.field("unansweredQuestions", pool);
        json current = currentQuestion ? json(*currentQuestion) : json();
        b.field("currentQuestion", current);
        b.field("coins", coins);
        b.field("turnRunning", m_turnRunning);
        b.field("poolProblem", m_poolProblem);
    }
    b.handler("OnbtnGO", [this] { OnbtnGO(); });
    b.handler("OnbtnNext", [this] { OnbtnNext(); });
    b.handler("OnbtnBack", [this] { OnbtnBack(); });
    b.handler("OnbtnLostPlayerOK", [this] { OnbtnLostPlayerOK(); });
    b.handler("StartTurn", [this] { StartTurn(); });
    b.handler("option1selected", [this] { option1selected(); });
    b.handler("option2selected", [this] { option2selected(); });
    b.handler("option3selected", [this] { option3selected(); });
    b.handler("option4selected", [this] { option4selected(); });
    b.handler("OnbtnOptionSelected", [this](const std::string& arg) {
        try {
            OnbtnOptionSelected(std::stoi(arg));
        } catch (const std::exception&) {
            app().log().error("OnbtnOptionSelected needs an answer position 1 to 4, got '{}'", arg);
        }
    });
    b.handler("returntomenu", [this] { returntomenu(); });
    b.handler("share", [this] { share(); });
    b.handler("OnbtnAddToHighscore", [this] { OnbtnAddToHighscore(); });
    b.handler("OnbtnCancel", [this] { OnbtnCancel(); });
    b.handler("OnbtnSubmit", [this] { OnbtnSubmit(); });
    b.handler("ValidateInput", [this](const std::string& text) { ValidateInput(text); });
    // The duel does not wait for one player's report: its clock runs on under the panel.
    m_report.bind(b, app(), false);
}

void multiplayer_mcq_game::bindShared(Binder& b) {
    Shared& s = state();
    b.field("rundenzeit", s.rundenzeit);
    b.field("nsuccess", s.nsuccess);
    b.field("nfail", s.nfail);
    b.field("ntimeout", s.ntimeout);
    b.field("leben", Main::leben(app()));
}

Object* multiplayer_mcq_game::ui(const std::string& path) const {
    return GamePanel->require("ui/" + path, app().log());
}

Object* multiplayer_mcq_game::answerBackground(int answer) const {
    return ui("Answers panel/option " + std::to_string(answer));
}

Object* multiplayer_mcq_game::marker(int answer, int j) const {
    return ui("Answers panel/option " + std::to_string(answer) + "/Scroll View/Viewport/Content/imgPoint" +
              std::to_string(j));
}

int multiplayer_mcq_game::localActor() const {
    return app().rooms().localActor();
}

int multiplayer_mcq_game::scoreOf(int actor) const {
    return m_peers->of(actor).score;
}

int multiplayer_mcq_game::localScore() const {
    return scoreOf(localActor());
}

int multiplayer_mcq_game::opponentScore() const {
    const RoomPlayer* opponent = app().rooms().nextPlayer();
    return opponent ? scoreOf(opponent->actor) : 0;
}

int multiplayer_mcq_game::bestOtherScore() const {
    // Settling against one chosen opponent would let two players of a room of three or four both
    // win, and give a loser's screen a win; the best of the others decides for everybody alike.
    const Room* room = app().rooms().room();
    std::optional<int> best;
    if (room) {
        for (const RoomPlayer& p : room->players) {
            if (!p.local)
                best = std::max(best.value_or(scoreOf(p.actor)), scoreOf(p.actor));
        }
    }
    return best.value_or(0);
}

void multiplayer_mcq_game::start() {
    app().audio().stopMusic();
    applyTextSize(app(), {questiontxtfield, option1, option2, option3, option4});
    App& a = app();
    RoomsClient& rooms = a.rooms();
    m_listening = rooms.listen(*this);
    m_peers = std::make_unique<McqDuelPeers>(a.log(), totalquestionstoask, turnSeconds);
    if (const Room* room = rooms.room())
        m_peers->adopt(*room);

    findWaitingRoom();
    GamePanel->x = kOffRight;
    _Waiting->x = 0.f;
    ReadQuestions();
    Readini();
    Main::leben(a) = mcqduel::kLives;
    referencetototalquestions = totalquestionstoask;
    isEnded = false;
    update_starting_texts();

    m_turnManager = std::make_unique<TurnManager>(rooms, static_cast<TurnListener*>(this));
    m_turnManager->setTurnDuration(turnSeconds);

    a.prefs().setString(key::Name, rooms.nickName());
    a.prefs().save();

    if (rooms.inRoom())
        SetHashTable(localActor(), McqDuelPeers::kTipp, 0);
    SetTippPoint(0);
    Main::leben(a) = mcqduel::kLives;
    if (rooms.inRoom())
        SetHashTable(localActor(), McqDuelPeers::kLeben, mcqduel::kLives);

    // Both lives shown in every set of hearts (a lost heart is faded and hidden in each).
    for (const char* name : {"imgHeart1", "imgHeart2"}) {
        for (Object* copy : {ui(name), _Level->require(name, a.log()), _MultiRules->find(name)}) {
            if (copy) {
                copy->setActive(true);
                setAlpha(copy, 1.f);
            }
        }
    }
    if (m_waitingRoom.play)
        m_waitingRoom.play->setActive(false);
    m_timerPointer = imgTimerCicle->find("_PointMove");
    m_timerKnob = m_timerPointer ? m_timerPointer->find("Knob") : nullptr;
    if (m_timerKnob)
        m_knobRadius = std::hypot(m_timerKnob->x, m_timerKnob->y);
    btnNext->setActive(false);
    _LostPlayer->setActive(false);
    if (Object* feedback = ui("correct_wrong"))
        feedback->setActive(false);
    m_form.wire(app(), *enterName, *inputName, *inputAffiliation, *badword);
    for (InputField* field : {inputName, inputAffiliation})
        field->onValueChanged.push_back([this](const std::string& text) { ValidateInput(text); });
}

void multiplayer_mcq_game::findWaitingRoom() {
    auto& log = app().log();
    m_waitingRoom.headline = _Waiting->require("txHeadline", log);
    for (std::size_t k = 0; k < m_waitingRoom.slots.size(); ++k) {
        WaitingSlot& slot = m_waitingRoom.slots[k];
        slot.object = _Waiting->require("imgPlayer" + std::to_string(k + 1), log);
        slot.name = slot.object ? slot.object->require("txName", log) : nullptr;
        slot.crown = slot.object ? slot.object->find("Crown") : nullptr;
    }
    m_waitingRoom.play = _Waiting->require("Play !", log);
}

void multiplayer_mcq_game::ReadQuestions() {
    // A new pool for every duel, in the order of the list, so that the master's indexes name the
    // same question on every client. The right answer stays in option1 until a turn places it.
    unansweredQuestions.clear();
    int dropped = 0;
    for (const mcqquestion& q : questions) {
        const bool usable = !q.mcq.empty() && q.level >= 1 && q.level <= 3 && !q.option1.empty() &&
                            !q.option2.empty() && !q.option3.empty() && !q.option4.empty();
        if (!usable) {
            ++dropped;
            continue;
        }
        mcqquestion entry = q;
        entry.atrue = true;
        entry.btrue = entry.ctrue = entry.dtrue = false;
        unansweredQuestions.push_back(std::move(entry));
    }
    if (dropped > 0)
        app().log().error(
            "duel: {} of {} questions have no text, an empty answer or a level outside 1-3; left out",
            dropped, questions.size());
    m_poolProblem.clear();
    if (unansweredQuestions.empty())
        m_poolProblem =
            "No questions could be loaded for the duel, so it cannot start. Please reinstall the game.";
    else if (static_cast<int>(unansweredQuestions.size()) < totalquestionstoask)
        m_poolProblem = "The duel needs " + std::to_string(totalquestionstoask) + " questions but only " +
                        std::to_string(unansweredQuestions.size()) + " could be loaded, so it cannot start.";
    if (!m_poolProblem.empty())
        app().log().error("duel: {}", m_poolProblem);
}

void multiplayer_mcq_game::Readini() {
    Shared& s = state();
    auto text = app().content().read(csvIni);
    if (!text)
        app().log().error("duel: feedback messages {} cannot be read", csvIni);
    MessageLists lists = readSettingsSheet(text.value_or(""), app().log());
    s.success = std::move(lists.success);
    s.timeout = std::move(lists.timeout);
    s.fail = std::move(lists.fail);
    s.levelmsg = std::move(lists.levelmsg);
}

bool multiplayer_mcq_game::SetHashTable(int actor, const char* key, const json& value) {
    RoomsClient& rooms = app().rooms();
    if (!rooms.inRoom())
        return false; // the interruption has been seen to, or will be
    rooms.setPlayerProperties(actor, {{key, value}});
    const RoomPlayer* p = rooms.player(actor);
    if (!p || p->property(key) != value) {
        app().log().error("duel: player {}'s \"{}\" could not be set to {}; leaving the duel", actor, key,
                          value.dump());
        OnbtnBack();
        return false;
    }
    m_peers->accept(actor, {{key, value}});
    return true;
}

void multiplayer_mcq_game::update(double) {
    App& a = app();
    // An open report panel takes the back key and the keys; the duel itself goes on below.
    const bool reporting = m_report.update();
    if (!reporting && a.device().backKeyPressed()) {
        OnbtnBack();
        return;
    }
    // Desktop keys: 1-4 answer, Return is Next.
    if (const int k = a.device().answerKeyPressed(); !reporting && k >= 1 && k <= mcqduel::kAnswers)
        optionSelected(k, true);
    if (!reporting && a.device().keyPressed("Return") && btnNext->activeInHierarchy())
        OnbtnNext();

    RoomsClient& rooms = a.rooms();
    const Room* room = rooms.room();
    if (!room)
        return;
    if (room->playerCount() == room->maxPlayers) {
        if (room->open)
            rooms.setRoomOpen(false);
        if (!isEnded && m_turnManager->turn() >= 1) {
            if (!isstartet) {
                isstartet = true;
                moveLocalX(a.tweens(), *GamePanel, 0.f, kWaitingSlide);
                moveLocalX(a.tweens(), *_Waiting, kOffLeft, kWaitingSlide);
            }
            updateTimer();
        }
    } else if (!room->open && !isEnded) {
        // A room closes only once it is full: fewer players in it now means one has left.
        LostPlayer(kPlayerLeft);
    }
    if (!isstartet && rooms.inRoom())
        update_starting_texts();
}

void multiplayer_mcq_game::onRpc(const RoomRpc& rpc) {
    const mcqduel::RpcLimits limits{app().rooms().fromMaster(rpc.from), referencetototalquestions,
                                    unansweredQuestions.size()};
    std::visit(Overloaded{
                   [](const mcqduel::OtherRpc&) {}, // not the duel's
                   [this](const mcqduel::RefusedRpc& r) { app().log().warn("duel: {}; ignored", r.reason); },
                   [this](const mcqduel::QuestionPick& p) {
                       rcvRPC_QuestionNumber(p.number, p.right, p.totaltoask);
                   },
                   [this](const mcqduel::ShowLevel1Call&) { ShowLevel1(); },
                   [this](const mcqduel::NextButtonCall&) { rpcNextButton(); },
                   [this](const mcqduel::NextQuestionCall& n) { rpcNextQuestion(n.totaltoask); },
               },
               mcqduel::parseDuelRpc(rpc, limits));
}

void multiplayer_mcq_game::LostPlayer(const std::string& message) {
    if (isEnded)
        return;
    isEnded = true;
    m_turnRunning = false;
    timetextfield->text = "0.0";
    showstatetextfield->text = "Lost Player";
    questiontxtfield->text.clear();
    setText(_LostPlayer->require("Text", app().log()), message);
    startRoutine(ShowLostPanel());
}

Routine multiplayer_mcq_game::ShowLostPanel() {
    co_await wait(kLostPanelAfter);
    _LostPlayer->setActive(true);
    if (app().rooms().inRoom())
        app().rooms().leaveRoom();
}

void multiplayer_mcq_game::onConnectionLost(const RoomsProblem& problem) {
    app().log().warn("duel: rooms service: {} ({})", problem.message, toString(problem.cause));
    if (m_resultShown)
        return; // the result stands; nothing more is needed from the service
    LostPlayer(kDisconnected);
}

void multiplayer_mcq_game::OnbtnBack() {
    App& a = app();
    RoomsClient& rooms = a.rooms();
    if (rooms.inRoom()) {
        rooms.setScore(localActor(), 0);
        rooms.leaveRoom();
    }
    rooms.disconnect();
    a.scenes().load(scene::playWithFriend);
}

void multiplayer_mcq_game::onPause(bool paused) {
    // Only a duel interrupted before its first turn stays on screen.
    if (paused && (isstartet || !isEnded))
        OnbtnBack();
}

void multiplayer_mcq_game::onJoinedRoom(bool) {
    if (const Room* room = app().rooms().room())
        m_peers->adopt(*room);
    if (!isstartet)
        update_starting_texts();
}

void multiplayer_mcq_game::onPlayerEntered(const RoomPlayer& player) {
    m_peers->accept(player.actor, player.properties);
    m_peers->acceptScore(player.actor, player.score);
    if (!isstartet)
        update_starting_texts();
}

void multiplayer_mcq_game::onPlayerLeft(const RoomPlayer&, bool) {
    if (!isstartet && app().rooms().inRoom())
        update_starting_texts();
}

void multiplayer_mcq_game::onPlayerPropertiesChanged(const RoomPlayer& player, const json& changed, int) {
    m_peers->accept(player.actor, changed);
}

void multiplayer_mcq_game::onPlayerScoreChanged(const RoomPlayer& player, int) {
    m_peers->acceptScore(player.actor, player.score);
}

} // namespace lumbrik
