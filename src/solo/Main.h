#pragma once
// Main: owner of the lives counter `leben` of the solo game (also used by the duel) and of the
// answer colours. `leben` is class-wide: 0 means no solo game is in progress.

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

    // The reveal's answer backgrounds: dark enough that white answer text keeps 4.5:1 on each. The
    // green leans to teal and the red is deep, so with red-green colour blindness they still part
    // (blue-grey against olive) beside the marks ✓ and ✗.
    static Color Grün() { return {0.f, 0.48f, 0.44f, 1.f}; }
    static Color Rot() { return {0.65f, 0.f, 0.16f, 1.f}; }
    static Color Grau() { return {0.34f, 0.34f, 0.34f, 1.f}; }
    static Color Weiß() { return {1.f, 1.f, 1.f, 1.f}; }
};

} // namespace lumbrik
