#include "multiplayer/multiplayer_mcq_game.h"

#include "app/app.h"
#include "multiplayer/mcq_duel_rules.h"
#include "online/Leaderboard.h"
#include "online/entry_check.h"
#include "online/time_text.h"
#include "platform/object_tweens.h"
#include "questions/question_table.h"
#include "share/android_intent.h"
#include "share/share_texts.h"
#include "shell/scene_map.h"
#include "solo/MCQGameManager.h"
#include "solo/Main.h"
#include "solo/answer_reveal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <spdlog/spdlog.h>

namespace lumbrik {

using nlohmann::json;

namespace {

constexpr const char* kPlayerLeft = "Game Interrupted!\n\nOne player left\nthe room.";
constexpr const char* kDisconnected = "Game Interrupted!\n\nDisconnected from \nmultiplayer network.";
constexpr const char* kOutOfCompetition = "All lives lost. \nKeep playing – out of competition";
constexpr const char* kReconnecting = "Connection lost. Reconnecting…";
constexpr float kOffRight = 450.f, kOffLeft = -450.f, kBannerIn = 500.f, kBannerOut = -550.f;
constexpr double kPanelSlide = 0.4, kWaitingSlide = 0.5;
constexpr double kRulesFirst = 1.5, kRulesSecond = 1.5, kBannerShows = 2.0, kLostPanelAfter = 1.0;
constexpr float kNineBySixteen = 0.5625f;
constexpr const char* kLevelSubtitles[] = {"Easy questions first", "Medium questions", "Hard questions"};

// A friends' room carries its key ("RN"); a random match's room has a made-up name that is
// nobody's to share, so it has no key to show.
std::string friendsRoomKey(const Room* room) {
    if (!room)
        return {};
    auto it = room->properties.find("RN");
    return it != room->properties.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void setAlpha(Object* o, float alpha) {
    if (o && o->image)
        o->image->color.a = alpha;
}

void setColor(Object* o, Color color) {
    if (o && o->image)
        o->image->color = color;
}

void setText(Object* o, const std::string& text) {
    if (o && o->text)
        o->text->text = text;
}

} // namespace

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

// ---- paths ----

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

// ---- set-up ----

void multiplayer_mcq_game::start() {
    App& a = app();
    RoomsClient& rooms = a.rooms();
    m_listening = rooms.listen(*this);
    m_peers = std::make_unique<McqDuelPeers>(a.log(), totalquestionstoask, turnSeconds);
    if (const Room* room = rooms.room())
        m_peers->adopt(*room);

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

    for (const char* heart : {"imgHeart1", "imgHeart2"}) {
        setAlpha(ui(heart), 1.f);
        setAlpha(_Level->require(heart, a.log()), 1.f);
    }
    if (Object* play = _Waiting->require("Play !", a.log()))
        play->setActive(false);
    if (Object* knob = imgTimerCicle->find("_PointMove/Knob"))
        m_knobRadius = std::hypot(knob->x, knob->y);
    btnNext->setActive(false);
    _LostPlayer->setActive(false);
    if (Object* feedback = ui("correct_wrong"))
        feedback->setActive(false);
    m_form.wire(app(), *enterName, *inputName, *inputAffiliation, *badword);
    for (InputField* field : {inputName, inputAffiliation})
        field->onValueChanged.push_back([this](const std::string& text) { ValidateInput(text); });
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

// ---- waiting room ----

void multiplayer_mcq_game::update_starting_texts() {
    App& a = app();
    RoomsClient& rooms = a.rooms();
    const Room* room = rooms.room();
    if (const RoomPlayer* opponent = rooms.nextPlayer()) {
        remoteplayernick->text = opponent->nickName;
        remoteplayerscore->text = std::to_string(scoreOf(opponent->actor));
    } else {
        TimerFillImage->fill = 0.f;
        timetextfield->text.clear();
        remoteplayernick->text = "waiting for another player";
        showstatetextfield->text = "Please Wait...";
        questiontxtfield->text.clear();
    }
    localplayernick->text = "YOU";
    const std::string roomKey = friendsRoomKey(room);
    setText(_Waiting->require("txHeadline", a.log()), !room ? "Not in a room"
                                                      : roomKey.empty()
                                                          ? std::string("Waiting for players...")
                                                          : "Room " + roomKey + "\nWaiting for players...");

    const bool master = rooms.isMasterClient();
    int slot = 1;
    if (room) {
        // A write that does not hold leaves the room; the loop works on a copy of the list.
        const std::vector<RoomPlayer> players = room->players;
        for (const RoomPlayer& p : players) {
            if (slot > mcqduel::kAnswers)
                break;
            const std::string name = mcqduel::slotName(p.nickName);
            std::string tag;
            if (master) {
                tag = mcqduel::playerTag(p.nickName, p.actor);
                if (!SetHashTable(p.actor, McqDuelPeers::kShortName, tag))
                    return;
            } else {
                tag = m_peers->of(p.actor).tag;
            }
            if (Object* s = _Waiting->require("imgPlayer" + std::to_string(slot), a.log())) {
                s->setActive(true);
                setText(s->require("txName", a.log()), tag.empty() ? name : name + " (" + tag + ")");
                if (Object* crown = s->find("Crown"))
                    crown->setActive(p.master);
            }
            ++slot;
        }
    }
    for (; slot <= mcqduel::kAnswers; ++slot) {
        if (Object* s = _Waiting->find("imgPlayer" + std::to_string(slot)))
            s->setActive(false);
    }

    const int count = room ? room->playerCount() : 0;
    if (master) {
        if (Object* play = _Waiting->find("Play !"))
            play->setActive(count > 1 && m_poolProblem.empty() && !m_goSent);
    }
    if (!m_poolProblem.empty())
        poolnotice->text = m_poolProblem;
    else if (!room)
        poolnotice->text.clear();
    else if (!master)
        poolnotice->text = "The first player in the room starts the duel.";
    else
        poolnotice->text = count > 1         ? "Tap Play when everybody is here."
                           : roomKey.empty() ? "Looking for an opponent who chose the same duel."
                                             : "Share the room key with your friends.";
}

// ---- every frame ----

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
    TimerFillImage->fill = duration > 0 ? static_cast<float>(1.0 - remaining / duration) : 1.f;
    const auto share = static_cast<float>(remaining / turnSeconds);
    if (imgTimerCicle->image)
        imgTimerCicle->image->fill = share;
    if (Object* pointer = imgTimerCicle->find("_PointMove")) {
        pointer->rotation = 360.f - share * 360.f;
        // The pointer's knob rides the rim at the pointer's angle: moving a dot costs far less to
        // draw every frame than turning a picture of the whole dial.
        if (Object* knob = pointer->find("Knob")) {
            const float angle = pointer->rotation * std::numbers::pi_v<float> / 180.f;
            knob->x = m_knobRadius * std::sin(angle);
            knob->y = -m_knobRadius * std::cos(angle);
        }
    }
}

// ---- start of the duel ----

void multiplayer_mcq_game::OnbtnGO() {
    App& a = app();
    RoomsClient& rooms = a.rooms();
    if (!rooms.isMasterClient()) {
        a.log().info("duel: only the room's master starts the duel");
        return;
    }
    if (!m_poolProblem.empty()) {
        a.log().error("duel: not started: {}", m_poolProblem);
        poolnotice->text = m_poolProblem;
        return;
    }
    const Room* room = rooms.room();
    if (m_goSent || !room || room->playerCount() < 2)
        return;
    m_goSent = true;
    // The room is full now: every client closes it and nobody else can join.
    rooms.setMaxPlayers(room->playerCount());
    const std::vector<RoomPlayer> players = room->players;
    for (const RoomPlayer& p : players) {
        rooms.setScore(p.actor, 0);
        m_peers->acceptScore(p.actor, 0);
    }
    if (m_turnManager->turn() == 0) {
        SetNextQuestionNumber();
        StartFirstTurn();
    }
}

void multiplayer_mcq_game::StartFirstTurn() {
    RoomsClient& rooms = app().rooms();
    state().rundenzeit = 0.f;
    rooms.setScore(localActor(), 0);
    rooms.rpc(kShowLevel1);
}

void multiplayer_mcq_game::SetNextQuestionNumber() {
    App& a = app();
    if (!a.rooms().isMasterClient())
        return;
    const int t = totalquestionstoask;
    if (t < 0)
        return;
    a.random().reseed(static_cast<std::uint64_t>(a.clock().localTicks()));
    const int index = mcqduel::drawQuestion(unansweredQuestions, mcqduel::wantedDifficulty(t), a.random());
    const int right = a.random().range(1, mcqduel::kAnswers + 1);
    // The master's own copy of the call sets its fields when it arrives, in the room's order.
    a.rooms().rpc(kQuestionNumber, {std::max(index, 0), right, t - 1});
}

// ---- RPCs ----

void multiplayer_mcq_game::onRpc(const RoomRpc& rpc) {
    const std::string& name = rpc.name;
    if (name != kQuestionNumber && name != kShowLevel1 && name != kNextButton && name != kNextQuestion)
        return; // not the duel's
    auto& log = app().log();
    if (!app().rooms().fromMaster(rpc.from)) {
        log.warn("duel: {} from player {}, who is not the room's master; ignored", name, rpc.from);
        return;
    }
    const auto& args = rpc.args;
    const int last = referencetototalquestions - 1;
    if (name == kQuestionNumber) {
        if (args.size() != 3) {
            log.warn("duel: {} with {} arguments instead of 3; ignored", name, args.size());
            return;
        }
        const int number = args[0], right = args[1], total = args[2];
        const bool ok =
            total >= -1 && total <= last && right >= 1 && right <= mcqduel::kAnswers &&
            (total == -1 || (number >= 0 && number < static_cast<int>(unansweredQuestions.size())));
        if (!ok) {
            log.warn("duel: {}({}, {}, {}) is out of range (pool of {}); ignored", name, number, right, total,
                     unansweredQuestions.size());
            return;
        }
        rcvRPC_QuestionNumber(number, right, total);
    } else if (name == kNextQuestion) {
        if (args.size() != 1 || args[0] < -1 || args[0] > last) {
            log.warn("duel: {} with arguments out of range; ignored", name);
            return;
        }
        rpcNextQuestion(args[0]);
    } else if (!args.empty()) {
        log.warn("duel: {} takes no arguments; ignored", name);
    } else if (name == kShowLevel1) {
        ShowLevel1();
    } else {
        rpcNextButton();
    }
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

// ---- intro, banners and turns ----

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
    const float w = static_cast<float>(a.canvas().outputWidth());
    const float h = static_cast<float>(a.canvas().outputHeight());
    const float aspect = h > 0 ? w / h : kNineBySixteen;
    const float f = aspect == kNineBySixteen ? 1.f : aspect / kNineBySixteen;
    const std::pair<const char*, float> hearts[] = {{"imgHeart1", 177.f * f},
                                                    {"imgHeart2", 177.f * f - 30.f}};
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
    setColor(ui("Questions Panel"), a.color("panel").value_or(Main::Grau()));
    for (int k = 1; k <= mcqduel::kAnswers; ++k) {
        if (Object* answer = answerBackground(k)) {
            Object* const one[] = {answer};
            reveal::clearAnswers(one, a.color("panelLight").value_or(Main::Grau()));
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

// ---- answers and the reveal ----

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
                name->text->color = Main::Weiß();
            }
            Color red = Main::Rot();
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
    setColor(ui("Questions Panel"), Main::Grau());
    const int correct = currentQuestion->correctOption();
    std::array<Object*, mcqduel::kAnswers> answers{};
    std::array<bool, mcqduel::kAnswers> rightAnswers{};
    for (int k = 1; k <= mcqduel::kAnswers; ++k) {
        answers[static_cast<std::size_t>(k - 1)] = answerBackground(k);
        rightAnswers[static_cast<std::size_t>(k - 1)] = k == correct;
    }
    reveal::showAnswers(answers, rightAnswers, selected);
    const bool right = selected != 0 && selected == correct;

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
        alphaTo(a.tweens(), *heart, 0.f, 0.8);
    }
    setAlpha(_Level->find(name), 0.f);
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
            name->text->color = Main::Weiß();
        }
        const Object* background = answerBackground(t);
        const bool neutral = background && background->image && background->image->color == Main::Grau();
        Color c = neutral ? Main::Rot() : Main::Grau();
        c.a = (p.local ? Main::leben(a) : peer.leben) > 0 ? 1.f : 0.5f;
        setColor(m, c);
    }
}

