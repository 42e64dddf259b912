#pragma once
// The true/false duel: two players matched at random see the same statement at the same time,
// because turn n shows entry n - 1 of an order both compute from the room's name (a draw from the
// scene's list, one statement of each pair; see tf_duel_order.h) and the turn number is shared by
// the turn manager. Each turn lasts `turnSeconds` (5 in the scene); a player taps True or False once
// and a right answer scores a point. When a turn's time has run out every client shows its reveal
// (the right answer marked ✓ in green, and "Time's up" for a player who did not answer) for
// `revealSeconds`, counted from the turn's start on the server clock, so that it ends at the same
// moment everywhere. The room's master starts the first turn when the room is full and each next
// turn when its reveal is over; the turn after the last statement ends the duel on every client
// with win, draw or loss, coins, stars and the duel counters.
//
// What a peer sends is checked before it is used: the turn number must be the next one (the master
// puts a tampered one right again), an opponent's score must lie between 0 and the turns played,
// and this duel takes no RPCs. A duel that ends after the opponent has left settles against 0; the
// clock and status line of the one left keep running to the end.

#include "platform/controller.h"
#include "platform/rooms.h"
#include "platform/turn_manager.h"
#include "protocol/records.h"
#include "solo/report_panel.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumbrik {

class multiplayer_tf_game final : public Controller, private RoomsListener, private TurnListener {
  public:
    // How long past a turn's end the master waits for its own time end before ending the turn's
    // time itself (a master that took over late, or a turn adopted after it had run out).
    static constexpr double kTurnGraceSeconds = 0.5;

    // Scene fields.
    std::vector<multiplayer_tfquestions> questions;
    std::int32_t totalquestionstoask = 0;
    float turnSeconds = 5.f;   // the length of a turn
    float revealSeconds = 1.f; // the pause after a turn in which its answer shows
    Text* status_textfield = nullptr;
    Text* question_textfield = nullptr;
    Text* time_textfield = nullptr;
    Text* winorlose_textfield = nullptr;
    Text* remoteplayername_textfield = nullptr;
    Text* localplayername_textfield = nullptr;
    Text* remoteplayerscore_textfield = nullptr;
    Text* localplayerscore_textfield = nullptr;
    Text* remoteplayerscore_gameend_textfield = nullptr;
    Text* localplayerscore_gameend_textfield = nullptr;
    Text* coins_textfield = nullptr;
    // Pictures: objects whose look (image and text) is replaced by one of the looks below.
    Object* answershowimage = nullptr;
    Object* stars = nullptr;
    Object* transparentimg = nullptr;
    Object* correctimg = nullptr;
    Object* wrongimage = nullptr;
    Object* nostars = nullptr;
    Object* onestar = nullptr;
    Object* threestars = nullptr;
    Object* answerspanel = nullptr;
    Text* rightanswer = nullptr;     // optional: says the statement's answer once the player's turn is over
    Image* TimerFillImage = nullptr; // its horizontal fill is the elapsed share of the turn
    Animator* gameoveranim = nullptr;
    Object* waitingpanel = nullptr; // optional: shown until the first turn begins
    Object* betweenturns = nullptr; // optional: under the answers, hidden when the duel cannot start

    // Run-time state.
    std::int32_t referencetototalquestions = 0;
    std::int32_t currentquestionnumber = -1;
    std::int32_t coins = 0;
    bool isEnded = false;
    std::unique_ptr<TurnManager> turnManager;

    void bind(Binder& b) override;
    void start() override;
    void update(double dt) override;

    void trueSelected() { answer(true); }
    void falseSelected() { answer(false); }
    void StartTurn();
    void returntomenu();
    void share();

    void updatetextfields();
    void updatescores();
    void EndGame();
    void calculatewinandloss();

    // The turn this screen has accepted (0 before the first).
    int turn() const { return m_turn; }
    std::int32_t localScore() const { return m_localScore; }
    // The opponent's last accepted score; 0 when nobody else is in the room.
    std::int32_t opponentScore() const;
    // Positions in `questions` of the duel's statements, turn by turn; empty before the first turn.
    const std::vector<std::size_t>& statementOrder() const { return m_order; }

  private:
    // Says the statement's answer (✓ and green) once the player's turn is over.
    void showRightAnswer();
    void answer(bool saidTrue);
    void refuse(const std::string& why);
    void checkFull();
    void beginTurn(int turn);
    void endTurnTime(int turn);
    void leaveDuel();
    void acceptScore(const RoomPlayer& player, int by);
    double remainingSeconds() const;

    // RoomsListener
    void onJoinedRoom(bool created) override;
    void onPlayerEntered(const RoomPlayer& player) override;
    void onPlayerLeft(const RoomPlayer& player, bool disconnected) override;
    void onRoomPropertiesChanged(const nlohmann::json& changed, int by) override;
    void onPlayerScoreChanged(const RoomPlayer& player, int by) override;
    void onRpc(const RoomRpc& call) override;
    void onConnectionLost(const RoomsProblem& problem) override;
    // TurnListener
    void onTurnBegins(int turn) override;
    void onTurnCompleted(int turn) override;
    void onTurnTimeEnds(int turn) override;

    RoomsSubscription m_listening;
    int m_turn = 0;                             // the accepted turn
    std::int64_t m_turnStartMs = 0;             // server time when it began
    int m_timeEndedTurn = 0;                    // the last turn whose time end was handled here
    int m_nextRequestedAfter = 0;               // the turn after which this client asked for the next one
    std::optional<nlohmann::json> m_repairFrom; // the tampered turn value last repaired
    bool m_canAnswer = false;                   // a statement is on screen and not answered yet
    std::string m_verdict;                      // of this turn: "Correct", "Wrong", "Time's up" or none yet
    bool m_refused = false;                     // the duel cannot start (no statements)
    std::int32_t m_localScore = 0;
    std::vector<std::size_t> m_order;     // drawn from the room's name when the first turn begins
    std::map<int, std::int32_t> m_scores; // accepted scores of the other players, by actor
    ReportPanel m_report;
};

} // namespace lumbrik
