#include "rooms/rooms_model.h"

#include <algorithm>

namespace lumbrik::server::rooms {

Player* Room::player(int actor) {
    const auto it = std::lower_bound(players.begin(), players.end(), actor,
                                     [](const Player& p, int a) { return p.actor < a; });
    return it != players.end() && it->actor == actor ? &*it : nullptr;
}

const Player* Room::player(int actor) const {
    return const_cast<Room*>(this)->player(actor);
}

Json Room::lobbyView() const {
    Json view = Json::object();
    for (const auto& key : lobbyProperties) {
        const auto it = properties.find(key);
        if (it != properties.end())
            view[key] = *it;
    }
    return view;
}

bool sameJson(const Json& a, const Json& b) {
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size())
            return false;
        for (const auto& [key, value] : a.items()) {
            const auto other = b.find(key);
            if (other == b.end() || !sameJson(value, *other))
                return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameJson(a[i], b[i]))
                return false;
        }
        return true;
    }
    return a == b;
}

} // namespace lumbrik::server::rooms
