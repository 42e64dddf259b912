#pragma once
// The greeting line with the player's name, the name field (showing the stored name when the
// screen opens), and the handler that stores a newly entered name.

#include "platform/controller.h"

#include <string>

namespace lumbrik {

class playername final : public Controller {
  public:
    Text* username = nullptr;
    InputField* nameField = nullptr; // optional: where the player types the name

    void bind(Binder& b) override;
    void start() override;
    void saveusername(const std::string& inputFieldString);
};

} // namespace lumbrik
