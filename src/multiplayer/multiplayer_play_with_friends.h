#pragma once
// The private-room screen: friends agree on a room key; the first to tap GO creates a room of up
// to four players named by the key, the others find it in the lobby's list and join it. Everyone
// in the room moves on to the multiple-choice duel.

#include "platform/controller.h"
#include "platform/rooms.h"

#include <string>

namespace lumbrik {

class multiplayer_play_with_friends final : public Controller, private RoomsListener {
  public:
    // A message for the screen after it has reloaded itself (a create that timed out).
    struct Shared {
        std::string notice;
    };

    static constexpr double kLoginSeconds = 3.0;
    static constexpr double kJoinTimeoutSeconds = 5.0;
    static constexpr std::size_t kNameLimit = 15;

    InputField* _nameinputField = nullptr;
    InputField* _joinGameInputField = nullptr;
    Object* gobutton = nullptr;
    Object* loadingcircle = nullptr;
    Text* _statetextField = nullptr;
    Object* GamePanel = nullptr;
    Object* imgLine = nullptr;
    Object* _LostPlayer = nullptr;
    Object* newRoom_playbtn = nullptr;
    Object* joinRoom_playbtn = nullptr;

    std::string categorySelected;
    bool connectedtoserver = false;
    bool _wait = false;
    bool go = false;

    void bind(Binder& b) override;
    void start() override;
    void update(double dt) override;

    void joinRoom();
    void CreateNewPlayRoom(int maxPlayers);
    bool TryToJoinRoom();
    void OnbtnBack();
    void OnbtnLostPlayerOK();
    void LostPlayer(const std::string& message);

  private:
    void onConnected() override;
    void onConnectionFailed(const RoomsProblem& problem) override;
    void onConnectionLost(const RoomsProblem& problem) override;
    void onJoinedRoom(bool created) override;
    Routine waitforlogin();
    Routine JoinRoomFailed();
    Routine CreateGameFailed();
    // The key and the name as typed (the name cut to its first 15 characters).
    std::string roomKey() const;
    std::string playerName() const;

    RoomsSubscription m_listening;
};

} // namespace lumbrik
