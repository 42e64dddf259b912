#include "app/app.h"
#include "multiplayer/register_multiplayer.h"
#include "online/register_online.h"
#include "questions/register_questions.h"
#include "shell/register_shell.h"
#include "solo/register_solo.h"

namespace lumbrik {

// Each subsystem lists its own controllers beside their definitions; this only collects them.
// (Explicit calls rather than static registrars: those are dropped by the linker from a static
// library and would be process-wide state.)
void registerGameControllers(ControllerRegistry& registry) {
    registerShellControllers(registry);
    registerQuestionControllers(registry);
    registerSoloControllers(registry);
    registerOnlineControllers(registry);
    registerMultiplayerControllers(registry);
}

void startGameServices(App& app) {
    startOnlineServices(app);
}

} // namespace lumbrik
