#pragma once
// Main: owner of the lives counter `leben` of the solo game (also used by the duel). `leben` is
// class-wide: 0 means no solo game is in progress. (The answer colours live in the palette,
// content/palette.json; see app/palette.h.)

#include "platform/controller.h"

#include <cstdint>

namespace lumbrik {

class Main final : public Controller {
  public:
    struct Shared {
        std::int32_t leben = 0;
    };

    void bind(Binder& b) override;
    void bindShared(Binder& b) override;

    static std::int32_t& leben(App& app);
    static void ResetLeben(App& app);
    static void SubLeben(App& app);
};

} // namespace lumbrik
