#include "multiplayer/mcq_duel_peers.h"

#include <cmath>
#include <cstdint>
#include <spdlog/spdlog.h>

namespace lumbrik {

using nlohmann::json;

namespace {

bool intIn(const json& value, std::int64_t low, std::int64_t high, int& out) {
    if (!value.is_number_integer())
        return false;
    const std::int64_t v = value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX
                               ? INT64_MAX
                               : value.get<std::int64_t>();
    if (v < low || v > high)
        return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

McqDuelPeers::McqDuelPeers(spdlog::logger& log, int questions, float turnSeconds)
    : m_log(log), m_questions(questions), m_maxZeit(static_cast<float>(questions) * turnSeconds + 1.f) {}

void McqDuelPeers::adopt(const Room& room) {
    m_peers.clear();
    for (const RoomPlayer& p : room.players) {
        accept(p.actor, p.properties);
        acceptScore(p.actor, p.score);
    }
}

void McqDuelPeers::accept(int actor, const json& changed) {
    if (!changed.is_object())
        return;
    McqDuelPeer& peer = m_peers[actor];
    for (const auto& [key, value] : changed.items())
        acceptOne(actor, peer, key, value);
}

void McqDuelPeers::acceptOne(int actor, McqDuelPeer& peer, const std::string& key, const json& value) {
    if (key == kTipp) {
        if (value.is_null())
            peer.tipp = 0;
        else if (!intIn(value, 0, 4, peer.tipp))
            refuse(actor, key, value);
    } else if (key == kLeben) {
        if (!value.is_null() && !intIn(value, 0, 2, peer.leben))
            refuse(actor, key, value);
    } else if (key == kZeit) {
        if (value.is_null())
            return;
        const double z = value.is_number() ? value.get<double>() : -1.0;
        if (!std::isfinite(z) || z < 0.0 || z > m_maxZeit)
            refuse(actor, key, value);
        else
            peer.zeit = static_cast<float>(z);
    } else if (key == kShortName) {
        if (value.is_string() && value.get_ref<const std::string&>().size() <= kMaxTagBytes)
            peer.tag = value.get<std::string>();
        else if (!value.is_null())
            refuse(actor, key, value);
    }
}

void McqDuelPeers::acceptScore(int actor, std::int64_t score) {
    if (score < 0 || score > m_questions) {
        m_log.warn("duel: player {}'s score {} is out of range; ignored", actor, score);
        return;
    }
    m_peers[actor].score = static_cast<int>(score);
}

void McqDuelPeers::clearTipps() {
    for (auto& [actor, peer] : m_peers)
        peer.tipp = 0;
}

const McqDuelPeer& McqDuelPeers::of(int actor) const {
    auto it = m_peers.find(actor);
    return it == m_peers.end() ? m_fresh : it->second;
}

void McqDuelPeers::refuse(int actor, const std::string& key, const json& value) {
    std::string shown = value.dump();
    if (shown.size() > 60)
        shown = shown.substr(0, 60) + "...";
    m_log.warn("duel: player {}'s \"{}\" = {} is out of range; ignored", actor, key, shown);
}

} // namespace lumbrik
