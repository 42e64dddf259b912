#pragma once
// Turn manager: turns shared by every client of a room, built on room properties, events and the
// server clock. The turn number is the room property "Turn" (absent or 0 before the first turn);
// beginTurn() raises it by a compare-and-set together with "TStart", the server's time of the
// change, so two clients never start the same turn twice and every client times the turn from the
// same instant. Moves are events (code 1) to every player; a turn is completed when every player in
// the room has sent a finishing move. The duration is this client's own and may change at any time.
// Notifications, each at most once per turn and turn by turn in the same order on every client, come
// on the main thread inside RoomsClient::poll(): turn begins, player move, player finished, turn
// completed, turn time ends (the remaining time has reached 0, or the next turn began first).
// A turn already running when the manager is made or its room is joined counts as begun: it gets no
// "turn begins", and its time end only when it is still running then.
// The manager must not outlive its client.

#include "platform/rooms.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>

namespace lumbrik {

class TurnListener {
  public:
    virtual ~TurnListener() = default;
    virtual void onTurnBegins(int /*turn*/) {}
    virtual void onPlayerMove(const RoomPlayer&, int /*turn*/, const nlohmann::json& /*move*/) {}
    virtual void onPlayerFinished(const RoomPlayer&, int /*turn*/, const nlohmann::json& /*move*/) {}
    virtual void onTurnCompleted(int /*turn*/) {}
    virtual void onTurnTimeEnds(int /*turn*/) {}
};

class TurnManager final : private RoomsListener {
  public:
    static constexpr const char* kTurnKey = "Turn";
    static constexpr const char* kStartKey = "TStart";
    static constexpr int kMoveEvent = 1;

    explicit TurnManager(RoomsClient& rooms, TurnListener* listener = nullptr);
    TurnManager(const TurnManager&) = delete;
    TurnManager& operator=(const TurnManager&) = delete;

    void setListener(TurnListener* listener) { m_listener = listener; }

    // The current turn; 0 before the first and outside a room.
    int turn() const { return m_rooms.inRoom() ? m_turn : 0; }
    // Seconds; 0 ends the current turn's time at once (at the next poll).
    double turnDuration() const { return m_duration; }
    void setTurnDuration(double seconds) { m_duration = seconds < 0 ? 0 : seconds; }

    // Asks the server to begin turn turn() + 1. Only one client's request wins when several try;
    // the others' are refused with properties_changed (which this manager drops quietly).
    bool beginTurn();

    // Of the current turn, by the server clock; 0 without a turn.
    double elapsedSeconds() const;
    double remainingSeconds() const;
    bool isOver() const { return turn() > 0 && remainingSeconds() <= 0; }
    bool isCompleted() const { return turn() > 0 && m_completed; }

    // Sends a move of the current turn to every player (this one included, whose copy arrives in the
    // room's order). After a finishing move, further moves of the turn are refused.
    bool sendMove(const nlohmann::json& move, bool finished);
    bool finishedByMe() const { return turn() > 0 && (m_sentFinished || hasFinished(m_rooms.localActor())); }
    bool hasFinished(int actor) const { return turn() > 0 && m_finished.contains(actor); }

  private:
    void onJoinedRoom(bool created) override;
    void onRoomPropertiesChanged(const nlohmann::json& changed, int by) override;
    void onEvent(const RoomEvent& event) override;
    void onPlayerLeft(const RoomPlayer& player, bool disconnected) override;
    void onError(const RoomsError& error) override;

    void adoptRoom();
    void tick();
    void checkCompleted();
    void endTurnTime();
    void reset();

    RoomsClient& m_rooms;
    TurnListener* m_listener = nullptr;
    RoomsSubscription m_listening;
    RoomsSubscription m_ticking;
    double m_duration = 20.0;
    int m_turn = 0;
    std::int64_t m_startMs = 0; // server ms
    std::set<int> m_finished;   // actors who sent a finishing move this turn
    bool m_completed = false;
    bool m_timeEnded = false;
    bool m_sentFinished = false;
    bool m_adopted = false; // a running turn taken over; its time end is settled at the next tick
    std::uint64_t m_beginRequest = 0;
};

} // namespace lumbrik
