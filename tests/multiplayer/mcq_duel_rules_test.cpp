// The multiple-choice duel's rules without a screen or a network: tags, the question sequence,
// the arrangement of answers, the draw, the ranking and the closing line; and the
// table that keeps what peers publish within range.
#include "multiplayer/mcq_duel_peers.h"
#include "multiplayer/mcq_duel_rules.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sstream>

namespace lumbrik {
namespace {

using namespace mcqduel;
using nlohmann::json;

TEST(McqDuelRules, TagsAreTwoCharactersOfTheNameAndTheActorNumber) {
    struct Case {
        std::string nick;
        int actor;
        std::string slot, tag;
    } cases[] = {
        {"Alice", 1, "Alice", "Al1"}, {"A", 3, "A_", "A_3"},        // a one-letter name gets "_" first
        {"", 2, "_", "_2"},           {"Ümit", 12, "Ümit", "Üm12"}, // characters, not bytes
        {"Jo", 4, "Jo", "Jo4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slotName(c.nick), c.slot) << c.nick;
        EXPECT_EQ(playerTag(c.nick, c.actor), c.tag) << c.nick;
    }
}

TEST(McqDuelRules, EachQuestionHasItsLevelDifficultyAndCounter) {
    // `left` while the question is played, and the pick made while `left` + 1 remained.
    struct Case {
        int left;
        int difficulty;
        const char* counter;
    } cases[] = {
        {8, 1, "L 1\nQ 1"}, {7, 1, "L 1\nQ 2"}, {6, 1, "L 1\nQ 3"}, {5, 2, "L 2\nQ 1"}, {4, 2, "L 2\nQ 2"},
        {3, 2, "L 2\nQ 3"}, {2, 3, "L 3\nQ 1"}, {1, 3, "L 3\nQ 2"}, {0, 3, "L 3\nQ 3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wantedDifficulty(c.left + 1), c.difficulty) << c.left;
        EXPECT_EQ(counterText(c.left), c.counter) << c.left;
    }
    EXPECT_EQ(wantedDifficulty(0), 3);
}

TEST(McqDuelRules, TheRightAnswerMovesAndTheWrongOnesKeepTheirOrder) {
    mcqquestion q;
    q.option1 = "right";
    q.option2 = "w1";
    q.option3 = "w2";
    q.option4 = "w3";
    q.atrue = true;
    const std::vector<std::vector<std::string>> expected = {{"right", "w1", "w2", "w3"},
                                                            {"w1", "right", "w2", "w3"},
                                                            {"w1", "w2", "right", "w3"},
                                                            {"w1", "w2", "w3", "right"}};
    for (int right = 1; right <= 4; ++right) {
        const mcqquestion a = arrangeAnswers(q, right);
        const auto& e = expected[static_cast<std::size_t>(right - 1)];
        EXPECT_EQ((std::vector<std::string>{a.option1, a.option2, a.option3, a.option4}), e) << right;
        EXPECT_EQ(a.correctOption(), right);
        for (int k = 1; k <= 4; ++k)
            EXPECT_EQ(a.isCorrect(k), k == right) << right << "/" << k;
    }
}

TEST(McqDuelRules, TheDrawWantsItsDifficultyAndGivesUpAfterAThousandRedraws) {
    std::vector<mcqquestion> pool(30);
    for (std::size_t i = 0; i < pool.size(); ++i)
        pool[i].level = static_cast<int>(i % 3) + 1;
    Random random(7);
    for (int draw = 0; draw < 200; ++draw) {
        const int index = drawQuestion(pool, 2, random);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 30);
        EXPECT_EQ(pool[static_cast<std::size_t>(index)].level, 2);
    }
    // No question of difficulty 3: some index is taken all the same.
    std::vector<mcqquestion> easy(5);
    for (auto& q : easy)
        q.level = 1;
    const int index = drawQuestion(easy, 3, random);
    EXPECT_GE(index, 0);
    EXPECT_LT(index, 5);
    EXPECT_EQ(drawQuestion({}, 1, random), -1);
}

TEST(McqDuelRules, RankingByScoreThenByTimeAndItsLines) {
    const auto ranked = rankPlayers({
        {1, "Ann", "An1", 5, 60.f},
        {2, "Ben", "Be2", 7, 90.f},
        {3, "Cat", "Ca3", 5, 40.f},
        {4, "Dan", "Da4", 5, 60.f}, // same score and time as Ann: the service's order stays
    });
    std::vector<int> order;
    for (const auto& p : ranked)
        order.push_back(p.actor);
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1, 4}));
    EXPECT_EQ(rankingName(1, ranked[0]), "1. Ben(Be2)");
    EXPECT_EQ(rankingScore({1, "Ann", "An1", 3, 75.5f}), "(3 Questions in 1:15:29 min)");
}

TEST(McqDuelRules, ClosingLine) {
    const std::vector<std::string> levels = {"one", "two", "three"};
    const std::pair<int, std::string> lines[] = {{0, "Ouch: Garvish has left the building"},
                                                 {1, "one"},
                                                 {3, "one"},
                                                 {4, "two"},
                                                 {6, "two"},
                                                 {7, "three"},
                                                 {9, "three"},
                                                 {10, ""},
                                                 {-1, ""}};
    for (const auto& [score, line] : lines)
        EXPECT_EQ(closingLine(score, levels), line) << score;
    EXPECT_EQ(closingLine(8, {"only one"}), "") << "a short sheet has no line for level 3";
}

TEST(McqDuelPeers, KeepsTheLastGoodValueOfEveryPlayer) {
    std::ostringstream logged;
    spdlog::logger log("peers", std::make_shared<spdlog::sinks::ostream_sink_st>(logged));
    McqDuelPeers peers(log, 9, 20.f);
    peers.accept(2, {{"Tipp", 3}, {"Leben", 1}, {"Zeit", 12.5}, {"ShortName", "Bo2"}, {"Other", "x"}});
    peers.acceptScore(2, 4);

    // Each of these is out of range or of the wrong type and leaves the value as it was.
    const json refused[] = {
        {{"Tipp", 7}},
        {{"Tipp", -1}},
        {{"Tipp", "2"}},
        {{"Tipp", 2.5}},
        {{"Leben", 3}},
        {{"Leben", -1}},
        {{"Zeit", -4}},
        {{"Zeit", 1e9}},
        {{"Zeit", "soon"}},
        {{"ShortName", 42}},
        {{"ShortName", std::string(100, 'x')}},
    };
    for (const json& change : refused) {
        logged.str("");
        peers.accept(2, change);
        EXPECT_NE(logged.str().find("ignored"), std::string::npos) << change.dump();
    }
    peers.acceptScore(2, -3);
    peers.acceptScore(2, 10);
    const McqDuelPeer& p = peers.of(2);
    EXPECT_EQ(p.tipp, 3);
    EXPECT_EQ(p.leben, 1);
    EXPECT_FLOAT_EQ(p.zeit, 12.5f);
    EXPECT_EQ(p.tag, "Bo2");
    EXPECT_EQ(p.score, 4);

    // A deleted answer is no answer; a new question clears every answer; strangers are fresh.
    peers.accept(2, {{"Tipp", nullptr}});
    EXPECT_EQ(peers.of(2).tipp, 0);
    peers.accept(3, {{"Tipp", 4}});
    peers.clearTipps();
    EXPECT_EQ(peers.of(3).tipp, 0);
    EXPECT_EQ(peers.of(9).leben, 2);
    EXPECT_EQ(peers.of(9).score, 0);
}

} // namespace
} // namespace lumbrik
