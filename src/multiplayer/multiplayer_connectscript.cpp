#include "multiplayer/multiplayer_connectscript.h"

#include "app/app.h"
#include "shell/scene_map.h"

#include <spdlog/spdlog.h>

namespace lumbrik {

using nlohmann::json;

namespace {
constexpr const char* kDefaultNickName = "Player";
constexpr int kRandomRoomPlayers = 2;
} // namespace

void multiplayer_connectscript::bind(Binder& b) {
    b.field("connectbutton", connectbutton);
    b.field("loadingbar", loadingbar);
    b.field("statetext", statetext);
    b.field("InputField", InputField, Binder::Need::Optional);
    if (!b.loading()) {
        b.field("UserId", UserId);
        b.field("categoryselectedKey", categoryselectedKey);
        b.field("categorySelected", categorySelected);
        b.field("matching", m_matching);
    }
    b.handler("ApplyUserIdAndConnect", [this] { ApplyUserIdAndConnect(); });
    b.handler("playwithFriends", [this] { playwithFriends(); });
}

void multiplayer_connectscript::awake() {
    RoomsClient& rooms = app().rooms();
    m_listening = rooms.listen(*this);
    // The connection outlives the screens: coming back here finds it still open. (The client has
    // no separate keep-alive thread to stop: its network thread keeps the link alive.)
    if (rooms.connected())
        rooms.joinLobby();
    else if (!rooms.connecting())
        rooms.connect(kRoomsGameVersion);
}

void multiplayer_connectscript::start() {
    connectbutton->setActive(false);
    loadingbar->setActive(false);
    statetext->text = "Please wait before establishing connection...";
    categorySelected = app().prefs().getString(categoryselectedKey);
    if (InputField)
        InputField->text = app().prefs().hasKey(key::NickName) ? app().prefs().getString(key::NickName) : "";
    // Back from another screen with the lobby already joined: its list is known.
    if (app().rooms().inLobby() && !app().rooms().roomList().empty())
        offerConnect();
}

void multiplayer_connectscript::update(double) {
    if (app().device().backKeyPressed())
        app().scenes().load(scene::multiplayerCategorySelect);
}

void multiplayer_connectscript::onConnected() {
    app().rooms().joinLobby();
}

void multiplayer_connectscript::onRoomListUpdated() {
    // While a join is under way the button stays hidden, so a second tap cannot start another.
    if (!m_matching)
        offerConnect();
}

void multiplayer_connectscript::offerConnect() {
    connectbutton->setActive(true);
    statetext->text = "You can connect now";
}

void multiplayer_connectscript::ApplyUserIdAndConnect() {
    App& a = app();
    RoomsClient& rooms = a.rooms();
    loadingbar->setActive(true);
    statetext->text = "Connecting to Game Servers ...";
    connectbutton->setActive(false);
    std::string nickName = kDefaultNickName;
    if (InputField && !InputField->text.empty()) {
        nickName = InputField->text;
        a.prefs().setString(key::NickName, nickName);
        a.prefs().save();
    }
    rooms.setNickName(nickName);
    UserId = rooms.userId();
    createRoomwithProperties();
}

void multiplayer_connectscript::createRoomwithProperties() {
    RoomsClient& rooms = app().rooms();
    m_matching = true;
    // The service matches and, when nothing matches, creates in one step: two players who tap
    // Connect at the same moment would otherwise each read a list without the other's room and
    // each create one. It takes the first open room, in the lobby's order, whose lobby-visible
    // properties hold the category under any key (a private room's "CAT" too).
    RoomCreation room;
    room.name = UserId;
    room.maxPlayers = kRandomRoomPlayers;
    room.visible = true;
    room.open = true;
    room.publishUserId = true;
    room.properties = {{"CT", categorySelected}};
    room.lobbyProperties = {"CT"};
    if (!rooms.joinRandomRoom(json::object(), 0, room, categorySelected)) {
        m_matching = false;
        loadingbar->setActive(false);
        offerConnect();
    }
}

void multiplayer_connectscript::onJoinedRoom(bool) {
    if (!app().scenes().load(categorySelected)) {
        app().log().error("no duel scene '{}'; leaving the room", categorySelected);
        app().rooms().leaveRoom();
        m_matching = false;
        loadingbar->setActive(false);
        offerConnect();
    }
}

void multiplayer_connectscript::onJoinRoomFailed(const RoomsError& error) {
    // The room filled up or closed between the list and the join: offer Connect again, which
    // matches against the fresh list, instead of leaving the player in front of a spinner.
    app().log().info("joining a room failed: {} ({})", error.message, error.code);
    m_matching = false;
    loadingbar->setActive(false);
    offerConnect();
}

void multiplayer_connectscript::onConnectionFailed(const RoomsProblem& problem) {
    cannotConnect(problem);
}

void multiplayer_connectscript::onConnectionLost(const RoomsProblem& problem) {
    cannotConnect(problem);
}

void multiplayer_connectscript::cannotConnect(const RoomsProblem& problem) {
    app().log().warn("rooms service: {} ({})", problem.message, toString(problem.cause));
    statetext->text = "Cannot connect. Please check internet connection";
    connectbutton->setActive(false);
}

void multiplayer_connectscript::playwithFriends() {
    app().scenes().load(scene::playWithFriend);
}

} // namespace lumbrik
