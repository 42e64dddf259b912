#pragma once
// The true/false quiz of the nine category scenes: 15 statements, each answered True or False
// before its time runs out. The scene is loaded again for every statement, so the game lives in
// the class-wide Shared state. Each statement counts once: after an answer, a skip or a timeout
// the controller ignores input and the timer until the next statement's scene has loaded.

#include "platform/controller.h"
#include "protocol/records.h"
#include "share/share_texts.h"
#include "solo/leave_prompt.h"
#include "solo/question_pool.h"
#include "solo/report_panel.h"

#include <set>
#include <string>
#include <vector>

namespace lumbrik {

class tfGameManager final : public Controller {
  public:
    static constexpr std::int32_t kStatementsPerGame = 15;

    struct Shared {
        QuestionPool<tfQuestion> unansweredQuestions;
        std::int32_t totalquestionstoask = kStatementsPerGame;
        std::int32_t correctanswers = 0;
        std::int32_t wronganswers = 0;
        // Pair keys of the statements already asked in this game: their pair-mates are not drawn.
        std::set<std::string> askedPairs;
    };

    // Scene fields.
    std::vector<tfQuestion> questions;
    Animator* gameover = nullptr;
    Text* factText = nullptr;
    Text* trueAnswerText = nullptr;
    Text* falseAnswerText = nullptr;
    float timeBetweenQuestions = 1.f;
    Text* timer = nullptr;
    Text* totalcorrectanswers = nullptr;
    Text* totalwronganswers = nullptr;
    float timeforeachquestion = 10.f;
    float end = 0.f;
    std::string AppID, Link, Picture;
    std::string Name = sharing::kFeedName;
    std::string Caption = sharing::kFeedCaption;
    std::string Description;
    Animator* trueslected = nullptr;
    Animator* falseselected = nullptr;
    Text* progress = nullptr; // optional: "Question 3 of 20"
    // Optional: the True and False buttons, marked by the reveal, and the verdict label.
    std::vector<Object*> answerbuttons;
    Text* verdict = nullptr;

    QuestionPool<tfQuestion>::Item currentQuestion;

    void bind(Binder& b) override;
    void bindShared(Binder& b) override;
    void awake() override;
    void start() override;
    void update(double dt) override;

    void userSelectTrue() { answer(true); }
    void userSelectFalse() { answer(false); }
    void skip();
    void cancelquiz();
    void sharescoreonfb();

    void SetCurrentQuestion();
    void endgame();
    void sethighscores();
    void resetvariables();

    Shared& state();

    // The high-score key of a true/false "Category" value; null for any other value.
    static const char* highScoreKey(const std::string& category);

  private:
    void answer(bool saidTrue);
    // Shows the right answer (and the chosen one; 0: none, the time ran out) until the next
    // statement loads.
    void showReveal(int chosen);
    // Ends the statement on screen: out of the pool, one fewer to ask. False when it has already
    // ended (a second tap, or the timer during the pause after an answer).
    bool finishStatement();
    LeavePrompt m_leave;
    ReportPanel m_report;
    Routine TransitionToNextQuestion();

    bool m_finished = false;
};

} // namespace lumbrik
