#pragma once
// The greeting line with the player's name, and the handler that stores a newly entered name.

#include "app/controller.h"

#include <string>

namespace lumbrik {

class playername final : public Controller {
  public:
    Text* username = nullptr;

    void bind(Binder& b) override;
    void start() override;
    void saveusername(const std::string& inputFieldString);
};

} // namespace lumbrik
