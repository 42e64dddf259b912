#include "solo/MCQGameManager.h"

#include "app/app.h"
#include "app/palette.h"
#include "online/Leaderboard.h"
#include "online/entry_check.h"
#include "online/time_text.h"
#include "platform/object_tweens.h"
#include "protocol/question_table.h"
#include "questions/question_source.h"
#include "questions/quiz_levels.h"
#include "share/feed_dialog.h"
#include "share/screenshot_share.h"
#include "share/share_texts.h"
#include "shell/scene_map.h"
#include "shell/transitions.h"
#include "solo/Main.h"
#include "solo/answer_reveal.h"
#include "solo/question_pool.h"
#include "solo/quiz_sounds.h"
#include "solo/text_size.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <spdlog/spdlog.h>

namespace lumbrik {

namespace {

constexpr const char* kAnswerBackground = "Background/anSwerspanel/answers panel/option";
constexpr int kMaxDraws = 1000;

} // namespace

std::string nextMessage(const std::vector<std::string>& list, std::int32_t& position) {
    if (list.empty())
        return {};
    ++position;
    if (position + 1 >= static_cast<std::int32_t>(list.size()))
        position = 0;
    return list[static_cast<std::size_t>(position)];
}

MCQGameManager::Shared& MCQGameManager::state() {
    return app().shared<Shared>();
}

void MCQGameManager::bind(Binder& b) {
    b.field("csvFile", csvFile);
    b.field("csvIni", csvIni);
    b.field("bad", bad);
    b.field("category", category);
    b.field("factText", factText);
    b.field("option1", option1);
    b.field("option2", option2);
    b.field("option3", option3);
    b.field("option4", option4);
    b.field("answerdialogbox", answerdialogbox);
    b.field("counter", counter);
    b.field("timeforeachquestion", timeforeachquestion);
    b.field("end", end);
    b.field("answers", answers);
    b.field("GameOver", GameOver);
    b.field("GamePanel", GamePanel);
    b.field("imgTimerCicle", imgTimerCicle);
    b.field("imgLine", imgLine);
    b.field("busy", busy);
    b.field("correctanswerstext", correctanswerstext);
    b.field("wronganswerstext", wronganswerstext);
    b.field("enterName", enterName);
    b.field("inputName", inputName);
    b.field("inputAffiliation", inputAffiliation);
    b.field("badword", badword);
    b.field("Name", Name);
    b.field("Caption", Caption);
    b.field("Description", Description);
    if (!b.loading()) {
        nlohmann::json current = currentQuestion ? nlohmann::json(*currentQuestion) : nlohmann::json();
        b.field("currentQuestion", current);
        b.field("AppID", AppID);
        b.field("Link", Link);
        b.field("Picture", Picture);
        b.field("revealed", m_revealed);
    }
    bindOptionHandlers(b, [this](int k) { optionSelected(k); });
    b.handler("OnbtnNextQuestion", [this] { OnbtnNextQuestion(); });
    b.handler("skip", [this] { skip(); });
    b.handler("cancelquiz", [this] { cancelquiz(); });
    m_leave.bind(b, app(), [this] { cancelquiz(); });
    m_report.bind(b, app());
    b.handler("OnbtnAddtoHighscore", [this] { OnbtnAddtoHighscore(); });
    b.handler("OnbtnCancel", [this] { OnbtnCancel(); });
    b.handler("OnbtnSubmit", [this] { OnbtnSubmit(); });
    b.handler("ValidateInput", [this](const std::string& text) { ValidateInput(text); });
    b.handler("sharescoreonfb", [this] { sharescoreonfb(); });
    b.handler("OnbtnShare", [this] { OnbtnShare(); });
}

void MCQGameManager::bindShared(Binder& b) {
    Shared& s = state();
    b.field("totalquestionstoask", s.totalquestionstoask);
    b.field("correctanswers", s.correctanswers);
    b.field("wronganswers", s.wronganswers);
    b.field("rundenzeit", s.rundenzeit);
    b.field("nsuccess", s.nsuccess);
    b.field("nfail", s.nfail);
    b.field("ntimeout", s.ntimeout);
    auto loaded = static_cast<std::int32_t>(s.loadedQuestions.size());
    b.field("loadedQuestions", loaded);
    nlohmann::json pool =
        s.unansweredQuestions ? nlohmann::json(s.unansweredQuestions->size()) : nlohmann::json();
    b.field("unansweredQuestions", pool);
    b.field("leben", Main::leben(app()));
}

void MCQGameManager::awake() {
    // The feed share's addresses are settings, set when the controller is made.
    AppID = app().settings().feed.appId;
    Link = app().settings().feed.link;
    Picture = app().settings().feed.picture;
}

Object* MCQGameManager::find(const char* path) {
    return GamePanel->require(path, app().log());
}

void MCQGameManager::start() {
    App& a = app();
    imgLine->x = transition::kRest;
    // Hidden once off screen: parked at the left edge, a renderer may still paint its last column.
    Object* line = imgLine;
    moveLocalX(a.tweens(), *imgLine, transition::kExit, transition::kSlideSeconds)
        .ease(Ease::OutExpo)
        .delay(transition::kEntryDelay)
        .onComplete([line] { line->setActive(false); });
    m_next = find("btnNextQuestion");
    m_timer = find("_Timer");
    m_pointer = imgTimerCicle->require("_PointMove", a.log());
    a.audio().stopMusic();
    timeforeachquestion = relaxedSeconds(a, timeforeachquestion);
    m_fullTime = timeforeachquestion > 0.f ? timeforeachquestion : kSecondsPerQuestion;
    applyTextSize(a, {factText, option1, option2, option3, option4});

    Shared& s = state();
    s.quizScene = a.scenes().activeName();
    if (Main::leben(a) == 0) {
        reset();
        ReadQuestions();
        Readini();
        Main::ResetLeben(a);
        for (const char* heart : {"imgHeart1", "imgHeart2"}) {
            if (Object* h = find(heart)) {
                h->scale = 0.67f;
                if (h->image)
                    h->image->color.a = 1.f;
            }
        }
    }
    if (s.totalquestionstoask > 0)
        SetCurrentQuestion();
    else
        stopgame();
    if (Main::leben(a) <= 1) {
        if (Object* h = find("imgHeart2"))
            h->setActive(false);
    }
    if (Object* label = find("txZähler"); label && label->text) {
        label->text->text = quiz::counterText(s.totalquestionstoask);
    }
    if (m_next && end == 0.f)
        m_next->setActive(false);
    m_form.wire(app(), *enterName, *inputName, *inputAffiliation, *badword);
    for (InputField* field : {inputName, inputAffiliation})
        field->onValueChanged.push_back([this](const std::string& text) { ValidateInput(text); });
}

void MCQGameManager::reset() {
    Shared& s = state();
    s.totalquestionstoask = kQuestionsPerGame;
    s.correctanswers = 0;
    s.wronganswers = 0;
    s.rundenzeit = 0.f;
}

void MCQGameManager::ReadQuestions() {
    Shared& s = state();
    QuestionList all = readQuestionTable(questionTableText(app(), csvFile), app().random(), app().log());
    s.loadedQuestions.clear();
    for (auto& q : all) {
        if (category.empty() || q->category == category)
            s.loadedQuestions.push_back(std::move(q));
    }
    if (s.loadedQuestions.empty())
        app().log().error("no questions for category '{}' in {}", category.empty() ? "all" : category,
                          csvFile);
    // A pool made for another category's scene would ask the wrong questions.
    if (s.unansweredQuestions && s.poolCategory != category)
        s.unansweredQuestions.reset();
    if (!s.unansweredQuestions) {
        s.unansweredQuestions = s.loadedQuestions;
        s.poolCategory = category;
    }
}

void MCQGameManager::Readini() {
    Shared& s = state();
    auto text = app().content().read(csvIni);
    if (!text)
        app().log().error("feedback messages {} cannot be read", csvIni);
    MessageLists lists = readSettingsSheet(text.value_or(""), app().log());
    s.success = std::move(lists.success);
    s.timeout = std::move(lists.timeout);
    s.fail = std::move(lists.fail);
    s.levelmsg = std::move(lists.levelmsg);
}

std::optional<std::size_t> MCQGameManager::searchPool(int band, std::size_t& lastIndex) {
    const QuestionList& pool = *state().unansweredQuestions;
    if (pool.empty())
        return std::nullopt;
    const int size = static_cast<int>(pool.size());
    lastIndex = std::min(lastIndex, pool.size() - 1);
    if (pool[lastIndex]->level == band)
        return lastIndex;
    for (int draws = 0; draws < kMaxDraws; ++draws) {
        lastIndex = static_cast<std::size_t>(app().random().range(0, size));
        if (pool[lastIndex]->level == band)
            return lastIndex;
    }
    lastIndex = static_cast<std::size_t>(app().random().range(0, size));
    return std::nullopt;
}

void MCQGameManager::SetCurrentQuestion() {
    App& a = app();
    Shared& s = state();
    if (!s.unansweredQuestions)
        s.unansweredQuestions = s.loadedQuestions;
    const int band = quiz::levelOf(s.totalquestionstoask);
    // Reseeded from the local clock so that games draw apart; a headless run's clock is virtual,
    // so --seed N repeats the draw there, while window runs differ from run to run.
    const auto seed = static_cast<std::uint32_t>(a.clock().localTicks() & 0xFFFFFFFF);
    a.random().reseed(seed);
    std::size_t index = static_cast<std::size_t>(
        a.random().range(0, static_cast<int>(std::max<std::size_t>(1, s.unansweredQuestions->size()))));
    a.random().reseed(seed);

    auto found = searchPool(band, index);
    if (!found) {
        // The band has run out: refill the pool and look once more.
        s.unansweredQuestions = s.loadedQuestions;
        found = searchPool(band, index);
    }
    const QuestionList& pool = *s.unansweredQuestions;
    if (pool.empty()) {
        a.log().error("the question pool is empty; the game cannot ask a question");
        factText->text = "No questions could be loaded. Please reinstall the game.";
        end = 1.f;
        if (m_timer)
            m_timer->setActive(false);
        return;
    }
    currentQuestion = pool[found.value_or(std::min(index, pool.size() - 1))];
    factText->text = currentQuestion->mcq;
    option1->text = currentQuestion->option1;
    option2->text = currentQuestion->option2;
    option3->text = currentQuestion->option3;
    option4->text = currentQuestion->option4;
    a.analytics().customEvent("Solo Question", {{"Question", kQuestionsPerGame + 1 - s.totalquestionstoask}});
}

void MCQGameManager::update(double dt) {
    App& a = app();
    // The entry form lies over the result: the back key closes it, as Cancel does.
    if (m_formOpen && a.device().backKeyPressed()) {
        OnbtnCancel();
        return;
    }
    if (m_report.update() || m_leave.update(end == 1.f))
        return;
    // Desktop keys: 1-4 answer, Return is Next (only while Next is shown).
    if (const int k = a.device().answerKeyPressed())
        optionSelected(k);
    if (a.device().keyPressed("Return") && m_next && m_next->activeInHierarchy())
        OnbtnNextQuestion();

    if (end == 1.f || m_revealed)
        return;
    if (timeforeachquestion > 0.f) {
        const float before = timeforeachquestion;
        timeforeachquestion -= static_cast<float>(dt);
        quizsound::countdown(a, before, timeforeachquestion);
        counter->text = std::to_string(std::lround(timeforeachquestion + 0.5f));
        if (imgTimerCicle->image)
            imgTimerCicle->image->fill = timeforeachquestion / m_fullTime;
        if (m_pointer)
            m_pointer->rotation = 360.f - 360.f * timeforeachquestion / m_fullTime;
    }
    if (timeforeachquestion < 0.f)
        ShowAuflösung(0);
}

void MCQGameManager::optionSelected(int k) {
    // A question counts once: after its reveal (or the end of the game) answers do nothing.
    if (m_revealed || end == 1.f || !currentQuestion)
        return;
    Shared& s = state();
    if (currentQuestion->isCorrect(k)) {
        answerdialogbox->text = "CORRECT";
        answerdialogbox->color = app().paletteColor(palette::green);
        ++s.correctanswers;
    } else {
        answerdialogbox->text = "WRONG";
        answerdialogbox->color = app().paletteColor(palette::red);
        ++s.wronganswers;
    }
    ShowAuflösung(k);
}

std::string MCQGameManager::GetSuccessText() {
    return nextMessage(state().success, state().nsuccess);
}
std::string MCQGameManager::GetFailText() {
    return nextMessage(state().fail, state().nfail);
}
std::string MCQGameManager::GetTimeoutText() {
    return nextMessage(state().timeout, state().ntimeout);
}

void MCQGameManager::ShowAuflösung(int chosen) {
    if (m_revealed || !currentQuestion)
        return;
    m_revealed = true;
    App& a = app();
    Shared& s = state();
    const float t = timeforeachquestion;
    s.rundenzeit += t > 0.f ? m_fullTime - t : m_fullTime;
    if (m_timer)
        m_timer->setActive(false);

    if (Object* feedback = find("_LobTadel")) {
        std::string message;
        if (t > 0.f)
            message = answerdialogbox->text == "CORRECT" ? GetSuccessText() : GetFailText();
        else
            message = GetTimeoutText();
        if (Object* label = feedback->require("Text", a.log()); label && label->text)
            label->text->text = message;
        feedback->setActive(true);
    }
    const int correct = currentQuestion->correctOption();
    quizsound::verdict(a, chosen, chosen == correct);
    if (chosen == 0)
        reveal::showVerdict(a, answerdialogbox, 0, false, {}, {});
    showMarks(chosen);
    if (chosen != correct && Main::leben(a) > 0)
        loseHeart();
    timeforeachquestion = 0.f;
    if (m_next)
        m_next->setActive(true);
    m_report.offer(currentQuestion->id);
}

void MCQGameManager::showMarks(int chosen) {
    std::array<Object*, 4> backgrounds{};
    std::array<bool, 4> right{};
    for (int i = 1; i <= 4; ++i) {
        backgrounds[static_cast<std::size_t>(i - 1)] =
            find((std::string(kAnswerBackground) + std::to_string(i)).c_str());
        right[static_cast<std::size_t>(i - 1)] = currentQuestion->isCorrect(i);
    }
    reveal::showAnswers(app(), backgrounds, right, chosen);
}

void MCQGameManager::loseHeart() {
    App& a = app();
    const std::string name = "imgHeart" + std::to_string(Main::leben(a));
    if (Object* heart = find(name.c_str())) {
        scaleTo(a.tweens(), *heart, 0.8f, 0.3);
        scaleTo(a.tweens(), *heart, 0.f, 0.5).delay(0.3);
        alphaTo(a.tweens(), *heart, 0.f, 0.8);
    }
    --Main::leben(a);
}

bool MCQGameManager::removeFromPool(const std::shared_ptr<mcqquestion>& q) {
    auto& pool = state().unansweredQuestions;
    if (!pool || !q)
        return false;
    auto it = std::find(pool->begin(), pool->end(), q);
    if (it == pool->end())
        return false;
    pool->erase(it);
    return true;
}

void MCQGameManager::OnbtnNextQuestion() {
    if (busy)
        return;
    busy = true;
    if (Main::leben(app()) <= 0) {
        stopgame();
        return;
    }
    answers->setTrigger("mcqanswershow");
    startRoutine(TransitionToNextQuestion());
}

Routine MCQGameManager::TransitionToNextQuestion() {
    removeFromPool(currentQuestion);
    --state().totalquestionstoask;
    co_await nextFrame();
    moveLocalX(app().tweens(), *GamePanel, transition::kExit, transition::kSlideSeconds)
        .ease(Ease::InExpo)
        .onComplete([this] { CompleteClose(); });
}

void MCQGameManager::CompleteClose() {
    const int left = state().totalquestionstoask;
    if (left == 6)
        app().scenes().load(scene::level2);
    else if (left == 3)
        app().scenes().load(scene::level3);
    else
        app().scenes().load(app().scenes().activeIndex());
    busy = false;
}

void MCQGameManager::skip() {
    removeFromPool(currentQuestion);
    --state().totalquestionstoask;
    app().scenes().load(app().scenes().activeIndex());
}

void MCQGameManager::cancelquiz() {
    state().unansweredQuestions.reset();
    reset();
    Main::leben(app()) = 0;
    app().scenes().load(scene::start);
}

void MCQGameManager::onPause(bool paused) {
    if (paused)
        cancelquiz();
}

void MCQGameManager::stopgame() {
    App& a = app();
    Shared& s = state();
    // A game that reached its end with a life left is won; one that ran out of lives is lost.
    a.audio().play(Main::leben(a) > 0 && s.totalquestionstoask <= 0 ? sound::win : sound::loss);
    const bool relaxed = relaxedTimer(a);
    end = 1.f;
    factText->text = "END OF QUESTIONS";
    correctanswerstext->text = std::to_string(s.correctanswers);
    wronganswerstext->text = std::to_string(s.wronganswers);
    if (m_next)
        m_next->setActive(false);
    const std::string time = panelTimeText(s.rundenzeit);
    if (Object* label = find("gameover/Image 2/txTime"); label && label->text)
        label->text->text = relaxed ? time + kRelaxedNote : time;
    a.prefs().setInt(key::Score, s.correctanswers);
    a.prefs().setFloat(key::Zeit, s.rundenzeit);
    a.prefs().save();
    Description = sharing::scoreDescription(s.correctanswers);
    if (Object* button = find("gameover/btnToHighscore"))
        button->setActive(s.correctanswers != 0 && a.device().internetReachable() && !relaxed);

    Object* gameover = find("gameover");
    if (gameover) {
        if (Object* congratulations = gameover->require("txCongratulations", a.log()))
            congratulations->setActive(s.correctanswers > 0);
        if (Object* levelmsg = gameover->require("txLevelmsg", a.log()); levelmsg && levelmsg->text) {
            const int left = s.totalquestionstoask;
            int entry = -1;
            if (left >= 0 && left <= 3)
                entry = 2;
            else if (left >= 4 && left <= 6)
                entry = 1;
            else if (left == 7 || left == 8)
                entry = 0;
            if (entry >= 0 && static_cast<std::size_t>(entry) < s.levelmsg.size())
                levelmsg->text->text = s.levelmsg[static_cast<std::size_t>(entry)];
            if (s.correctanswers == 0)
                levelmsg->text->text = quiz::kNothingScoredLine;
        }
    }
    if (Object* score = find("_ShareScreen/imgEntry/txScore"); score && score->text)
        score->text->text = std::to_string(s.correctanswers) + " Questions in " + time + " min";
    if (Object* badge = find("_ShareScreen/imgAndroid"))
        badge->setActive(a.device().platform() == "Android");
    removeFromPool(currentQuestion);
    if (gameover)
        transition::panelMoveX(a, *gameover, transition::kRest);
    busy = false;
    Main::leben(a) = 0;
}

void MCQGameManager::OnbtnAddtoHighscore() {
    // The name of the last entry, else the one the start menu greets.
    PrefsStore& prefs = app().prefs();
    m_form.open(prefs.hasKey(key::Name) ? prefs.getString(key::Name) : prefs.getString(key::User));
    m_formOpen = true;
    enterName->x = transition::kEntryStart;
    transition::panelMoveX(app(), *enterName, transition::kRest);
}

void MCQGameManager::OnbtnCancel() {
    m_formOpen = false;
    transition::panelMoveX(app(), *enterName, transition::kExit);
}

void MCQGameManager::ValidateInput(const std::string&) {
    m_form.changed();
}

void MCQGameManager::OnbtnSubmit() {
    App& a = app();
    const std::string time = leaderboardTimeText(a.prefs().getFloat(key::Zeit));
    if (!m_form.submit(bad, state().correctanswers, time))
        return;
    moveLocalX(a.tweens(), *GamePanel, transition::kExit, transition::kDialogSeconds)
        .ease(Ease::Default)
        .onComplete([this] { CompleteOnbtnSubmit(); });
}

void MCQGameManager::CompleteOnbtnSubmit() {
    if (!app().scenes().load(scene::highscores)) {
        app().log().error("scene '{}' is not in the build; back to the start menu", scene::highscores);
        app().scenes().load(scene::start);
    }
}

void MCQGameManager::sharescoreonfb() {
    if (Description.empty()) {
        app().log().info("nothing to share before the game has ended");
        return;
    }
    sharing::openFeedDialog(app(), sharing::FeedPost{AppID, Link, Picture, Name, Caption, Description});
}

void MCQGameManager::OnbtnShare() {
    if (Object* card = find("_ShareScreen"))
        sharing::startScreenshotShare(*this, *card);
}

} // namespace lumbrik
