#pragma once
// The connection screen of random matchmaking: connects to the rooms service, waits for the
// lobby's room list, and on Connect asks the service to join the first open room of the chosen
// category or else create a two-player room for it, in one step; once in a room it opens the duel
// scene named by the category.

#include "platform/controller.h"
#include "platform/rooms.h"

#include <string>

namespace lumbrik {

class multiplayer_connectscript final : public Controller, private RoomsListener {
  public:
    Object* connectbutton = nullptr;
    Object* loadingbar = nullptr;
    Text* statetext = nullptr;
    lumbrik::InputField* InputField = nullptr; // the nick name field
    std::string UserId;
    std::string categoryselectedKey = "Multiplayer_Category";
    std::string categorySelected;

    void bind(Binder& b) override;
    void awake() override;
    void start() override;
    void update(double dt) override;

    void ApplyUserIdAndConnect();
    void playwithFriends();
    void createRoomwithProperties();

  private:
    void onConnected() override;
    void onConnectionFailed(const RoomsProblem& problem) override;
    void onConnectionLost(const RoomsProblem& problem) override;
    void onRoomListUpdated() override;
    void onJoinedRoom(bool created) override;
    void onJoinRoomFailed(const RoomsError& error) override;
    void cannotConnect(const RoomsProblem& problem);
    void offerConnect();

    RoomsSubscription m_listening;
    bool m_matching = false; // a join or create is under way
};

} // namespace lumbrik
