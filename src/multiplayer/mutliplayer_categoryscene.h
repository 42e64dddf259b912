#pragma once
// The duel category screen: a category button stores its duel scene name as the category and
// opens the connection screen; the profile button opens the duel statistics.

#include "platform/controller.h"

#include <string>

namespace lumbrik {

class mutliplayer_categoryscene final : public Controller {
  public:
    Object* cannotplay_panel = nullptr;

    void bind(Binder& b) override;
    void start() override;
    void update(double dt) override;

    void selectcategory(const std::string& categoryname);
    void hide_cannotplay_panel();
    void showProfile();
};

} // namespace lumbrik
