#include "solo/register_solo.h"

#include "solo/MCQGameManager.h"
#include "solo/Main.h"
#include "solo/SoloRules.h"
#include "solo/level_2.h"
#include "solo/quizstarttimer.h"

namespace lumbrik {

void registerSoloControllers(ControllerRegistry& r) {
    r.add<Main>("Main");
    r.add<MCQGameManager>("MCQGameManager");
    r.add<SoloRules>("SoloRules");
    r.add<level_2>("level_2");
    r.add<quizstarttimer>("quizstarttimer");
}

} // namespace lumbrik
