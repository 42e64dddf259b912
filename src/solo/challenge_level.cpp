#include "solo/challenge_level.h"

#include "app/palette.h"
#include "shell/scene_map.h"
#include "solo/answer_reveal.h"
#include "solo/quiz_sounds.h"
#include "solo/text_size.h"

#include <spdlog/spdlog.h>

namespace lumbrik {

namespace {

using Band = LevelParameters::Band;
constexpr Band kNone{1, 0};

// number, pictures, clock, pass mark, {one, two, three stars}, unlocks
const std::array<LevelParameters, 10> kLevels = {{
    {1, false, 0.f, 7, {{{7, 10}, {11, 13}, {14, 20}}}, 2},
    {2, true, 0.f, 10, {{{10, 12}, {13, 14}, {15, 20}}}, 3},
    {3, false, 40.f, 10, {{{10, 12}, {13, 14}, {15, 20}}}, 4},
    // The two- and three-star bands share 17, so 17 right earns three stars.
    {4, true, 35.f, 12, {{{12, 14}, {15, 17}, {17, 20}}}, 5},
    // The pass mark lies below the first band: 10 to 12 right pass without a star.
    {5, false, 0.f, 10, {{{13, 15}, {16, 18}, {19, 20}}}, 6},
    {6, false, 30.f, 14, {{{14, 16}, {17, 18}, {19, 20}}}, 7},
    {7, true, 0.f, 18, {{{18, 18}, {19, 19}, {20, 20}}}, 8},
    {8, false, 0.f, 20, {{kNone, kNone, {20, 20}}}, 9},
    {9, false, 20.f, 20, {{kNone, kNone, {20, 20}}}, 10},
    {10, true, 40.f, 20, {{kNone, kNone, {20, 20}}}, 10},
}};

std::string levelKey(int number, const char* suffix) {
    return "level" + std::to_string(number) + suffix;
}

} // namespace

const LevelParameters& levelParameters(int number) {
    return kLevels.at(static_cast<std::size_t>(std::clamp(number, 1, 10) - 1));
}

void ChallengeLevel::bind(Binder& b) {
    b.field("questions", questions);
    checkQuestions(
        b, app(), questions, [](const picturequestions& q) { return q.mcq; },
        [](const picturequestions& q) { return q.picture; }, m_level.pictures);
    b.field("answers", answers);
    b.field("factText", factText);
    b.field("option1", option1);
    b.field("option2", option2);
    b.field("option3", option3);
    b.field("option4", option4);
    b.field("answerdialogbox", answerdialogbox);
    b.field("counter", counter);
    if (!hasClock()) {
        b.field("timebetweenquestions", timebetweenquestions);
        b.field("timeforeachquestion", timeforeachquestion);
    }
    b.field("imageholder", imageholder, m_level.pictures ? Binder::Need::Required : Binder::Need::Optional);
    b.field("end", end);
    b.field("progress", progress, Binder::Need::Optional);
    b.field("answerbuttons", answerbuttons);
    if (!b.loading()) {
        nlohmann::json current = currentQuestion ? nlohmann::json(*currentQuestion) : nlohmann::json();
        b.field("currentQuestion", current);
        b.field("finished", m_finished);
    }
    bindOptionHandlers(b, [this](int k) { optionSelected(k); });
    b.handler("skip", [this] { skip(); });
    b.handler("cancelquiz", [this] { cancelquiz(); });
    m_leave.bind(b, app(), [this] { cancelquiz(); });
    m_report.bind(b, app());
}

void ChallengeLevel::bindShared(Binder& b) {
    State& s = state();
    nlohmann::json pool =
        s.unansweredQuestions.present() ? nlohmann::json(s.unansweredQuestions.size()) : nlohmann::json();
    b.field("unansweredQuestions", pool);
    b.field("totalquestionstoask", s.totalquestionstoask);
    if (hasClock())
        b.field("timeforeachquestion", s.timeforeachquestion);
    b.field("correctanswers", s.correctanswers);
    b.field("wronganswers", s.wronganswers);
}

void ChallengeLevel::start() {
    PrefsStore& prefs = app().prefs();
    prefs.setInt(key::RecentLevel, m_level.number);
    prefs.save();
    State& s = state();
    app().audio().stopMusic();
    applyTextSize(app(), {factText, option1, option2, option3, option4});
    s.unansweredQuestions.refillFrom(questions);
    if (s.totalquestionstoask >= 1)
        SetCurrentQuestion();
    else if (s.totalquestionstoask == 0)
        stopgame();
}

void ChallengeLevel::SetCurrentQuestion() {
    currentQuestion = state().unansweredQuestions.draw(app().random());
    if (!currentQuestion)
        return;
    const picturequestions& q = *currentQuestion;
    factText->text = q.mcq;
    option1->text = q.option1;
    option2->text = q.option2;
    option3->text = q.option3;
    option4->text = q.option4;
    if (m_level.pictures && imageholder)
        imageholder->sprite = picturePath(q.picture);
    showProgress(progress, "Question", kQuestionsPerLevel, state().totalquestionstoask);
}

void ChallengeLevel::update(double dt) {
    if (m_report.update() || m_leave.update(false))
        return;
    Device& device = app().device();
    if (const int k = device.answerKeyPressed())
        optionSelected(k);
    if (end == 1.f || m_finished)
        return;
    if (hasClock()) {
        // The level clock runs on across the reloads and the pauses after answers.
        State& s = state();
        const float before = s.timeforeachquestion;
        s.timeforeachquestion -= static_cast<float>(dt);
        quizsound::countdown(app(), before, s.timeforeachquestion);
        counter->text = secondsText(s.timeforeachquestion);
        if (s.timeforeachquestion < 10.f)
            counter->color = app().paletteColor(palette::alarm);
        if (s.timeforeachquestion < 0.f)
            stopgame();
        return;
    }
    const float before = timeforeachquestion;
    timeforeachquestion -= static_cast<float>(dt);
    quizsound::countdown(app(), before, timeforeachquestion);
    counter->text = secondsText(timeforeachquestion);
    if (timeforeachquestion < 0.f && finishQuestion()) {
        showReveal(0);
        startRoutine(TransitionToNextQuestion());
    }
}

void ChallengeLevel::showReveal(int chosen) {
    const picturequestions& q = *currentQuestion;
    const std::array<bool, 4> right{q.atrue, q.btrue, q.ctrue, q.dtrue};
    reveal::showAnswers(app(), answerbuttons, right, chosen);
    const bool wasRight = chosen > 0 && right[static_cast<std::size_t>(chosen - 1)];
    reveal::showVerdict(app(), answerdialogbox, chosen, wasRight, "CORRECT", "WRONG");
    quizsound::verdict(app(), chosen, wasRight);
    answers->setTrigger("mcqanswershow");
    m_report.offer(q.id);
}

bool ChallengeLevel::finishQuestion() {
    State& s = state();
    return end != 1.f &&
           finishOnce(m_finished, currentQuestion, s.unansweredQuestions, s.totalquestionstoask);
}

void ChallengeLevel::optionSelected(int k) {
    if (m_finished || !currentQuestion || end == 1.f)
        return;
    const picturequestions& q = *currentQuestion;
    const bool right = k == 1 ? q.atrue : k == 2 ? q.btrue : k == 3 ? q.ctrue : q.dtrue;
    State& s = state();
    if (right)
        ++s.correctanswers;
    else
        ++s.wronganswers;
    showReveal(k);
    finishQuestion(); // now, not in the routine: a second tap in this frame must not count again
    startRoutine(TransitionToNextQuestion());
}

Routine ChallengeLevel::TransitionToNextQuestion() {
    co_await wait(hasClock() ? kClockLevelRevealSeconds : timebetweenquestions);
    // The level may have ended meanwhile (its clock ran out during the pause).
    if (end == 1.f)
        co_return;
    app().scenes().load(app().scenes().activeIndex());
}

// A skip counts neither way, but the player still sees the right answer before moving on.
void ChallengeLevel::skip() {
    if (!finishQuestion())
        return;
    showReveal(reveal::kSkippedChoice);
    startRoutine(TransitionToNextQuestion());
}

void ChallengeLevel::stopgame() {
    if (end == 1.f)
        return;
    end = 1.f;
    factText->text = "END OF QUESTIONS";
    PrefsStore& prefs = app().prefs();
    prefs.setInt(levelKey(m_level.number, "score"), state().correctanswers);
    prefs.save();
    givestars();
    unlocknextlevel();
    reset();
}

void ChallengeLevel::givestars() {
    PrefsStore& prefs = app().prefs();
    const std::string key = levelKey(m_level.number, "stars");
    const int correct = state().correctanswers;
    for (int stars = 1; stars <= 3; ++stars) {
        if (m_level.stars[static_cast<std::size_t>(stars - 1)].contains(correct) &&
            prefs.getInt(key, 0) < stars) {
            prefs.setInt(key, stars);
            prefs.save();
        }
    }
}

void ChallengeLevel::unlocknextlevel() {
    PrefsStore& prefs = app().prefs();
    if (state().correctanswers >= m_level.passMark &&
        prefs.getInt(key::levelsunlocked, 0) < m_level.unlocks) {
        prefs.setInt(key::levelsunlocked, m_level.unlocks);
        prefs.save();
    }
}

void ChallengeLevel::resetAttempt() {
    State& s = state();
    s.totalquestionstoask = kQuestionsPerLevel;
    s.correctanswers = 0;
    s.wronganswers = 0;
    if (hasClock())
        s.timeforeachquestion = m_level.clock;
    s.unansweredQuestions.reset();
    questions.clear();
}

void ChallengeLevel::reset() {
    const int correct = state().correctanswers;
    resetAttempt();
    app().scenes().load(correct >= m_level.passMark ? scene::levelcompleted : scene::levelfailed);
}

void ChallengeLevel::cancelquiz() {
    resetAttempt();
    app().scenes().load(scene::start);
}

} // namespace lumbrik
