#pragma once
// The random quiz: ten questions from one mixed pool of true/false, multiple-choice and picture
// questions. Like the other solo quizzes it reloads its scene for every question and keeps the
// game in the class-wide Shared state; each question counts once (see tfGameManager).

#include "platform/controller.h"
#include "protocol/records.h"
#include "solo/leave_prompt.h"
#include "solo/question_pool.h"
#include "solo/report_panel.h"

#include <vector>

namespace lumbrik {

class randomquizmanager final : public Controller {
  public:
    static constexpr std::int32_t kQuestionsPerGame = 10;
    // Long enough to read the right answer after a miss.
    static constexpr double kPauseSeconds = 1.0;

    struct Shared {
        QuestionPool<randomquiz> unansweredQuestions;
        std::int32_t correctanswers = 0;
        std::int32_t wronganswers = 0;
        std::int32_t totalquestionstoask = kQuestionsPerGame;
        std::int32_t end = 0;
    };

    // Scene fields.
    std::vector<randomquiz> questions;
    float timeforeachquestion = 15.f;
    Text* factText = nullptr;
    Text* option1 = nullptr;
    Text* option2 = nullptr;
    Text* option3 = nullptr;
    Text* option4 = nullptr;
    Text* answersshow = nullptr;
    Text* counter = nullptr;
    Text* highscore = nullptr;
    Text* showscore = nullptr;
    Image* imageholder = nullptr;
    Object* option1btn = nullptr;
    Object* option2btn = nullptr;
    Object* option3btn = nullptr;
    Object* option4btn = nullptr;
    Object* imagedisplay = nullptr;
    Animator* answersanim = nullptr;
    Animator* gameend = nullptr;
    Text* progress = nullptr; // optional: "Question 3 of 20"

    QuestionPool<randomquiz>::Item currentQuestion;

    void bind(Binder& b) override;
    void bindShared(Binder& b) override;
    void start() override;
    void update(double dt) override;

    void option1selected() { optionSelected(1); }
    void option2selected() { optionSelected(2); }
    void option3selected() { optionSelected(3); }
    void option4selected() { optionSelected(4); }
    void skip();
    void retry();
    void cancelquiz();

    void SetCurrentQuestion();
    void endgame();
    void reset();

    Shared& state();

  private:
    void optionSelected(int k);
    bool finishQuestion();
    Routine transitiontonextquestion();
    // Marks the right answer and the chosen one (0: none, the time ran out) and says the verdict.
    void showReveal(int chosen);

    LeavePrompt m_leave;
    ReportPanel m_report;
    bool m_finished = false;
};

} // namespace lumbrik
