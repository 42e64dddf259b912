#include "multiplayer/register_multiplayer.h"

#include "multiplayer/multiplayer_connectscript.h"
#include "multiplayer/multiplayer_mcq_game.h"
#include "multiplayer/multiplayer_play_with_friends.h"
#include "multiplayer/multiplayer_stats.h"
#include "multiplayer/multiplayer_tf_game.h"
#include "multiplayer/mutliplayer_categoryscene.h"
#include "platform/controller.h"

namespace lumbrik {

void registerMultiplayerControllers(ControllerRegistry& r) {
    r.add<mutliplayer_categoryscene>("mutliplayer_categoryscene");
    r.add<multiplayer_connectscript>("multiplayer_connectscript");
    r.add<multiplayer_play_with_friends>("multiplayer_play_with_friends");
    r.add<multiplayer_mcq_game>("multiplayer_mcq_game");
    r.add<multiplayer_tf_game>("multiplayer_tf_game");
    r.add<multiplayer_stats>("multiplayer_stats");
}

} // namespace lumbrik
