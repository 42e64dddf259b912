#include "multiplayer/multiplayer_mcq_game.h"

#include "app/app.h"
#include "multiplayer/mcq_duel_rules.h"
#include "multiplayer/multiplayer_mcq_game_parts.h"
#include "platform/object_tweens.h"
#include "solo/Main.h"

#include <spdlog/spdlog.h>

namespace lumbrik {

using nlohmann::json;
using namespace mcq_game;

// The waiting room: the players' slots and tags, the room's key and the master's Play.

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
    setText(m_waitingRoom.headline, !room             ? "Not in a room"
                                    : roomKey.empty() ? std::string("Waiting for players...")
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
            const WaitingSlot& s = m_waitingRoom.slots[static_cast<std::size_t>(slot - 1)];
            if (s.object) {
                s.object->setActive(true);
                setText(s.name, tag.empty() ? name : name + " (" + tag + ")");
                if (s.crown)
                    s.crown->setActive(p.master);
            }
            ++slot;
        }
    }
    for (; slot <= mcqduel::kAnswers; ++slot) {
        if (Object* s = m_waitingRoom.slots[static_cast<std::size_t>(slot - 1)].object)
            s->setActive(false);
    }

    const int count = room ? room->playerCount() : 0;
    if (master) {
        if (Object* play = m_waitingRoom.play)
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

} // namespace lumbrik
