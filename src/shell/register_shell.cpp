#include "shell/register_shell.h"

#include "shell/Fading.h"
#include "shell/exitgame.h"
#include "shell/imprint.h"
#include "shell/loadinganim.h"
#include "shell/playername.h"
#include "shell/rateus.h"
#include "shell/resetgame.h"
#include "shell/scenechanger.h"
#include "shell/settings_screen.h"
#include "shell/splashscreen.h"
#include "shell/startscenemanager.h"

namespace lumbrik {

void registerShellControllers(ControllerRegistry& r) {
    r.add<splashscreen>("splashscreen");
    r.add<startscenemanager>("startscenemanager");
    r.add<Fading>("Fading");
    r.add<loadinganim_1>("loadinganim_1");
    r.add<loadinganim_2>("loadinganim_2");
    r.add<scenechanger>("scenechanger");
    r.add<exitgame>("exitgame");
    r.add<resetgame>("resetgame");
    r.add<imprint>("imprint");
    r.add<submitquestion>("submitquestion");
    r.add<rateus>("rateus");
    r.add<rateusbutton>("rateusbutton");
    r.add<playername>("playername");
    r.add<SettingsScreen>("SettingsScreen");
}

} // namespace lumbrik
