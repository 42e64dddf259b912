#pragma once
// The pool of a solo quiz's questions not yet asked. It lives in a controller class's shared state
// across the scene reloads between questions; the scene supplies the question array again on every
// load. The pool holds the records themselves, so the question on screen is removed by identity.

#include "app/app.h"
#include "app/palette.h"
#include "platform/binder.h"
#include "platform/device.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumbrik {

template <class Record> class QuestionPool {
  public:
    using Item = std::shared_ptr<const Record>;

    bool empty() const { return !m_items || m_items->empty(); }
    std::size_t size() const { return m_items ? m_items->size() : 0; }
    // Absent (null) until filled; reset() makes it absent again.
    bool present() const { return m_items.has_value(); }
    void reset() { m_items.reset(); }

    // Fills an absent or empty pool with all the scene's questions, in array order.
    void refillFrom(const std::vector<Record>& questions) {
        if (!empty())
            return;
        m_items.emplace();
        for (const Record& q : questions)
            m_items->push_back(std::make_shared<const Record>(q));
    }

    // A question drawn uniformly; it stays in the pool until remove(). Null when the pool is empty.
    Item draw(Random& random) const {
        if (empty())
            return nullptr;
        return (*m_items)[static_cast<std::size_t>(random.range(0, static_cast<int>(m_items->size())))];
    }

    // A question drawn uniformly from those that `allowed` accepts; when it accepts none, from all.
    template <class Allowed> Item drawWhere(Random& random, Allowed allowed) const {
        if (empty())
            return nullptr;
        std::vector<std::size_t> eligible;
        for (std::size_t i = 0; i < m_items->size(); ++i) {
            if (allowed(*(*m_items)[i]))
                eligible.push_back(i);
        }
        if (eligible.empty())
            return draw(random);
        return (
            *m_items)[eligible[static_cast<std::size_t>(random.range(0, static_cast<int>(eligible.size())))]];
    }

    void remove(const Item& item) {
        if (!m_items || !item)
            return;
        auto it = std::find(m_items->begin(), m_items->end(), item);
        if (it != m_items->end())
            m_items->erase(it);
    }

  private:
    std::optional<std::vector<Item>> m_items;
};

// Ends the question on screen once: out of the pool and one fewer to ask. False when it has
// already ended (a second tap, or the timer during the pause after an answer) or none is shown.
template <class Record>
bool finishOnce(bool& finished, const typename QuestionPool<Record>::Item& current,
                QuestionPool<Record>& pool, std::int32_t& left) {
    if (finished || !current)
        return false;
    finished = true;
    pool.remove(current);
    --left;
    return true;
}

// Binds the four answer buttons' handlers option1selected … option4selected to `select(k)`.
template <class Select> void bindOptionHandlers(Binder& b, Select select) {
    for (int k = 1; k <= 4; ++k)
        b.handler("option" + std::to_string(k) + "selected", [select, k] { select(k); });
}

// Seconds with exactly one digit after the decimal point, as the quiz timers show them; a clock
// that has just run out shows 0.0, not -0.0.
inline std::string secondsText(float seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(std::max(seconds, 0.f)));
    return buffer;
}

// The verdict colours of the quizzes: right is green, wrong red (the text says which, too).
inline Color verdictColor(App& app, bool right) {
    return app.paletteColor(right ? palette::green : palette::red);
}

// "Question 3 of 20": the number of the question on screen, shown while playing.
inline void showProgress(Text* label, const char* noun, std::int32_t total, std::int32_t left) {
    if (label)
        label->text =
            std::string(noun) + " " + std::to_string(total - left + 1) + " of " + std::to_string(total);
}

// The content path of a picture question's picture, named by its stable id.
inline std::string picturePath(const std::string& id) {
    return "pictures/" + id + ".png";
}

// Refuses a scene whose question list is empty, or one of whose questions names a picture that is
// not in the content, so a broken scene fails when it loads instead of in the middle of a game.
// `text` and `picture` read a record's question text and picture id (empty: no picture).
template <class Record, class TextOf, class PictureOf>
void checkQuestions(Binder& b, App& app, const std::vector<Record>& questions, TextOf text, PictureOf picture,
                    bool picturesRequired) {
    if (!b.loading())
        return;
    if (questions.empty()) {
        b.reject("questions", "the scene has no questions");
        return;
    }
    std::error_code ec;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const std::string id = picture(questions[i]);
        const std::string where = "question " + std::to_string(i + 1) + " (\"" + text(questions[i]) + "\")";
        if (id.empty()) {
            if (picturesRequired)
                b.reject("questions", where + " has no picture");
            continue;
        }
        if (!std::filesystem::is_regular_file(app.content().resolve(picturePath(id)), ec))
            b.reject("questions", where + " names the picture '" + id + "', which is not in the content");
    }
}

// The same for records without pictures.
template <class Record, class TextOf>
void checkQuestions(Binder& b, App& app, const std::vector<Record>& questions, TextOf text) {
    checkQuestions(
        b, app, questions, text, [](const Record&) { return std::string(); }, false);
}

} // namespace lumbrik
