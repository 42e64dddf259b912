#pragma once
// The leaderboard: class-wide operations that the result screens use to post a result, and the
// digest of the request hash. The service's addresses and the shared secret come from the settings
// ([hosts] leaderboard, [secrets] leaderboard_secret).
// The same class runs the leaderboard screen ("highscores"): it tries an ad picture, then fetches
// the list, marks the player's own entry with a share row under it and scrolls to it.

#include "online/werbung.h"
#include "platform/controller.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrik {

class Leaderboard : public Controller {
  public:
    // Posts a result with its request hash through the App's outbox (online/score_outbox.h): it is
    // stored first and sent until the service has answered it, whatever screen is active then. The
    // answer's rank lands in "Rank", "_Score" (the score in decimal) and "_Time" (`time`).
    static void AddScore(App& app, std::string name, int score, std::string time, std::string affiliation);

    // MD5 of the UTF-8 bytes of `text` as 32 lower-case hexadecimal digits.
    static std::string Md5Sum(std::string_view text);

    // Scene references of the screen.
    Object* _EntryGO = nullptr;          // template of one entry: image, "txName", "txAffiliation", "txScore"
    Object* _EntryShareButton = nullptr; // template of the share row under the own entry
    Object* _Highscore =
        nullptr;                // the panel: "Scroll View" (its content holds the templates), "_ShareScreen"
    Object* _loading = nullptr; // shown while entries are sent and the list is fetched
    Object* _status = nullptr;  // "Can't reach the leaderboard" or "No scores yet – be the first"
    Object* btnRetry = nullptr; // shown when the list failed or entries wait in the outbox
    Object* _pending = nullptr; // says that unsent scores are kept and will be sent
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
    // Waits 0.5 s, sends what waits in the outbox (for a while at most), fetches the list and builds
    // it; a failed list says so with Retry, an empty one invites the first entry.
    Routine GetScores();
    // Builds the list from the list answer; `ownName` is the player's "Name".
    void BuildList(std::string_view answer, std::string ownName);

    void OnbtnShare();
    void OnGotoLink();
    // Sends the outbox again and fetches the list anew.
    void OnbtnRetry();

  private:
    void showStatus(std::string_view message, bool retry);
    void clearList();

    ads::AdPicture m_ad;
    std::vector<Object*> m_built; // the rows of the last list building
    RoutineId m_scores = 0;
};

} // namespace lumbrik
