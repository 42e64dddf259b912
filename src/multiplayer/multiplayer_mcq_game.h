#pragma once
// The multiple-choice duel: two to four players of one room answer the same nine questions in
// three levels, 20 seconds a turn, two lives each. The room's master client leads: it picks every
// question and the position of its right answer and sends them by RPC, begins each turn of the
// turn manager and moves everybody on with Next; the others follow. Answers, lives, tags and times
// travel as player properties, points as the service's per-player score.
//
// Screens: the waiting room with the players' tags and the master's Play; the rules and the level
// banners; each turn's question with its timer; the reveal with every player's marker; the result
// with the ranking, coins and stars; the leaderboard entry; the interruption panel when a player
// leaves or the connection ends.
//
// Every client, the master included, runs an RPC when it arrives in the room's one order, so all
// of them go through the same sequence. RPCs pass through parseDuelRpc (mcq_duel_rpc.h), which
// takes the master's calls only from the room's current master and drops values out of range with
// a log line; players' properties pass through McqDuelPeers.
//
// The class is defined in parts: multiplayer_mcq_game.cpp (set-up, the frame, RPCs, room events,
// interruptions), _waiting.cpp (the waiting room), _turn.cpp (turns, answers, the reveal) and
// _result.cpp (ranking, coins and stars, the leaderboard entry).
// Answers count only while a turn is running. Leaving the scene by any way ends the duel's use of
// Main's lives counter: it goes back to 0, so a solo game afterwards starts anew.

#include "multiplayer/mcq_duel_peers.h"
#include "multiplayer/mcq_duel_rpc.h"
#include "multiplayer/mcq_duel_rules.h"
#include "online/entry_check.h"
#include "platform/controller.h"
#include "platform/rooms.h"
#include "platform/turn_manager.h"
#include "protocol/records.h"
#include "solo/report_panel.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumbrik {

class multiplayer_mcq_game final : public Controller, private RoomsListener, private TurnListener {
  public:
    // Class-wide state, kept across scene loads.
    struct Shared {
        float rundenzeit = 0.f; // the local player's answer time in the current duel
        std::vector<std::string> success, timeout, fail, levelmsg;
        std::int32_t nsuccess = 0, nfail = 0, ntimeout = 0;
    };

    static constexpr const char* kQuestionNumber = mcqduel::kQuestionNumber;
    static constexpr const char* kShowLevel1 = mcqduel::kShowLevel1;
    static constexpr const char* kNextButton = mcqduel::kNextButton;
    static constexpr const char* kNextQuestion = mcqduel::kNextQuestion;

    // Scene settings.
    std::vector<mcqquestion> questions; // the pool, in order; option1 holds the right answer
    std::string csvIni = "text/settings.ini";
    std::string bad = "text/bad.txt";
    std::int32_t totalquestionstoask = 9;
    float turnSeconds = 20.f;

    // Scene references.
    Text* showstatetextfield = nullptr;
    Text* timetextfield = nullptr;
    Text* remoteplayernick = nullptr;
    Text* localplayernick = nullptr;
    Text* remoteplayerscore = nullptr;
    Text* localplayerscore = nullptr;
    Text* questiontxtfield = nullptr;
    Text* option1 = nullptr;
    Text* option2 = nullptr;
    Text* option3 = nullptr;
    Text* option4 = nullptr;
    Text* myfinalscoretxt = nullptr;
    Text* oppfinalscoretxt = nullptr;
    Text* winorlosetxt = nullptr;
    Text* coinstxt = nullptr;
    Text* poolnotice = nullptr; // the waiting room's line about a pool the duel cannot use
    Image* TimerFillImage = nullptr;
    Object* stars = nullptr;
    Object* threestars = nullptr;
    Object* onestar = nullptr;
    Object* nostar = nullptr;
    Object* imgLine = nullptr;
    Object* GamePanel = nullptr;
    Object* _Waiting = nullptr;
    Object* _MultiRules = nullptr;
    Object* _Level = nullptr;
    Object* _LostPlayer = nullptr;
    Object* imgTimerCicle = nullptr;
    Object* btnBack = nullptr;
    Object* btnNext = nullptr;
    Object* enterName = nullptr;
    InputField* inputName = nullptr;
    InputField* inputAffiliation = nullptr;
    Object* badword = nullptr;

    // Run-time state.
    std::int32_t referencetototalquestions = 9;
    std::int32_t currentquestionnumber = 0;
    std::int32_t nright = 1;
    std::int32_t tipp = 0;
    float ratezeit = 0.f;
    bool isEnded = false;
    bool isstartet = false;
    std::vector<mcqquestion> unansweredQuestions;
    std::optional<mcqquestion> currentQuestion;
    std::int32_t coins = 0;

    multiplayer_mcq_game();
    ~multiplayer_mcq_game() override;

    void bind(Binder& b) override;
    void bindShared(Binder& b) override;
    void start() override;
    void update(double dt) override;
    void onPause(bool paused) override;

