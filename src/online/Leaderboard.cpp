#include "online/Leaderboard.h"

#include "app/app.h"
#include "online/leaderboard_protocol.h"
#include "platform/md5.h"
#include "shell/scene_map.h"

#include <spdlog/spdlog.h>


namespace lumbrik {

std::string Leaderboard::Md5Sum(std::string_view text) {
    return md5Hex(text);
}

Routine Leaderboard::AddScore(App& app, std::string name, int score,
                                                            std::string time, std::string affiliation) {
    const std::string hash = leaderboard::addScoreHash(name, score, app.settings().secrets.leaderboardSecret);
    auto request = app.http().postForm(leaderboard::addScoreUrl(app.settings().hosts.leaderboard),
                                       leaderboard::addScoreFields(name, score, time, hash, affiliation));
    const HttpResponse& response = co_await *request;
    if (!response.ok()) {
        app.log().error("leaderboard: posting the score failed: {}", response.error);
        co_return;
    }
    const auto rank = leaderboard::parseAddScoreAnswer(response.body);
    if (!rank) {
        app.log().error("leaderboard: the answer to the post holds no rank ({} bytes); nothing stored",
                        response.body.size());
        co_return;
    }
    PrefsStore& prefs = app.prefs();
    prefs.setString(key::Rank, *rank);
    prefs.setString(key::lastScore, std::to_string(score));
    prefs.setString(key::lastTime, time);
    prefs.save();
}

} // namespace lumbrik
