#include "app/app.h"
#include "shell/register_shell.h"

namespace lumbrik {

// Each subsystem lists its own controllers beside their definitions; this only collects them.
// (Explicit calls rather than static registrars: those are dropped by the linker from a static
// library and would be process-wide state.)
void registerGameControllers(ControllerRegistry& registry) {
    registerShellControllers(registry);
}

} // namespace lumbrik
