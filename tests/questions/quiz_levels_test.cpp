// The nine questions' levels and counter, as the solo quiz and the duel show them.
#include "questions/quiz_levels.h"

#include <gtest/gtest.h>

namespace lumbrik {
namespace {

TEST(QuizLevels, LevelPlaceAndCounterByQuestionsLeft) {
    struct Case {
        int left, level, place;
        const char* counter;
    };
    const Case cases[] = {
        {9, 1, 1, "L 1\nQ 1"}, {7, 1, 3, "L 1\nQ 3"}, {6, 2, 1, "L 2\nQ 1"},
        {4, 2, 3, "L 2\nQ 3"}, {3, 3, 1, "L 3\nQ 1"}, {1, 3, 3, "L 3\nQ 3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quiz::levelOf(c.left), c.level) << c.left;
        EXPECT_EQ(quiz::placeInLevel(c.left), c.place) << c.left;
        EXPECT_EQ(quiz::counterText(c.left), c.counter) << c.left;
    }
    EXPECT_EQ(quiz::levelOf(0), 4); // past the last level: no question of any level is wanted
}

} // namespace
} // namespace lumbrik
