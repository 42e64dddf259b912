#pragma once
// The leaderboard: class-wide operations that the result screens use to post a result, and the
// digest of the request hash. The service's addresses and the shared secret come from the settings
// ([hosts] leaderboard, [secrets] leaderboard_secret).
// The same class runs the leaderboard screen ("highscores"): it tries an ad picture, then fetches
// the list, marks the player's own entry with a share row under it and scrolls to it.

#include "app/controller.h"
#include "online/werbung.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumbrik {

class Leaderboard : public Controller {
  public:
    // Posts a result with its request hash. Once the service answers with a rank, stores "Rank",
    // "_Score" (the score in decimal) and "_Time" (`time`) and saves. A failed request or an answer
    // without a rank is logged and stores nothing. Run it as a routine of the calling screen: the
    // post reaches the service even when the screen goes first, but its answer is then dropped.
    static Routine AddScore(App& app, std::string name, int score, std::string time, std::string affiliation);

    // MD5 of the UTF-8 bytes of `text` as 32 lower-case hexadecimal digits.
    static std::string Md5Sum(std::string_view text);

    // Scene references of the screen.
    Object* _EntryGO = nullptr;          // template of one entry: image, "txName", "txAffiliation", "txScore"
    Object* _EntryShareButton = nullptr; // template of the share row under the own entry
    Object* _Highscore =
        nullptr;                // the panel: "Scroll View" (its content holds the templates), "_ShareScreen"
    Object* _loading = nullptr; // shown until the list has arrived
    Object* werbeimage = nullptr;    // raw image of the ad, faded in when it has arrived
    Object* btnWerbeClose = nullptr; // the ad's close button, shown with the ad
    float rowHeight = 100.f;         // height of one row (entries and share rows alike)
    std::string _werbeid;            // the chosen ad, two digits; empty until chosen

    // What the last list building did (for the driver's `state` and tests).
    std::int32_t rows = 0;
    std::int32_t ownRow = -1;
    std::int32_t firstNameRow = -1;
    std::optional<float> scrollTarget; // the vertical position the list moves to, if it moves

    void bind(Binder& b) override;
    void start() override;

    // Probes the ad pictures, shows one, then starts GetScores, whether or not an ad came.
    Routine GetTexture();
    // Waits 0.5 s, fetches the list and builds it.
    Routine GetScores();
    // Builds the list from the list answer; `ownName` is the player's "Name".
    void BuildList(std::string_view answer, std::string ownName);

    void OnbtnShare();
    void OnGotoLink();

  private:
    ads::AdPicture m_ad;
};

} // namespace lumbrik
