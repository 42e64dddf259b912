#pragma once
// The player's duel profile: how many multiple-choice and true/false duels were played, won, lost
// and drawn, the coin balance, the stars from duels and the player's name, all read from the
// persistent store when the screen opens. A button adds 100 coins to the stored balance; the label
// shows the new balance the next time the screen opens.

#include "platform/controller.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumbrik {

class multiplayer_stats final : public Controller {
  public:
    static constexpr std::int32_t kCoinGift = 100;

    // Read from the store when the scene loads.
    std::int32_t mcqtotal = 0, mcqwon = 0, mcqloss = 0, mcqdraw = 0;
    std::int32_t tftotal = 0, tfwon = 0, tfloss = 0, tfdraw = 0;
    std::int32_t coins = 0;
    std::int32_t stars = 0;
    std::optional<std::string> user; // absent until the player has given a name

    // Scene fields.
    Text* mcqtotalplayed = nullptr;
    Text* tftotalplayed = nullptr;
    Text* mcqdetails = nullptr;
    Text* tfdetails = nullptr;
    Text* coins_tf = nullptr;
    Text* stars_tf = nullptr;
    Text* username = nullptr;

    void bind(Binder& b) override;
    void start() override;
    void update(double dt) override;

    void add100coins();

    // "Wins : 3\nLoss : 1\nDraw 2" (the draw line has no colon).
    static std::string details(std::int32_t won, std::int32_t lost, std::int32_t drawn);
};

} // namespace lumbrik
