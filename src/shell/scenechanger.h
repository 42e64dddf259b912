#pragma once
// Loads a scene by name at once; a press of the back key (or A) returns to `previousscene`.

#include "platform/controller.h"

#include <string>

namespace lumbrik {

class scenechanger final : public Controller {
  public:
    std::string previousscene;

    void bind(Binder& b) override;
    void update(double dt) override;
    bool updatesOnInputOnly() const override { return true; } // the back key
    void changescene(const std::string& changeto);
};

} // namespace lumbrik
