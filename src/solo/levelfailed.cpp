#include "solo/levelfailed.h"

#include "app/app.h"
#include "shell/scene_map.h"
#include "solo/challenge_level.h"

#include <spdlog/spdlog.h>

namespace lumbrik {

void levelfailed::bind(Binder& b) {
    b.field("levelname", levelname);
    b.field("score", score);
    b.field("scorecard", scorecard, Binder::Need::Optional);
    if (!b.loading())
        b.field("failedlevel", failedlevel);
    b.handler("retry", [this] { retry(); });
}

void levelfailed::start() {
    app().audio().play(sound::loss);
    const PrefsStore& prefs = app().prefs();
    failedlevel = prefs.getInt(key::RecentLevel, 0);
    if (failedlevel < 1 || failedlevel > 10) {
        // Opened without a level played: nothing to show or retry.
        levelname->text.clear();
        score->text.clear();
        if (scorecard)
            scorecard->setActive(false);
        return;
    }
    const LevelParameters& level = levelParameters(failedlevel);
    const int points = prefs.getInt("level" + std::to_string(failedlevel) + "score", 0);
    levelname->text = "Level " + std::to_string(failedlevel);
    score->text = std::to_string(points) + " of " + std::to_string(ChallengeLevel::kQuestionsPerLevel) +
                  " right\n" + std::to_string(level.passMark) + " needed to pass";
}

void levelfailed::retry() {
    if (failedlevel < 1 || failedlevel > 10) {
        app().scenes().load(scene::levels);
        return;
    }
    const std::string name = "level " + std::to_string(failedlevel);
    if (!app().scenes().load(name)) {
        app().log().error("scene '{}' is not in the build; back to the ladder", name);
        app().scenes().load(scene::levels);
    }
}

} // namespace lumbrik
