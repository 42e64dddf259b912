#include "multiplayer/multiplayer_stats.h"

#include "app/app.h"
#include "multiplayer/tf_duel_result.h"
#include "shell/scene_map.h"

namespace lumbrik {

void multiplayer_stats::bind(Binder& b) {
    b.field("mcqtotalplayed", mcqtotalplayed);
    b.field("tftotalplayed", tftotalplayed);
    b.field("mcqdetails", mcqdetails);
    b.field("tfdetails", tfdetails);
    b.field("coins_tf", coins_tf);
    b.field("stars_tf", stars_tf);
    b.field("username", username);
    if (!b.loading()) {
        for (auto [name, value] : {std::pair{"mcqtotal", &mcqtotal},
                                   {"mcqwon", &mcqwon},
                                   {"mcqloss", &mcqloss},
                                   {"mcqdraw", &mcqdraw},
                                   {"tftotal", &tftotal},
                                   {"tfwon", &tfwon},
                                   {"tfloss", &tfloss},
                                   {"tfdraw", &tfdraw},
                                   {"coins", &coins},
                                   {"stars", &stars}})
            b.field(name, *value);
        nlohmann::json name = user ? nlohmann::json(*user) : nlohmann::json();
        b.field("user", name);
    }
    b.handler("add100coins", [this] { add100coins(); });
}

void multiplayer_stats::start() {
    const PrefsStore& prefs = app().prefs();
    mcqtotal = prefs.getInt(key::Multiplayer_mcq_played, 0);
    mcqwon = prefs.getInt(key::Multiplayer_mcq_won, 0);
    mcqloss = prefs.getInt(key::Multiplayer_mcq_lost, 0);
    mcqdraw = prefs.getInt(key::Multiplayer_mcq_draw, 0);
    tftotal = prefs.getInt(key::Multiplayer_tf_played, 0);
    tfwon = prefs.getInt(key::Multiplayer_tf_won, 0);
    tfloss = prefs.getInt(key::Multiplayer_tf_lost, 0);
    tfdraw = prefs.getInt(key::Multiplayer_tf_draw, 0);
    coins = prefs.getInt(key::Coins, 0);
    stars = prefs.getInt(key::Multiplayer_stars, 0);
    if (prefs.hasKey(key::User))
        user = prefs.getString(key::User);
    else
        user.reset();

    mcqtotalplayed->text = std::to_string(mcqtotal);
    tftotalplayed->text = std::to_string(tftotal);
    mcqdetails->text = details(mcqwon, mcqloss, mcqdraw);
    tfdetails->text = details(tfwon, tfloss, tfdraw);
    coins_tf->text = std::to_string(coins);
    stars_tf->text = std::to_string(stars);
    username->text = user.value_or("Profile");
}

std::string multiplayer_stats::details(std::int32_t won, std::int32_t lost, std::int32_t drawn) {
    return "Wins : " + std::to_string(won) + "\nLoss : " + std::to_string(lost) + "\nDraw " +
           std::to_string(drawn);
}

void multiplayer_stats::update(double) {
    if (app().device().backKeyPressed())
        app().scenes().load(scene::multiplayerCategorySelect);
}

void multiplayer_stats::add100coins() {
    coins = duel::saturatingAdd(coins, kCoinGift);
    app().prefs().setInt(key::Coins, coins);
    app().prefs().save();
    app().showNotice("+100 coins: you have " + std::to_string(coins));
}

} // namespace lumbrik
