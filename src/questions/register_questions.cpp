#include "questions/register_questions.h"

#include "questions/GetQuestions.h"

namespace lumbrik {

void registerQuestionControllers(ControllerRegistry& r) {
    r.add<GetQuestions>("GetQuestions");
}

} // namespace lumbrik
