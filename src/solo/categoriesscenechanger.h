#pragma once
// The category picker of the solo quizzes: every button stores its category in "Category" and
// opens the start countdown, which then opens the category's quiz. The two random buttons draw a
// category with the weights of their table (General and Rivaz twice as likely; Movies and
// Geography never).

#include "platform/controller.h"

#include <string>

namespace lumbrik {

class categoriesscenechanger final : public Controller {
  public:
    void bind(Binder& b) override;

    void tfrandom();
    void mcqrandom();

    // The "Category" value the random buttons choose for a draw of 1..9.
    static const char* tfForDraw(int number);
    static const char* mcqForDraw(int number);

  private:
    void choose(const char* category);
};

} // namespace lumbrik