    // Buttons.
    void OnbtnGO();
    void OnbtnNext();
    void OnbtnBack();
    void OnbtnLostPlayerOK() { OnbtnBack(); }
    void StartTurn();
    void option1selected() { optionSelected(1, true); }
    void option2selected() { optionSelected(2, true); }
    void option3selected() { optionSelected(3, true); }
    void option4selected() { optionSelected(4, true); }
    // The same for position `select` (1..4), except that a wrong answer does not publish the
    // lowered life count (it is published at the reveal only for unanswered turns).
    void OnbtnOptionSelected(int select) { optionSelected(select, false); }
    void returntomenu();
    void share();
    void OnbtnAddToHighscore();
    void OnbtnCancel();
    void OnbtnSubmit();
    void ValidateInput(const std::string& input);

    // RPC receivers (names as on the wire).
    void rcvRPC_QuestionNumber(int number, int right, int totaltoask);
    void ShowLevel1();
    void rpcNextButton();
    void rpcNextQuestion(int totaltoask);

    // Steps, public for tests.
    void ReadQuestions();
    void Readini();
    void update_starting_texts();
    void SetNextQuestionNumber();
    void SetTippPoint(int t);
    void ShowAuflösung(int selected);
    void EndGame();
    void LostPlayer(const std::string& message);

    TurnManager* turnManager() { return m_turnManager.get(); }
    const McqDuelPeers& peers() const { return *m_peers; }
    // Whether answers are taken now: from "turn begins" to "turn time ends".
    bool turnRunning() const { return m_turnRunning; }
    // Why the duel cannot start with this pool; empty when it can.
    const std::string& poolProblem() const { return m_poolProblem; }

    Shared& state();

  private:
    LeaderboardEntryForm m_form;
    float m_tickClock = 0.f; // the turn clock at the last frame, for the tick of the last seconds

    // Rooms notifications.
    void onJoinedRoom(bool created) override;
    void onPlayerEntered(const RoomPlayer& player) override;
    void onPlayerLeft(const RoomPlayer& player, bool disconnected) override;
    void onPlayerPropertiesChanged(const RoomPlayer& player, const nlohmann::json& changed, int by) override;
    void onPlayerScoreChanged(const RoomPlayer& player, int by) override;
    void onConnectionLost(const RoomsProblem& problem) override;
    void onRpc(const RoomRpc& rpc) override;
    // Turn notifications.
    void onTurnBegins(int turn) override;
    void onTurnCompleted(int turn) override;
    void onTurnTimeEnds(int turn) override;

    void optionSelected(int k, bool publishLostLife);
    void StartFirstTurn();
    void CompleteNextQuestion();
    void NextQuestion();
    void ShowMultiRules();
    Routine multiRules();
    void ShowLevel(int level);
    Routine levelBanner();
    void updatescores();
    Routine ShowLostPanel();
    void calculatewinandloss();
    void CommpleteEndGame();
    void CompleteOnbtnSubmit();
    void updateTimer();
    void loseHeart(int n);
    void showMarkers();

    // Writes `key` = `value` as `actor`'s property and reads it back; a write that did not hold
    // leaves the duel as the back button does. False when it did not hold.
    bool SetHashTable(int actor, const char* key, const nlohmann::json& value);
    Object* ui(const std::string& path) const;
    Object* marker(int answer, int j) const;
    Object* answerBackground(int answer) const;
    int localActor() const;
    int localScore() const;
    int opponentScore() const;
    // The highest score among the other players of the room (0 when alone): the result is settled
    // against it, and the result panel shows it as the opponent's score.
    int bestOtherScore() const;
    int scoreOf(int actor) const;

    // The objects the frame updates, looked up once at start so that no frame searches the tree.
    struct WaitingSlot {
        Object* object = nullptr; // "imgPlayerN" of the waiting room
        Object* name = nullptr;   // its "txName"
        Object* crown = nullptr;  // its "Crown", shown for the room's master
    };
    struct WaitingRoom {
        Object* headline = nullptr;
        std::array<WaitingSlot, mcqduel::kAnswers> slots{};
        Object* play = nullptr;
    };
    void findWaitingRoom();

    RoomsSubscription m_listening;
    WaitingRoom m_waitingRoom;
    Object* m_timerPointer = nullptr; // the dial's "_PointMove"
    Object* m_timerKnob = nullptr;    // and its "Knob"
    std::unique_ptr<TurnManager> m_turnManager;
    ReportPanel m_report;
    std::unique_ptr<McqDuelPeers> m_peers;
    std::string m_poolProblem;
    bool m_turnRunning = false;
    bool m_introStarted = false; // ShowLevel1 has run
    bool m_goSent = false;       // the master has started the duel
    int m_advancedTo = -2;       // the count of the last rpcNextQuestion taken
    int m_nextSentFor = -2;      // the count the master last sent rpcNextQuestion for
    bool m_resultShown = false;  // EndGame has run
    float m_knobRadius = 0.f;    // how far the timer's knob sits from the dial's centre
};

} // namespace lumbrik
