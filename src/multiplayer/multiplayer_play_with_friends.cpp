#include "multiplayer/multiplayer_play_with_friends.h"

#include "app/app.h"
#include "protocol/utf8.h"
#include "shell/scene_map.h"
#include "shell/transitions.h"

#include <spdlog/spdlog.h>

namespace lumbrik {

namespace {
constexpr const char* kConnectionFailed =
    "Connection to\nmultiplayer network failed.\n\nPlease check your connection";
constexpr int kFriendsRoomPlayers = 4;
} // namespace

void multiplayer_play_with_friends::bind(Binder& b) {
    b.field("_nameinputField", _nameinputField);
    b.field("_joinGameInputField", _joinGameInputField);
    b.field("gobutton", gobutton);
    b.field("loadingcircle", loadingcircle);
    b.field("_statetextField", _statetextField);
    b.field("GamePanel", GamePanel);
    b.field("imgLine", imgLine);
    b.field("_LostPlayer", _LostPlayer);
    b.field("newRoom_playbtn", newRoom_playbtn);
    b.field("joinRoom_playbtn", joinRoom_playbtn);
    if (!b.loading()) {
        b.field("categorySelected", categorySelected);
        b.field("connectedtoserver", connectedtoserver);
        b.field("_wait", _wait);
        b.field("go", go);
    }
    b.handler("joinRoom", [this] { joinRoom(); });
    b.handler("CreateNewPlayRoom", [this](const std::string& players) {
        try {
            CreateNewPlayRoom(std::stoi(players));
        } catch (const std::exception&) {
            app().log().error("CreateNewPlayRoom needs a player count, got '{}'", players);
        }
    });
    b.handler("TryToJoinRoom", [this] { TryToJoinRoom(); });
    b.handler("OnbtnBack", [this] { OnbtnBack(); });
    b.handler("OnbtnLostPlayerOK", [this] { OnbtnLostPlayerOK(); });
}

void multiplayer_play_with_friends::start() {
    App& a = app();
    RoomsClient& rooms = a.rooms();
    m_listening = rooms.listen(*this);
    connectedtoserver = false;
    if (rooms.connected()) {
        if (!rooms.inLobby())
            rooms.joinLobby();
        connectedtoserver = true;
    } else if (!rooms.connecting()) {
        rooms.connect(kRoomsGameVersion);
    }
    // The stripe wipes off to the left as the panel comes in; it must never come to rest over it.
    transition::stripeIn(a, *imgLine);
    transition::slideIn(a, *GamePanel);
    loadingcircle->setActive(false);
    newRoom_playbtn->setActive(false);
    joinRoom_playbtn->setActive(false);
    categorySelected = scene::multiplayerMcqGeneral;
    _nameinputField->text = a.prefs().getString(key::multiplayerName);
    _joinGameInputField->text = a.prefs().getString(key::multiplayerRoom);
    go = false;
    _wait = false;
    gobutton->setActive(false);
    if (std::string& notice = a.shared<Shared>().notice; !notice.empty()) {
        _statetextField->text = notice;
        notice.clear();
    }
    startRoutine(waitforlogin());
}

Routine multiplayer_play_with_friends::waitforlogin() {
    co_await wait(kLoginSeconds);
    _wait = true;
}

void multiplayer_play_with_friends::update(double) {
    if (app().device().backKeyPressed()) {
        OnbtnBack();
        return;
    }
    if (_wait)
        gobutton->setActive(!_joinGameInputField->text.empty() && !_nameinputField->text.empty() && !go);
}

void multiplayer_play_with_friends::onConnected() {
    connectedtoserver = true;
    app().rooms().joinLobby();
}

std::string multiplayer_play_with_friends::roomKey() const {
    return _joinGameInputField->text;
}

std::string multiplayer_play_with_friends::playerName() const {
    return utf8::firstCharacters(_nameinputField->text, kNameLimit);
}

void multiplayer_play_with_friends::joinRoom() {
    if (!connectedtoserver) {
        LostPlayer(kConnectionFailed);
        return;
    }
    go = true;
    if (TryToJoinRoom())
        return;
    gobutton->setActive(false);
    CreateNewPlayRoom(kFriendsRoomPlayers);
}

bool multiplayer_play_with_friends::TryToJoinRoom() {
    App& a = app();
    const std::string key = roomKey(), name = playerName();
    a.prefs().setString(key::multiplayerName, name);
    a.prefs().setString(key::multiplayerRoom, key);
    a.prefs().save();
    if (key.empty() || name.empty()) {
        _statetextField->text = "Name or Key not entered";
        return false;
    }
    RoomsClient& rooms = a.rooms();
    rooms.setNickName(name);
    for (const RoomEntry& room : rooms.roomList()) {
        if (room.hasPropertyValue(key) && room.hasPropertyValue(categorySelected)) {
            _statetextField->text = "Joining Room ...";
            loadingcircle->setActive(true);
            rooms.joinRoom(key);
            startRoutine(JoinRoomFailed());
            return true;
        }
    }
    return false;
}

void multiplayer_play_with_friends::CreateNewPlayRoom(int maxPlayers) {
    if (TryToJoinRoom())
        return;
    const std::string key = roomKey();
    // Without a key or a name TryToJoinRoom has said so; no room is asked for.
    if (key.empty() || playerName().empty())
        return;
    loadingcircle->setActive(true);
    _statetextField->text = "Loading game, please wait ..";
    RoomCreation room;
    room.name = key;
    room.maxPlayers = maxPlayers;
    room.visible = true;
    room.open = true;
    room.properties = {{"RN", key}, {"CAT", categorySelected}};
    room.lobbyProperties = {"RN", "CAT"};
    app().rooms().createRoom(room);
    startRoutine(CreateGameFailed());
}

// The two time-outs belong to the screen: a join that succeeds replaces it before they are due.
Routine multiplayer_play_with_friends::JoinRoomFailed() {
    co_await wait(kJoinTimeoutSeconds);
    _statetextField->text = "Please choose another room key.";
    go = false;
}

Routine multiplayer_play_with_friends::CreateGameFailed() {
    co_await wait(kJoinTimeoutSeconds);
    const std::string message = "Cannot create game, choose another room key.";
    _statetextField->text = message;
    // The screen starts afresh; the reloaded screen shows why.
    app().shared<Shared>().notice = message;
    app().scenes().load(app().scenes().activeIndex());
}

void multiplayer_play_with_friends::onJoinedRoom(bool) {
    if (!app().scenes().load(scene::multiplayerMcqGeneral)) {
        app().log().error("scene '{}' is not in the build", scene::multiplayerMcqGeneral);
        app().rooms().leaveRoom();
    }
}

void multiplayer_play_with_friends::onConnectionFailed(const RoomsProblem& problem) {
    app().log().warn("rooms service: {} ({})", problem.message, toString(problem.cause));
    LostPlayer(kConnectionFailed);
}

void multiplayer_play_with_friends::onConnectionLost(const RoomsProblem& problem) {
    onConnectionFailed(problem);
}

void multiplayer_play_with_friends::LostPlayer(const std::string& message) {
    if (Object* text = _LostPlayer->require("Text", app().log()); text && text->text)
        text->text->text = message;
    _LostPlayer->setActive(true);
    if (app().rooms().inRoom())
        app().rooms().leaveRoom();
}

void multiplayer_play_with_friends::OnbtnLostPlayerOK() {
    OnbtnBack();
}

void multiplayer_play_with_friends::OnbtnBack() {
    RoomsClient& rooms = app().rooms();
    if (rooms.inRoom())
        rooms.leaveRoom();
    rooms.disconnect();
    app().scenes().load(scene::start);
}

} // namespace lumbrik
