#pragma once
// The result screen after a passed challenge level: the level's title, the attempt's score, the
// best stars stored for the level, the feed share and the way back to the level select.

#include "platform/controller.h"
#include "share/share_texts.h"

#include <string>

namespace lumbrik {

class levelcompleted final : public Controller {
  public:
    Text* levelname = nullptr;
    Text* score = nullptr;
    Object* onestar = nullptr;
    Object* twostars = nullptr;
    Object* threestars = nullptr;
    std::int32_t completedlevel = 0;
    std::int32_t starscollected = 0;
    std::string AppID, Link, Picture;
    std::string Name = sharing::kFeedName;
    std::string Caption = sharing::kFeedCaption;
    std::string Description;

    void bind(Binder& b) override;
    void awake() override;
    void start() override;

    void next();
    void sharescoreonfb();
    void setstars(std::int32_t levelindex);
};

} // namespace lumbrik
