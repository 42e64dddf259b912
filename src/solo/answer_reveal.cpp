#include "solo/answer_reveal.h"

#include "app/app.h"
#include "app/palette.h"

namespace lumbrik::reveal {

namespace {

void colourLabels(Object& answer, const Color& color) {
    for (auto& child : answer.children()) {
        if (child->text && !child->image && child->name() != "Mark")
            child->text->color = color;
    }
}

} // namespace

void showAnswers(const App& app, std::span<Object* const> answers, std::span<const bool> right, int chosen) {
    const Color fill[] = {app.paletteColor(palette::revealNeutral), app.paletteColor(palette::revealWrong),
                          app.paletteColor(palette::revealRight)};
    const Color label = app.paletteColor(palette::text);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        Object* answer = answers[i];
        if (!answer)
            continue;
        const int k = static_cast<int>(i) + 1;
        const bool isRight = i < right.size() && right[i];
        const bool isChosen = k == chosen;
        if (answer->image)
            answer->image->color = fill[isRight ? 2 : isChosen ? 1 : 0];
        colourLabels(*answer, label);
        if (Object* mark = answer->find("Mark"); mark && mark->text)
            mark->text->text = isRight ? kRightMark : isChosen ? kWrongMark : "";
    }
}

void clearAnswers(const App& app, std::span<Object* const> answers) {
    const Color idle = app.paletteColor(palette::panelLight);
    const Color label = app.paletteColor(palette::text);
    for (Object* answer : answers) {
        if (!answer)
            continue;
        if (answer->image)
            answer->image->color = idle;
        colourLabels(*answer, label);
        if (Object* mark = answer->find("Mark"); mark && mark->text)
            mark->text->text.clear();
    }
}

void showVerdict(App& app, Text* verdict, int chosen, bool right, const std::string& rightText,
                 const std::string& wrongText) {
    if (!verdict)
        return;
    if (chosen <= 0) {
        verdict->text = chosen == kSkippedChoice ? kSkipped : kTimeUp;
        verdict->color = app.paletteColor(palette::accent);
        return;
    }
    verdict->text = right ? rightText : wrongText;
    verdict->color = app.paletteColor(right ? palette::green : palette::red);
}

} // namespace lumbrik::reveal
