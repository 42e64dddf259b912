#pragma once
// What the duel believes about every player of its room: the answer ("Tipp"), the lives
// ("Leben"), the accumulated answer time ("Zeit"), the tag ("ShortName") and the score. Any client
// may write any player's properties and score, so a broken or hostile peer can publish anything;
// values out of range or of the wrong type are ignored with a log line and the last good value
// stays. Every honest client sees the same changes in the room's one order, so every client's
// table agrees. Players never heard of read as fresh ones (no answer, two lives, no time).

#include "platform/rooms.h"

#include <map>
#include <nlohmann/json.hpp>
#include <spdlog/fwd.h>
#include <string>

namespace lumbrik {

struct McqDuelPeer {
    int tipp = 0;
    int leben = 2;
    float zeit = 0.f;
    std::string tag;
    int score = 0;
};

class McqDuelPeers {
  public:
    static constexpr const char* kTipp = "Tipp";
    static constexpr const char* kLeben = "Leben";
    static constexpr const char* kZeit = "Zeit";
    static constexpr const char* kShortName = "ShortName";
    static constexpr std::size_t kMaxTagBytes = 24;

    // `questions`: the most points a player can score; `turnSeconds`: the length of a turn.
    McqDuelPeers(spdlog::logger& log, int questions, float turnSeconds);

    // Every player's values as the room holds them now (the table starts afresh).
    void adopt(const Room& room);
    // A change of a player's properties (`changed` as notified: key -> value, null for deleted).
    void accept(int actor, const nlohmann::json& changed);
    // A player's score as the room now holds it.
    void acceptScore(int actor, std::int64_t score);
    void forget(int actor) { m_peers.erase(actor); }
    // Every player's answer back to none (the start of the next question).
    void clearTipps();

    const McqDuelPeer& of(int actor) const;

  private:
    void acceptOne(int actor, McqDuelPeer& peer, const std::string& key, const nlohmann::json& value);
    void refuse(int actor, const std::string& key, const nlohmann::json& value);

    spdlog::logger& m_log;
    int m_questions;
    float m_maxZeit;
    std::map<int, McqDuelPeer> m_peers;
    McqDuelPeer m_fresh;
};

} // namespace lumbrik
