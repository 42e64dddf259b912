#include "solo/quizstarttimer.h"

#include "app/app.h"
#include "shell/scene_map.h"

#include <spdlog/spdlog.h>
#include <string_view>
#include <utility>

namespace lumbrik {

namespace {

constexpr std::pair<std::string_view, const char*> kCategoryScenes[] = {
    {"tfGeneral", "tf gk"},          {"tfMovies", "tf movies"},
    {"tfRivaz", "tf rivaz"},         {"tfSports", "tf sports"},
    {"tfGames", "tf games"},         {"tfNature", "tf nature"},
    {"tfGeography", "tf geography"}, {"tfHistory", "tf history"},
    {"tfLifestyle", "tf lifestyle"}, {"mcqGeneral", "mcq gk"},
    {"mcqMovies", "mcq movies"},     {"mcqRivaz", "mcq rivaz"},
    {"mcqSports", "mcq sports"},     {"mcqGames", "mcq games"},
    {"mcqNature", "mcq nature"},     {"mcqGeography", "mcq geography"},
    {"mcqHistory", "mcq history"},   {"mcqLifestyle", "mcq lifestyle"},
};

} // namespace

void quizstarttimer::bind(Binder& b) {
    b.field("timer", timer);
    b.handler("startquiz", [this] { startquiz(); });
}

void quizstarttimer::start() {
    startRoutine(delay());
}

Routine quizstarttimer::delay() {
    for (const char* count : {"3", "2", "1"}) {
        timer->text = count;
        co_await wait(1.0);
    }
    timer->text = "GO !";
    startquiz();
}

const char* quizstarttimer::sceneFor(const std::string& category) {
    for (const auto& [value, sceneName] : kCategoryScenes) {
        if (value == category)
            return sceneName;
    }
    return nullptr;
}

void quizstarttimer::startquiz() {
    const std::string category = app().prefs().getString(key::Category);
    const char* target = sceneFor(category);
    if (!target) {
        app().log().error("no quiz for the category '{}'", category);
        return;
    }
    if (!app().scenes().load(target))
        app().log().error("scene '{}' is not in the build", target);
}

} // namespace lumbrik
