#include "platform/turn_manager.h"

#include <algorithm>

namespace lumbrik {

using nlohmann::json;

namespace {

int turnValue(const json& value) {
    return value.is_number_integer() ? static_cast<int>(std::max<std::int64_t>(0, value.get<std::int64_t>()))
                                     : 0;
}

} // namespace

TurnManager::TurnManager(RoomsClient& rooms, TurnListener* listener) : m_rooms(rooms), m_listener(listener) {
    m_listening = m_rooms.listen(*this);
    m_ticking = m_rooms.onPoll([this] { tick(); });
    adoptRoom();
}

void TurnManager::reset() {
    m_turn = 0;
    m_startMs = 0;
    m_finished.clear();
    m_completed = m_timeEnded = m_sentFinished = m_adopted = false;
}

void TurnManager::adoptRoom() {
    reset();
    if (const Room* room = m_rooms.room()) {
        m_turn = turnValue(room->property(kTurnKey));
        const json& start = room->property(kStartKey);
        m_startMs = start.is_number_integer() ? start.get<std::int64_t>() : m_rooms.messageTime();
        m_adopted = m_turn > 0;
    }
}

bool TurnManager::beginTurn() {
    const Room* room = m_rooms.room();
    if (!room)
        return false;
    // The compare-and-set names the value the room holds now (null when the key is absent).
    const json& current = room->property(kTurnKey);
    const json expected = {{kTurnKey, current}};
    if (!m_rooms.setRoomProperties({{kTurnKey, turnValue(current) + 1}}, expected, kStartKey))
        return false;
    m_beginRequest = m_rooms.lastRequestId();
    return true;
}

double TurnManager::elapsedSeconds() const {
    if (turn() == 0)
        return 0;
    return std::max(0.0, m_rooms.serverTime() - static_cast<double>(m_startMs) / 1000.0);
}

double TurnManager::remainingSeconds() const {
    if (turn() == 0)
        return 0;
    return std::max(0.0, m_duration - elapsedSeconds());
}

bool TurnManager::sendMove(const json& move, bool finished) {
    if (turn() == 0)
        return false;
    if (m_sentFinished)
        return false; // this player has finished the turn already
    const json data = {{"turn", m_turn}, {"move", move}, {"finished", finished}};
    if (!m_rooms.sendEvent(kMoveEvent, data, RoomTarget::all()))
        return false;
    m_sentFinished = finished;
    return true;
}

void TurnManager::onJoinedRoom(bool) {
    adoptRoom();
}

void TurnManager::onRoomPropertiesChanged(const json& changed, int) {
    const auto turnAt = changed.find(kTurnKey);
    const auto startAt = changed.find(kStartKey);
    const bool startGiven = startAt != changed.end() && startAt->is_number_integer();
    if (turnAt == changed.end()) {
        if (startGiven)
            m_startMs = startAt->get<std::int64_t>(); // the turn's clock restarted
        return;
    }
    const int next = turnValue(*turnAt);
    if (next == m_turn)
        return;
    // A turn whose time has not run out here yet ends before the next one begins.
    if (next > 0 && m_turn > 0 && !m_timeEnded)
        endTurnTime();
    reset();
    m_turn = next;
    // Without a server time key the turn began when the server made the change.
    m_startMs = startGiven ? startAt->get<std::int64_t>() : m_rooms.messageTime();
    if (next > 0 && m_listener)
        m_listener->onTurnBegins(next);
}

void TurnManager::onEvent(const RoomEvent& event) {
    if (event.code != kMoveEvent || !event.data.is_object())
        return;
    const auto turnAt = event.data.find("turn");
    if (turnAt == event.data.end() || turnValue(*turnAt) != m_turn || m_turn == 0)
        return; // a move of another turn (late, or of a room's earlier game)
    const auto finishedAt = event.data.find("finished");
    const bool finished =
        finishedAt != event.data.end() && finishedAt->is_boolean() && finishedAt->get<bool>();
    const auto moveAt = event.data.find("move");
    const json move = moveAt == event.data.end() ? json() : *moveAt;
    RoomPlayer sender;
    sender.actor = event.from;
    if (const RoomPlayer* p = m_rooms.player(event.from))
        sender = *p;
    if (!finished) {
        if (m_listener)
            m_listener->onPlayerMove(sender, m_turn, move);
        return;
    }
    if (!m_finished.insert(event.from).second)
        return; // finished already
    if (m_listener)
        m_listener->onPlayerFinished(sender, m_turn, move);
    checkCompleted();
}

void TurnManager::onPlayerLeft(const RoomPlayer&, bool) {
    // Those who are left may all have finished.
    checkCompleted();
}

void TurnManager::onError(const RoomsError& error) {
    if (error.id != 0 && error.id == m_beginRequest && error.code == "properties_changed")
        m_beginRequest = 0; // another client began this turn first
}

void TurnManager::checkCompleted() {
    const Room* room = m_rooms.room();
    if (!room || m_turn == 0 || m_completed || room->players.empty())
        return;
    const bool all = std::all_of(room->players.begin(), room->players.end(),
                                 [&](const RoomPlayer& p) { return m_finished.contains(p.actor); });
    if (!all)
        return;
    m_completed = true;
    if (m_listener)
        m_listener->onTurnCompleted(m_turn);
}

void TurnManager::endTurnTime() {
    m_timeEnded = true;
    if (m_listener)
        m_listener->onTurnTimeEnds(m_turn);
}

void TurnManager::tick() {
    if (!m_rooms.inRoom()) {
        if (m_turn != 0)
            reset();
        return;
    }
    if (m_turn == 0 || m_timeEnded)
        return;
    if (m_adopted) {
        // A turn that had run out before this manager knew it ended without it.
        m_adopted = false;
        if (remainingSeconds() <= 0) {
            m_timeEnded = true;
            return;
        }
    }
    if (remainingSeconds() <= 0)
        endTurnTime();
}

} // namespace lumbrik
