#include "online/register_online.h"

#include "online/HighScores.h"
#include "online/Leaderboard.h"
#include "online/werbung.h"

namespace lumbrik {

void registerOnlineControllers(ControllerRegistry& r) {
    r.add<Leaderboard>("Leaderboard");
    r.add<HighScores>("HighScores");
    r.add<werbung>("werbung");
}

} // namespace lumbrik
