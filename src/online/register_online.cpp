#include "online/register_online.h"

#include "online/HighScores.h"
#include "online/Leaderboard.h"
#include "online/score_outbox.h"
#include "online/werbung.h"

namespace lumbrik {

void registerOnlineControllers(ControllerRegistry& r) {
    r.add<Leaderboard>("Leaderboard");
    r.add<HighScores>("HighScores");
    r.add<werbung>("werbung");
}

} // namespace lumbrik

namespace lumbrik {

void startOnlineServices(App& app) {
    // Entries a former run could not send go out at the start.
    ScoreOutbox::of(app).send();
}

} // namespace lumbrik
