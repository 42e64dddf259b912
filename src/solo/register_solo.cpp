#include "solo/register_solo.h"

#include "solo/MCQGameManager.h"
#include "solo/Main.h"
#include "solo/SoloRules.h"
#include "solo/categoriesscenechanger.h"
#include "solo/challenge_level.h"
#include "solo/challengescene.h"
#include "solo/level_2.h"
#include "solo/levelcompleted.h"
#include "solo/levelfailed.h"
#include "solo/quizstarttimer.h"
#include "solo/randomquizmanager.h"
#include "solo/tfGameManager.h"

namespace lumbrik {

void registerSoloControllers(ControllerRegistry& r) {
    r.add<Main>("Main");
    r.add<MCQGameManager>("MCQGameManager");
    r.add<SoloRules>("SoloRules");
    r.add<level_2>("level_2");
    r.add<quizstarttimer>("quizstarttimer");
    r.add<categoriesscenechanger>("categoriesscenechanger");
    r.add<tfGameManager>("tfGameManager");
    r.add<randomquizmanager>("randomquizmanager");
    r.add<challengescene>("challengescene");
    r.add<levelcompleted>("levelcompleted");
    r.add<levelfailed>("levelfailed");
    r.add<level1>("level1");
    r.add<level2>("level2");
    r.add<level3>("level3");
    r.add<level4>("level4");
    r.add<level5>("level5");
    r.add<level6>("level6");
    r.add<level7>("level7");
    r.add<level8>("level8");
    r.add<level9>("level9");
    r.add<level10>("level10");
}

} // namespace lumbrik
