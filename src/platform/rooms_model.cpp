// The client's copies of rooms and players: look-ups in the service's order.

#include "platform/rooms.h"

#include <algorithm>

namespace lumbrik {

namespace {

const nlohmann::json& nullJson() {
    static const nlohmann::json kNull; // immutable, shared by every App
    return kNull;
}

const nlohmann::json& lookUp(const nlohmann::json& properties, const std::string& key) {
    if (!properties.is_object())
        return nullJson();
    auto it = properties.find(key);
    return it == properties.end() ? nullJson() : *it;
}

} // namespace

bool RoomEntry::hasPropertyValue(const nlohmann::json& value) const {
    if (!properties.is_object())
        return false;
    return std::any_of(properties.begin(), properties.end(),
                       [&](const nlohmann::json& v) { return v == value; });
}

const nlohmann::json& RoomPlayer::property(const std::string& key) const {
    return lookUp(properties, key);
}

const nlohmann::json& Room::property(const std::string& key) const {
    return lookUp(properties, key);
}

const RoomPlayer* Room::player(int actor) const {
    auto it =
        std::find_if(players.begin(), players.end(), [&](const RoomPlayer& p) { return p.actor == actor; });
    return it == players.end() ? nullptr : &*it;
}

RoomPlayer* Room::player(int actor) {
    return const_cast<RoomPlayer*>(std::as_const(*this).player(actor));
}

const RoomPlayer* Room::nextPlayer(int actor) const {
    const RoomPlayer* next = nullptr;
    for (const auto& p : players) {
        if (p.actor > actor) {
            next = &p;
            break;
        }
    }
    if (!next && !players.empty())
        next = &players.front();
    return next && next->actor != actor ? next : nullptr;
}

const RoomPlayer* Room::awayPlayer(int actor) const {
    for (const auto& p : players) {
        if (p.away && p.actor != actor)
            return &p;
    }
    return nullptr;
}

} // namespace lumbrik
