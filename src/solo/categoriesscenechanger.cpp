#include "solo/categoriesscenechanger.h"

#include "app/app.h"
#include "shell/scene_map.h"

#include <array>

namespace lumbrik {

namespace {

struct CategoryButton {
    const char* handler;
    const char* category;
};

constexpr CategoryButton kButtons[] = {
    {"tfgeneral", "tfGeneral"},       {"tfmovies", "tfMovies"},         {"tfcaleb", "tfRivaz"},
    {"tfsports", "tfSports"},         {"tfgames", "tfGames"},           {"tfnature", "tfNature"},
    {"tfgeography", "tfGeography"},   {"tfhistory", "tfHistory"},       {"tflifestlye", "tfLifestyle"},
    {"mcqgeneral", "mcqGeneral"},     {"mcqhollywood", "mcqMovies"},    {"mcqMovies", "mcqMovies"},
    {"mcqcaleb", "mcqRivaz"},         {"mcqsports", "mcqSports"},       {"mcqgames", "mcqGames"},
    {"mcqnature", "mcqNature"},       {"mcqgeography", "mcqGeography"}, {"mcqhistory", "mcqHistory"},
    {"mcqlifestlye", "mcqLifestyle"},
};

// Draws 1..9: 1 and 6 General, 2 and 9 Rivaz, 3 Sports, 4 Games, 5 Nature, 7 History, 8 Lifestyle.
constexpr std::array<const char*, 9> kTfDraws = {"tfGeneral", "tfRivaz",     "tfSports",
                                                 "tfGames",   "tfNature",    "tfGeneral",
                                                 "tfHistory", "tfLifestyle", "tfRivaz"};
constexpr std::array<const char*, 9> kMcqDraws = {"mcqGeneral", "mcqRivaz",     "mcqSports",
                                                  "mcqGames",   "mcqNature",    "mcqGeneral",
                                                  "mcqHistory", "mcqLifestyle", "mcqRivaz"};

} // namespace

const char* categoriesscenechanger::tfForDraw(int number) {
    return number >= 1 && number <= 9 ? kTfDraws[static_cast<std::size_t>(number - 1)] : nullptr;
}

const char* categoriesscenechanger::mcqForDraw(int number) {
    return number >= 1 && number <= 9 ? kMcqDraws[static_cast<std::size_t>(number - 1)] : nullptr;
}

void categoriesscenechanger::bind(Binder& b) {
    for (const CategoryButton& button : kButtons) {
        const char* category = button.category;
        b.handler(button.handler, [this, category] { choose(category); });
    }
    b.handler("tfrandom", [this] { tfrandom(); });
    b.handler("mcqrandom", [this] { mcqrandom(); });
}

void categoriesscenechanger::choose(const char* category) {
    app().prefs().setString(key::Category, category);
    app().prefs().save();
    app().scenes().load(scene::timerscene);
}

void categoriesscenechanger::tfrandom() {
    choose(tfForDraw(app().random().range(1, 10)));
}

void categoriesscenechanger::mcqrandom() {
    choose(mcqForDraw(app().random().range(1, 10)));
}

} // namespace lumbrik