void multiplayer_mcq_game::updatescores() {
    localplayerscore->text = std::to_string(localScore());
    remoteplayerscore->text = std::to_string(opponentScore());
}

// ---- Next ----

void multiplayer_mcq_game::OnbtnNext() {
    RoomsClient& rooms = app().rooms();
    if (!rooms.isMasterClient() || isEnded || m_turnRunning || !btnNext->activeSelf())
        return;
    rooms.rpc(kNextButton);
}

// ---- the end ----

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
            setColor(row, Color{1.f, 1.f, 1.f, player.actor == local ? 0.3f : 0.f});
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
    const mcqduel::Settlement result = mcqduel::settle(a, b);
    const int before = prefs.getInt(key::Coins, 0);
    coins = before + result.coins;
    prefs.setInt(key::Coins, coins);
    prefs.setInt(key::Multiplayer_stars, prefs.getInt(key::Multiplayer_stars, 0) + result.stars);
    prefs.setInt(result.counter, prefs.getInt(result.counter, 0) + 1);
    prefs.setInt(key::Multiplayer_mcq_played, prefs.getInt(key::Multiplayer_mcq_played, 0) + 1);
    prefs.save();
    threestars->setActive(result.outcome == mcqduel::Outcome::Win);
    onestar->setActive(result.outcome == mcqduel::Outcome::Draw);
    nostar->setActive(result.outcome == mcqduel::Outcome::Loss);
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

// ---- interruptions ----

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

// ---- rooms notifications ----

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

// ---- result buttons and the leaderboard entry ----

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
