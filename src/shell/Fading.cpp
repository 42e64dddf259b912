#include "shell/Fading.h"

#include "shell/transitions.h"

namespace lumbrik {

void Fading::start() {
    if (Object* panel = transition::mainPanel(app()))
        transition::slideIn(app(), *panel, transition::kEntryDelay);
}

} // namespace lumbrik
