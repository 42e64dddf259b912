#include "solo/tfGameManager.h"

#include "share/feed_dialog.h"
#include "share/share_texts.h"
#include "shell/scene_map.h"
#include "solo/answer_reveal.h"
#include "solo/quiz_sounds.h"
#include "solo/text_size.h"

#include <array>
#include <spdlog/spdlog.h>
#include <string_view>
#include <utility>

namespace lumbrik {

namespace {

constexpr std::pair<std::string_view, const char*> kHighScoreKeys[] = {
    {"tfGeneral", "TFgkHighScore"},          {"tfMovies", "TFMoviesHighScore"},
    {"tfRivaz", "TFRivazHighScore"},         {"tfSports", "TFSportsHighScore"},
    {"tfGames", "TFGamesHighScore"},         {"tfNature", "TFNatureHighScore"},
    {"tfGeography", "TFGeographyHighScore"}, {"tfHistory", "TFHistoryHighScore"},
    {"tfLifestyle", "TFLifestyleHighScore"},
};

} // namespace

const char* tfGameManager::highScoreKey(const std::string& category) {
    for (const auto& [value, key] : kHighScoreKeys) {
        if (value == category)
            return key;
    }
    return nullptr;
}

tfGameManager::Shared& tfGameManager::state() {
    return app().shared<Shared>();
}

void tfGameManager::bind(Binder& b) {
    b.field("questions", questions);
    checkQuestions(b, app(), questions, [](const tfQuestion& q) { return q.fact; });
    b.field("gameover", gameover);
    b.field("factText", factText);
    b.field("trueAnswerText", trueAnswerText);
    b.field("falseAnswerText", falseAnswerText);
    b.field("timeBetweenQuestions", timeBetweenQuestions);
    b.field("timer", timer);
    b.field("totalcorrectanswers", totalcorrectanswers);
    b.field("totalwronganswers", totalwronganswers);
    b.field("timeforeachquestion", timeforeachquestion);
    b.field("end", end);
    b.field("trueslected", trueslected);
    b.field("falseselected", falseselected);
    b.field("progress", progress, Binder::Need::Optional);
    b.field("answerbuttons", answerbuttons);
    b.field("verdict", verdict, Binder::Need::Optional);
    b.field("Name", Name);
    b.field("Caption", Caption);
    if (!b.loading()) {
        nlohmann::json current = currentQuestion ? nlohmann::json(*currentQuestion) : nlohmann::json();
        b.field("currentQuestion", current);
        b.field("Description", Description);
        b.field("finished", m_finished);
    }
    b.handler("userSelectTrue", [this] { userSelectTrue(); });
    b.handler("userSelectFalse", [this] { userSelectFalse(); });
    b.handler("skip", [this] { skip(); });
    b.handler("cancelquiz", [this] { cancelquiz(); });
    m_leave.bind(b, app(), [this] { cancelquiz(); });
    m_report.bind(b, app());
    b.handler("sharescoreonfb", [this] { sharescoreonfb(); });
}

void tfGameManager::bindShared(Binder& b) {
    Shared& s = state();
    nlohmann::json pool =
        s.unansweredQuestions.present() ? nlohmann::json(s.unansweredQuestions.size()) : nlohmann::json();
    b.field("unansweredQuestions", pool);
    b.field("totalquestionstoask", s.totalquestionstoask);
    b.field("correctanswers", s.correctanswers);
    b.field("wronganswers", s.wronganswers);
}

void tfGameManager::awake() {
    AppID = app().settings().feed.appId;
    Link = app().settings().feed.link;
    Picture = app().settings().feed.picture;
}

void tfGameManager::start() {
    Shared& s = state();
    app().audio().stopMusic();
    timeforeachquestion = relaxedSeconds(app(), timeforeachquestion);
    applyTextSize(app(), {factText});
    s.unansweredQuestions.refillFrom(questions);
    if (s.totalquestionstoask >= 1)
        SetCurrentQuestion();
    else if (s.totalquestionstoask == 0)
        endgame();
}

void tfGameManager::SetCurrentQuestion() {
    const std::set<std::string>& asked = state().askedPairs;
    currentQuestion = state().unansweredQuestions.drawWhere(
        app().random(), [&](const tfQuestion& q) { return q.pair.empty() || !asked.contains(q.pair); });
    if (!currentQuestion)
        return;
    factText->text = currentQuestion->fact;
    trueAnswerText->text = currentQuestion->iSTrue ? "CORRECT" : "WRONG";
    falseAnswerText->text = currentQuestion->iSTrue ? "WRONG" : "CORRECT";
    trueAnswerText->color = verdictColor(app(), currentQuestion->iSTrue);
    falseAnswerText->color = verdictColor(app(), !currentQuestion->iSTrue);
    showProgress(progress, "Statement", kStatementsPerGame, state().totalquestionstoask);
}

void tfGameManager::update(double dt) {
    if (m_report.update() || m_leave.update(end == 1.f))
        return;
    Device& device = app().device();
    if (device.keyPressed("T"))
        userSelectTrue();
    else if (device.keyPressed("F"))
        userSelectFalse();

    if (end == 1.f || m_finished)
        return;
    const float before = timeforeachquestion;
    timeforeachquestion -= static_cast<float>(dt);
    quizsound::countdown(app(), before, timeforeachquestion);
    timer->text = secondsText(timeforeachquestion);
    if (timeforeachquestion < 0.f && finishStatement()) {
        showReveal(0);
        startRoutine(TransitionToNextQuestion());
    }
}

void tfGameManager::showReveal(int chosen) {
    if (!currentQuestion)
        return;
    const std::array<bool, 2> right{currentQuestion->iSTrue, !currentQuestion->iSTrue};
    reveal::showAnswers(app(), answerbuttons, right, chosen);
    const bool wasRight = chosen > 0 && right[static_cast<std::size_t>(chosen - 1)];
    reveal::showVerdict(app(), verdict, chosen, wasRight, "CORRECT", "WRONG");
    m_report.offer(currentQuestion->id);
    quizsound::verdict(app(), chosen, wasRight);
}

bool tfGameManager::finishStatement() {
    Shared& s = state();
    const QuestionPool<tfQuestion>::Item current = currentQuestion;
    if (!finishOnce(m_finished, current, s.unansweredQuestions, s.totalquestionstoask))
        return false;
    if (!current->pair.empty())
        s.askedPairs.insert(current->pair);
    return true;
}

void tfGameManager::answer(bool saidTrue) {
    if (m_finished || !currentQuestion || end == 1.f)
        return;
    finishStatement();
    if (saidTrue)
        trueslected->setTrigger("trueselect");
    else
        falseselected->setTrigger("falsesel");
    Shared& s = state();
    if (saidTrue == currentQuestion->iSTrue)
        ++s.correctanswers;
    else
        ++s.wronganswers;
    showReveal(saidTrue ? 1 : 2);
    startRoutine(TransitionToNextQuestion());
}

// The statement has already been finished by the answer (or the timeout), so that a second tap
// in the same frame cannot count it again.
Routine tfGameManager::TransitionToNextQuestion() {
    co_await wait(timeBetweenQuestions);
    app().scenes().load(app().scenes().activeIndex());
}

// A skip counts neither way, but the player still sees the right answer before moving on.
void tfGameManager::skip() {
    if (!finishStatement())
        return;
    showReveal(reveal::kSkippedChoice);
    startRoutine(TransitionToNextQuestion());
}

void tfGameManager::endgame() {
    Shared& s = state();
    end = 1.f;
    const bool relaxed = relaxedTimer(app());
    app().audio().play(s.correctanswers > s.wronganswers ? sound::win : sound::loss);
    factText->text = relaxed ? std::string("GAME OVER") + kRelaxedNote : "GAME OVER";
    if (progress)
        progress->text.clear();
    timer->text = "5";
    totalcorrectanswers->text = std::to_string(s.correctanswers);
    totalwronganswers->text = std::to_string(s.wronganswers);
    gameover->setTrigger("over");
    Description = sharing::scoreDescription(s.correctanswers);
    // A relaxed game keeps no best score: its clock ran at half speed.
    if (relaxed)
        resetvariables();
    else
        sethighscores();
}

void tfGameManager::sethighscores() {
    PrefsStore& prefs = app().prefs();
    if (const char* key = highScoreKey(prefs.getString(key::Category))) {
        const std::int32_t correct = state().correctanswers;
        if (correct > prefs.getInt(key, 0)) {
            prefs.setInt(key, correct);
            prefs.save();
        }
    }
    resetvariables();
}

void tfGameManager::resetvariables() {
    Shared& s = state();
    s.totalquestionstoask = kStatementsPerGame;
    s.correctanswers = 0;
    s.wronganswers = 0;
    s.askedPairs.clear();
    s.unansweredQuestions.reset();
    questions.clear();
}

void tfGameManager::cancelquiz() {
    resetvariables();
    app().scenes().load(scene::start);
}

void tfGameManager::sharescoreonfb() {
    if (Description.empty()) {
        app().log().info("nothing to share before the game has ended");
        return;
    }
    sharing::openFeedDialog(app(), sharing::FeedPost{AppID, Link, Picture, Name, Caption, Description});
}

} // namespace lumbrik
