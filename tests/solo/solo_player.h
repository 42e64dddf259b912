#pragma once
// Plays the solo multiple-choice game in a headless App on the solo test content (a short question
// table of the categories gk, movies and history, four messages of each kind, a small word list):
// loads a quiz scene, answers right or wrong by reading the question on screen, presses Next and
// runs frames until the next question's scene is there.

#include "app/app.h"
#include "solo/MCQGameManager.h"
#include "solo/Main.h"
#include "support/result_assert.h"
#include "support/test_app.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumbrik::testing {

inline std::filesystem::path soloContent() {
    return LUMBRIK_TEST_FIXTURES "/solo";
}

// The solo content's table by category and difficulty band.
inline constexpr int kGkPerBand = 4;
inline constexpr int kMoviesPerBand = 2;
inline constexpr int kHistoryBand3 = 2;
inline constexpr int kTableQuestions = 3 * kGkPerBand + 3 * kMoviesPerBand + kHistoryBand3;

// The path of answer background i (1..4) under the game panel.
inline std::string answerPath(int i) {
    return "Background/anSwerspanel/answers panel/option" + std::to_string(i);
}

// A colour as text, so that a mismatch reads well.
inline std::string rgba(const Color& c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f, %.2f)", c.r, c.g, c.b, c.a);
    return buf;
}

// A headless App on the solo content with options of a test's own (output size, hosts), with its
// own data folder, for what TestApp does not set.
class SoloApp {
  public:
    explicit SoloApp(const std::function<void(AppOptions&)>& adjust)
        : m_dataDir(makeTempDir("lumbrik-solo")) {
        AppOptions options;
        options.settings = closedHosts();
        options.contentRoot = contentRoot();
        options.contentOverlay = soloContent();
        options.dataDir = m_dataDir;
        options.seed = 1234;
        options.logger =
            std::make_shared<spdlog::logger>("solo", std::make_shared<spdlog::sinks::null_sink_mt>());
        adjust(options);
        m_app = testing::createApp(options);
        m_app->frame(TestApp::kDt);
    }
    ~SoloApp() {
        m_app.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dataDir, ec);
    }
    SoloApp(const SoloApp&) = delete;
    SoloApp& operator=(const SoloApp&) = delete;

    App& app() { return *m_app; }

  private:
    std::filesystem::path m_dataDir;
    std::unique_ptr<App> m_app;
};

class SoloPlayer {
  public:
    explicit SoloPlayer(App& app) : m_app(app) {}

    App& app() { return m_app; }
    MCQGameManager::Shared& shared() { return m_app.shared<MCQGameManager::Shared>(); }
    std::int32_t& leben() { return Main::leben(m_app); }

    void frames(int count) {
        for (int i = 0; i < count; ++i)
            m_app.frame(TestApp::kDt);
    }
    void step(double seconds) { frames(static_cast<int>(std::ceil(seconds / TestApp::kDt - 1e-9))); }

    // Loads a scene and runs its first frame.
    void load(const std::string& scene) {
        ASSERT_TRUE(testing::succeeded(m_app.loadAndRunFrame(scene, TestApp::kDt)));
    }

    template <class C> C* controller() {
        if (!m_app.scene())
            return nullptr;
        for (Controller* c : m_app.scene()->controllers()) {
            if (auto* found = dynamic_cast<C*>(c))
                return found;
        }
        return nullptr;
    }
    MCQGameManager& quiz() {
        auto* q = controller<MCQGameManager>();
        if (!q)
            throw std::runtime_error("no quiz in the scene '" + m_app.scenes().activeName() + "'");
        return *q;
    }
    const mcqquestion& question() {
        if (!quiz().currentQuestion)
            throw std::runtime_error("no question on screen");
        return *quiz().currentQuestion;
    }
    int rightOption() { return question().correctOption(); }
    int wrongOption() { return rightOption() % 4 + 1; }

    // An object of the scene by its path under the game panel ("" is the panel itself).
    Object& panel(const std::string& path) {
        const std::string full = path.empty() ? "ResponseUI/GamePanel" : "ResponseUI/GamePanel/" + path;
        Object* o = m_app.scene() ? m_app.scene()->find(full) : nullptr;
        if (!o)
            throw std::runtime_error("no object at " + full);
        return *o;
    }
    std::string text(const std::string& path) {
        return panel(path).text ? panel(path).text->text : "<no label>";
    }
    bool shown(const std::string& path) { return panel(path).activeInHierarchy(); }
    std::string answerColor(int i) { return rgba(panel(answerPath(i)).image->color); }
    std::string mark(int i) { return text(answerPath(i) + "/Mark"); }

    void click(const std::string& path) { EXPECT_TRUE(testing::succeeded(m_app.click(panel(path)))); }
    void type(const std::string& path, const std::string& text) {
        EXPECT_TRUE(testing::succeeded(m_app.typeInto(panel(path), text)));
    }
    // A key pressed for one frame.
    void key(const std::string& name) {
        m_app.device().setKey(name, true);
        frames(1);
        m_app.device().setKey(name, false);
    }

    void answer(int option) { click(answerPath(option)); }
    void answerRight() { answer(rightOption()); }
    void answerWrong() { answer(wrongOption()); }
    // Lets the 20 seconds of the question run out.
    void timeOut() { step(MCQGameManager::kSecondsPerQuestion + 0.1); }
    void pressNext() { click("btnNextQuestion"); }

    // Runs frames until a quiz scene ("mcq ...") has loaded; returns every scene loaded on the way.
    std::vector<std::string> untilQuizLoads(double timeout = 6.0) {
        std::vector<std::string> loaded;
        Scene* last = m_app.scene();
        for (int i = 0; i < static_cast<int>(timeout / TestApp::kDt); ++i) {
            m_app.frame(TestApp::kDt);
            if (m_app.scene() == last)
                continue;
            last = m_app.scene();
            loaded.push_back(m_app.scenes().activeName());
            if (loaded.back().starts_with("mcq "))
                return loaded;
        }
        ADD_FAILURE() << "no quiz scene loaded in " << timeout << " s";
        return loaded;
    }
    // Next, then on to the next question's scene.
    std::vector<std::string> next() {
        pressNext();
        return untilQuizLoads();
    }

    // The "Question" values of the "Solo Question" events so far.
    std::vector<int> askedNumbers() {
        std::vector<int> out;
        for (const auto& e : m_app.analytics().recorded()) {
            if (e.value("event", "") == "Solo Question")
                out.push_back(e["values"]["Question"].get<int>());
        }
        return out;
    }

  private:
    App& m_app;
};

} // namespace lumbrik::testing
