// The real true/false duel scene, loaded without a room: its statements and its waiting state.
#include "multiplayer/multiplayer_tf_game.h"
#include "support/test_app.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

namespace lumbrik {
namespace {

using testing::TestApp;

TEST(TfDuelScene, DrawsItsStatementsFromItsOwnListAndWaitsForAnOpponent) {
    TestApp game("tf-duel-scene");
    game.load("multiplayer_tf_general");
    multiplayer_tf_game* duel = nullptr;
    for (Controller* c : game->scene()->controllers())
        duel = duel ? duel : dynamic_cast<multiplayer_tf_game*>(c);
    ASSERT_NE(duel, nullptr);

    // At least 100 statements to draw a duel's 42 from, none empty or repeated, none taken from
    // the solo quiz.
    ASSERT_GE(duel->questions.size(), 100u);
    EXPECT_EQ(duel->referencetototalquestions, 42);
    EXPECT_FLOAT_EQ(duel->turnSeconds, 5.f) << "the scene's turn length";
    EXPECT_FLOAT_EQ(duel->revealSeconds, 1.f) << "the pause in which a turn's answer shows";
    std::ifstream solo(testing::contentRoot() / "text" / "truefalse.json");
    const nlohmann::json soloLists = nlohmann::json::parse(solo);
    std::set<std::string> soloFacts;
    for (const auto& [category, facts] : soloLists.items()) {
        for (const auto& fact : facts)
            soloFacts.insert(fact.at("fact").get<std::string>());
    }
    std::set<std::string> seen;
    int trueOnes = 0;
    for (const multiplayer_tfquestions& q : duel->questions) {
        EXPECT_FALSE(q.question.empty());
        EXPECT_TRUE(seen.insert(q.question).second) << "repeated: " << q.question;
        EXPECT_FALSE(soloFacts.contains(q.question)) << "also in the solo quiz: " << q.question;
        trueOnes += q.isTrue ? 1 : 0;
    }
    const int falseOnes = static_cast<int>(duel->questions.size()) - trueOnes;
    EXPECT_LE(std::abs(trueOnes - falseOnes), 4) << "about as many true as false statements";

    // Without a room it waits, with the answers hidden.
    const auto text = [&](const char* path) {
        return game.find(std::string("ResponseUI/GamePanel/") + path).text->text;
    };
    EXPECT_EQ(text("Players/Remote/Name"), "waiting for another player");
    EXPECT_EQ(text("Status"), "Please Wait...");
    EXPECT_EQ(text("Players/Local/Name"), "YOU");
    EXPECT_FALSE(game.find("ResponseUI/GamePanel/Answers").activeSelf());
    duel->trueSelected(); // no statement on screen: nothing to answer
    game.step(6.0);
    EXPECT_EQ(duel->turn(), 0);
    EXPECT_EQ(duel->localScore(), 0);
    EXPECT_EQ(text("Verdict"), "");

    // The back key leaves for the duel menu.
    game->device().setKey("Escape", true);
    game.frames(2);
    EXPECT_EQ(game->scenes().activeName(), "multiplayer_category_select");
}

} // namespace
} // namespace lumbrik
