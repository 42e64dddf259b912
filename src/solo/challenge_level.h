#pragma once
// The ten challenge levels, one implementation parameterised by the level table: 20 four-option
// questions, with a time per question (levels 1, 2, 5, 7, 8) or one clock for the whole level
// (3, 4, 6, 9, 10), pictures in levels 2, 4, 7 and 10, a pass mark, three star bands and the
// level the pass unlocks. The scene is reloaded for every question; the attempt lives in the
// class-wide state of its level class (`level1` … `level10`, one shared state each). Each
// question counts once: after an answer, a skip or a timeout the controller ignores input and the
// per-question timer until the next question's scene has loaded.

#include "platform/controller.h"
#include "protocol/records.h"
#include "solo/leave_prompt.h"
#include "solo/question_pool.h"
#include "solo/report_panel.h"

#include <array>
#include <vector>

namespace lumbrik {

struct LevelParameters {
    struct Band {
        int from = 1, to = 0; // inclusive; from > to: the level has no such band
        bool contains(int n) const { return n >= from && n <= to; }
    };
    int number = 1;
    bool pictures = false;
    float clock = 0.f; // seconds for the whole level; 0: a time per question instead
    int passMark = 0;
    std::array<Band, 3> stars; // one, two and three stars
    int unlocks = 0;           // the value a pass writes to "levelsunlocked"
};

// The row of level 1..10.
const LevelParameters& levelParameters(int number);

class ChallengeLevel : public Controller {
  public:
    static constexpr std::int32_t kQuestionsPerLevel = 20;
    // The clock levels show the reveal this long after an answer; their clock stands still
    // meanwhile, so reading the right answer costs no time.
    static constexpr double kClockLevelRevealSeconds = 0.8;

    struct State {
        explicit State(float clock) : timeforeachquestion(clock) {}
        // Levels 1, 3, 5, 6, 8 and 9 ask plain questions, the others picture questions; both
        // kinds are kept as picture records (a plain question has no picture).
        QuestionPool<picturequestions> unansweredQuestions;
        std::int32_t totalquestionstoask = kQuestionsPerLevel;
        float timeforeachquestion; // the level clock; unused in levels with a time per question
        std::int32_t correctanswers = 0;
        std::int32_t wronganswers = 0;
    };

    explicit ChallengeLevel(int number) : m_level(levelParameters(number)) {}

    // Scene fields.
    std::vector<picturequestions> questions;
    Animator* answers = nullptr;
    Text* factText = nullptr;
    Text* option1 = nullptr;
    Text* option2 = nullptr;
    Text* option3 = nullptr;
    Text* option4 = nullptr;
    Text* answerdialogbox = nullptr;
    float timebetweenquestions = 0.f;
    Text* counter = nullptr;
    float timeforeachquestion = 0.f; // per-question levels only
    Image* imageholder = nullptr;
    float end = 0.f;
    Text* progress = nullptr;           // optional: "Question 3 of 20"
    std::vector<Object*> answerbuttons; // optional: the four answers, marked by the reveal

    QuestionPool<picturequestions>::Item currentQuestion;

    void bind(Binder& b) override;
    void bindShared(Binder& b) override;
    void start() override;
    void update(double dt) override;

    void option1selected() { optionSelected(1); }
    void option2selected() { optionSelected(2); }
    void option3selected() { optionSelected(3); }
    void option4selected() { optionSelected(4); }
    void skip();
    void cancelquiz();

    void SetCurrentQuestion();
    void stopgame();
    void givestars();
    void unlocknextlevel();

    const LevelParameters& parameters() const { return m_level; }
    virtual State& state() = 0;

  private:
    bool hasClock() const { return m_level.clock > 0.f; }
    void optionSelected(int k);
    bool finishQuestion();
    void resetAttempt();
    void reset();
    Routine TransitionToNextQuestion();
    // Marks the right answer and the chosen one (0: none, the time ran out) and says the verdict.
    void showReveal(int chosen);

    const LevelParameters& m_level;
    LeavePrompt m_leave;
    ReportPanel m_report;
    bool m_finished = false;
};

// One class per level, so that each keeps its own attempt across the scene reloads.
template <int N> class ChallengeLevelOf final : public ChallengeLevel {
  public:
    struct Shared : State {
        Shared() : State(levelParameters(N).clock) {}
    };
    ChallengeLevelOf() : ChallengeLevel(N) {}
    State& state() override { return app().template shared<Shared>(); }
};

using level1 = ChallengeLevelOf<1>;
using level2 = ChallengeLevelOf<2>;
using level3 = ChallengeLevelOf<3>;
using level4 = ChallengeLevelOf<4>;
using level5 = ChallengeLevelOf<5>;
using level6 = ChallengeLevelOf<6>;
using level7 = ChallengeLevelOf<7>;
using level8 = ChallengeLevelOf<8>;
using level9 = ChallengeLevelOf<9>;
using level10 = ChallengeLevelOf<10>;

} // namespace lumbrik
