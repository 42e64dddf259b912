#pragma once
// Diagnostic screen: shows the first cell of the second row of the first sheet of the workbook
// "VedaravIrivQuestions.xlsx" in the streaming-assets folder in the text label of its own object.
// The quiz never reads this workbook.

#include "platform/controller.h"

namespace lumbrik {

class GetQuestions final : public Controller {
  public:
    void start() override;
};

} // namespace lumbrik
