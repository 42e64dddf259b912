#pragma once
// The leaderboard: class-wide operations that the result screens use to post a result, and the
// digest of the request hash. The service's addresses and the shared secret come from the settings
// ([hosts] leaderboard, [secrets] leaderboard_secret).

#include "app/controller.h"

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
};

} // namespace lumbrik
