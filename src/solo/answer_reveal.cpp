#include "solo/answer_reveal.h"

#include "app/app.h"
#include "solo/Main.h"

namespace lumbrik::reveal {

void showAnswers(std::span<Object* const> answers, std::span<const bool> right, int chosen) {
    for (std::size_t i = 0; i < answers.size(); ++i) {
        Object* answer = answers[i];
        if (!answer)
            continue;
        const int k = static_cast<int>(i) + 1;
        const bool isRight = i < right.size() && right[i];
        const bool isChosen = k == chosen;
        if (answer->image)
            answer->image->color = isRight ? Main::Grün() : isChosen ? Main::Rot() : Main::Grau();
        if (Object* mark = answer->find("Mark"); mark && mark->text)
            mark->text->text = isRight ? kRightMark : isChosen ? kWrongMark : "";
    }
}

void clearAnswers(std::span<Object* const> answers, const Color& idle) {
    for (Object* answer : answers) {
        if (!answer)
            continue;
        if (answer->image)
            answer->image->color = idle;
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
        verdict->color = app.color("accent").value_or(Color{1.f, 0.75f, 0.2f, 1.f});
        return;
    }
    verdict->text = right ? rightText : wrongText;
    verdict->color =
        right ? app.color("green").value_or(Main::Grün()) : app.color("red").value_or(Main::Rot());
}

} // namespace lumbrik::reveal
