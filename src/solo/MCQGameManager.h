#pragma once
// The solo multiple-choice game: nine timed questions in three levels of difficulty with two
// lives, the reveal with feedback messages, and at the end the result panel, the high-score form
// and the shares. The quiz scene is loaded again for every question, so the game itself lives in
// the class-wide Shared state (and in Main's lives counter); the controller holds one question.
// Each question counts once: answers and the timer are ignored once it has been revealed.

#include "online/entry_check.h"
#include "platform/controller.h"
#include "protocol/records.h"
#include "share/share_texts.h"
#include "solo/leave_prompt.h"
#include "solo/report_panel.h"

#include <optional>
#include <string>
#include <vector>

namespace lumbrik {

class MCQGameManager final : public Controller {
  public:
    struct Shared {
        QuestionList loadedQuestions;
        std::optional<QuestionList> unansweredQuestions; // nullopt: empty, made anew at the next game
        std::string poolCategory;                        // the category the pool was made for
        std::string quizScene; // the quiz scene of the game under way; the level intros return to it
        std::vector<std::string> success, timeout, fail, levelmsg;
        std::int32_t totalquestionstoask = 9;
        std::int32_t correctanswers = 0;
        std::int32_t wronganswers = 0;
        float rundenzeit = 0.f;
        std::int32_t nsuccess = 0, nfail = 0, ntimeout = 0;
    };

    static constexpr int kQuestionsPerGame = 9;
    static constexpr float kSecondsPerQuestion = 20.f;

    // Scene fields.
    std::string csvFile = "text/questions.csv";
    std::string csvIni = "text/settings.ini";
    std::string bad = "text/bad.txt";
    std::string category; // questions of this category only; empty: the whole table
    Text* factText = nullptr;
    Text* option1 = nullptr;
    Text* option2 = nullptr;
    Text* option3 = nullptr;
    Text* option4 = nullptr;
    Text* answerdialogbox = nullptr;
    Text* counter = nullptr;
    float timeforeachquestion = kSecondsPerQuestion;
    float end = 0.f;
    Animator* answers = nullptr;
    Animator* GameOver = nullptr;
    Object* GamePanel = nullptr;
    Object* imgTimerCicle = nullptr;
    Object* imgLine = nullptr;
    bool busy = false;
    Text* correctanswerstext = nullptr;
    Text* wronganswerstext = nullptr;
    Object* enterName = nullptr;
    InputField* inputName = nullptr;
    InputField* inputAffiliation = nullptr;
    Object* badword = nullptr;
    std::string AppID, Link, Picture;
    std::string Name = sharing::kFeedName;
    std::string Caption = sharing::kFeedCaption;
    std::string Description;

    std::shared_ptr<mcqquestion> currentQuestion;

    void bind(Binder& b) override;
    void bindShared(Binder& b) override;
    void awake() override;
    void start() override;
    void update(double dt) override;
    void onPause(bool paused) override;

    // Buttons.
    void option1selected() { optionSelected(1); }
    void option2selected() { optionSelected(2); }
    void option3selected() { optionSelected(3); }
    void option4selected() { optionSelected(4); }
    void OnbtnNextQuestion();
    void skip();
    void cancelquiz();
    void OnbtnAddtoHighscore();
    void OnbtnCancel();
    void OnbtnSubmit();
    void ValidateInput(const std::string& text);
    void sharescoreonfb();
    void OnbtnShare();

    // Steps of the game, public for the result screen and tests.
    void ReadQuestions();
    void Readini();
    void SetCurrentQuestion();
    void ShowAuflösung(int chosen);
    void stopgame();
    std::string GetSuccessText();
    std::string GetFailText();
    std::string GetTimeoutText();

    Shared& state();

  private:
    void optionSelected(int k);
    void reset();
    Routine TransitionToNextQuestion();
    void CompleteClose();
    void CompleteOnbtnSubmit();
    Object* find(const char* path);
    bool removeFromPool(const std::shared_ptr<mcqquestion>& q);
    std::optional<std::size_t> searchPool(int band, std::size_t& lastIndex);
    void loseHeart();
    void showMarks(int chosen);

    LeavePrompt m_leave;
    ReportPanel m_report;
    bool m_revealed = false;
    Object* m_next = nullptr;
    LeaderboardEntryForm m_form;
    bool m_formOpen = false; // the entry form is in (or sliding in)
    Object* m_timer = nullptr;
    Object* m_pointer = nullptr;
    float m_fullTime = kSecondsPerQuestion; // the question's whole time (doubled by the relaxed timer)
};

// Takes the next message of a list: the position advances first and wraps one before the end.
std::string nextMessage(const std::vector<std::string>& list, std::int32_t& position);

} // namespace lumbrik
