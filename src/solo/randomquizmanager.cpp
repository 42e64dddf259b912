#include "solo/randomquizmanager.h"

#include "shell/scene_map.h"
#include "solo/answer_reveal.h"
#include "solo/quiz_sounds.h"
#include "solo/text_size.h"

#include <array>

namespace lumbrik {

randomquizmanager::Shared& randomquizmanager::state() {
    return app().shared<Shared>();
}

void randomquizmanager::bind(Binder& b) {
    b.field("questions", questions);
    checkQuestions(
        b, app(), questions, [](const randomquiz& q) { return q.question; },
        [](const randomquiz& q) { return q.picture; }, false);
    if (b.loading()) {
        for (std::size_t i = 0; i < questions.size(); ++i) {
            if (questions[i].ispic && questions[i].picture.empty())
                b.reject("questions", "question " + std::to_string(i + 1) + " (\"" + questions[i].question +
                                          "\") is a picture question without a picture");
        }
    }
    b.field("timeforeachquestion", timeforeachquestion);
    b.field("factText", factText);
    b.field("option1", option1);
    b.field("option2", option2);
    b.field("option3", option3);
    b.field("option4", option4);
    b.field("answersshow", answersshow);
    b.field("counter", counter);
    b.field("highscore", highscore);
    b.field("showscore", showscore);
    b.field("imageholder", imageholder);
    b.field("option1btn", option1btn);
    b.field("option2btn", option2btn);
    b.field("option3btn", option3btn);
    b.field("option4btn", option4btn);
    b.field("imagedisplay", imagedisplay);
    b.field("answersanim", answersanim);
    b.field("gameend", gameend);
    b.field("progress", progress, Binder::Need::Optional);
    if (!b.loading()) {
        nlohmann::json current = currentQuestion ? nlohmann::json(*currentQuestion) : nlohmann::json();
        b.field("currentQuestion", current);
        b.field("finished", m_finished);
    }
    bindOptionHandlers(b, [this](int k) { optionSelected(k); });
    b.handler("skip", [this] { skip(); });
    b.handler("retry", [this] { retry(); });
    b.handler("cancelquiz", [this] { cancelquiz(); });
    m_leave.bind(b, app(), [this] { cancelquiz(); });
    m_report.bind(b, app());
}

void randomquizmanager::bindShared(Binder& b) {
    Shared& s = state();
    nlohmann::json pool =
        s.unansweredQuestions.present() ? nlohmann::json(s.unansweredQuestions.size()) : nlohmann::json();
    b.field("unansweredQuestions", pool);
    b.field("correctanswers", s.correctanswers);
    b.field("wronganswers", s.wronganswers);
    b.field("totalquestionstoask", s.totalquestionstoask);
    b.field("end", s.end);
}

void randomquizmanager::start() {
    Shared& s = state();
    app().audio().stopMusic();
    timeforeachquestion = relaxedSeconds(app(), timeforeachquestion);
    applyTextSize(app(), {factText, option1, option2, option3, option4});
    highscore->text = "Best : " + std::to_string(app().prefs().getInt(key::RandomquizHighScore, 0));
    s.unansweredQuestions.refillFrom(questions);
    if (s.totalquestionstoask >= 1)
        SetCurrentQuestion();
    else if (s.totalquestionstoask == 0)
        endgame();
}

void randomquizmanager::SetCurrentQuestion() {
    currentQuestion = state().unansweredQuestions.draw(app().random());
    if (!currentQuestion)
        return;
    const randomquiz& q = *currentQuestion;
    factText->text = q.question;
    option1->text = q.option1;
    option2->text = q.option2;
    option3->text = q.option3;
    option4->text = q.option4;
    if (q.istruefalse) {
        option3btn->setActive(false);
        option4btn->setActive(false);
        imagedisplay->setActive(false);
    }
    if (q.ismcq) {
        option3btn->setActive(true);
        option4btn->setActive(true);
        imagedisplay->setActive(false);
    }
    if (q.ispic) {
        option3btn->setActive(true);
        option4btn->setActive(true);
    }
    imageholder->sprite = q.picture.empty() ? std::string() : picturePath(q.picture);
    showProgress(progress, "Question", kQuestionsPerGame, state().totalquestionstoask);
}

void randomquizmanager::update(double dt) {
    if (m_report.update() || m_leave.update(state().end == 1))
        return;
    Device& device = app().device();
    if (const int k = device.answerKeyPressed())
        optionSelected(k);
    if (state().end == 1 || m_finished)
        return;
    const float before = timeforeachquestion;
    timeforeachquestion -= static_cast<float>(dt);
    quizsound::countdown(app(), before, timeforeachquestion);
    counter->text = secondsText(timeforeachquestion);
    if (timeforeachquestion < 0.f && finishQuestion()) {
        showReveal(0);
        startRoutine(transitiontonextquestion());
    }
}

void randomquizmanager::showReveal(int chosen) {
    const randomquiz& q = *currentQuestion;
    const std::array<Object*, 4> buttons{option1btn, option2btn, option3btn, option4btn};
    const std::array<bool, 4> right{q.atrue, q.btrue, q.ctrue, q.dtrue};
    reveal::showAnswers(app(), buttons, right, chosen);
    const bool wasRight = chosen > 0 && right[static_cast<std::size_t>(chosen - 1)];
    reveal::showVerdict(app(), answersshow, chosen, wasRight, "CORRECT", "FALSE");
    quizsound::verdict(app(), chosen, wasRight);
    answersanim->setTrigger("mcqanswershow");
    m_report.offer(q.id);
}

bool randomquizmanager::finishQuestion() {
    Shared& s = state();
    return finishOnce(m_finished, currentQuestion, s.unansweredQuestions, s.totalquestionstoask);
}

void randomquizmanager::optionSelected(int k) {
    if (m_finished || !currentQuestion)
        return;
    // A true/false question has only its first two buttons.
    Object* button = k == 1 ? option1btn : k == 2 ? option2btn : k == 3 ? option3btn : option4btn;
    if (!button->activeInHierarchy())
        return;
    const randomquiz& q = *currentQuestion;
    const bool right = k == 1 ? q.atrue : k == 2 ? q.btrue : k == 3 ? q.ctrue : q.dtrue;
    Shared& s = state();
    if (right)
        ++s.correctanswers;
    else
        ++s.wronganswers;
    showReveal(k);
    finishQuestion(); // now, not in the routine: a second tap in this frame must not count again
    startRoutine(transitiontonextquestion());
}

Routine randomquizmanager::transitiontonextquestion() {
    co_await wait(kPauseSeconds);
    app().scenes().load(app().scenes().activeIndex());
}

// A skip counts neither way, but the player still sees the right answer before moving on.
void randomquizmanager::skip() {
    if (!finishQuestion())
        return;
    showReveal(reveal::kSkippedChoice);
    startRoutine(transitiontonextquestion());
}

void randomquizmanager::endgame() {
    Shared& s = state();
    PrefsStore& prefs = app().prefs();
    // A relaxed game keeps no best score: its clock ran at half speed.
    const bool relaxed = relaxedTimer(app());
    if (!relaxed && prefs.getInt(key::RandomquizHighScore, 0) < s.correctanswers) {
        prefs.setInt(key::RandomquizHighScore, s.correctanswers);
        prefs.save();
    }
    app().audio().play(s.correctanswers > s.wronganswers ? sound::win : sound::loss);
    showscore->text = "SCORE : " + std::to_string(s.correctanswers) + (relaxed ? kRelaxedNote : "");
    gameend->setTrigger("mcqover");
    reset();
    s.end = 1;
}

void randomquizmanager::reset() {
    Shared& s = state();
    s.totalquestionstoask = kQuestionsPerGame;
    s.correctanswers = 0;
    s.wronganswers = 0;
    s.unansweredQuestions.reset();
    questions.clear();
}

void randomquizmanager::retry() {
    state().end = 0;
    reset();
    app().scenes().load(app().scenes().activeIndex());
}

void randomquizmanager::cancelquiz() {
    state().end = 0;
    reset();
    app().scenes().load(scene::start);
}

} // namespace lumbrik
