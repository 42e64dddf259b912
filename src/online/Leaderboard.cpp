#include "online/Leaderboard.h"

#include "app/app.h"
#include "online/leaderboard_protocol.h"
#include "platform/md5.h"
#include "shell/scene_map.h"

#include <spdlog/spdlog.h>

// clang 14 fails on free and static coroutines built with -fsanitize=function and the fuzzer's
// coverage instrumentation ("Cannot represent a difference across sections"). That check only
// concerns calls through mistyped function pointers, which a routine never makes.
#if defined(__clang__)
#define LUMBRIK_NO_FUNCTION_SANITIZER [[clang::no_sanitize("function")]]
#else
#define LUMBRIK_NO_FUNCTION_SANITIZER
#endif

namespace lumbrik {

std::string Leaderboard::Md5Sum(std::string_view text) {
    return md5Hex(text);
}

LUMBRIK_NO_FUNCTION_SANITIZER Routine Leaderboard::AddScore(App& app, std::string name, int score,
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
