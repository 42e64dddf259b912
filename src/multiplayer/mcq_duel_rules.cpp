#include "multiplayer/mcq_duel_rules.h"

#include "online/time_text.h"
#include "protocol/utf8.h"
#include "questions/quiz_levels.h"
#include "shell/scene_map.h"

#include <algorithm>

namespace lumbrik::mcqduel {

std::string slotName(const std::string& nickName) {
    return utf8::length(nickName) <= 1 ? nickName + "_" : nickName;
}

std::string playerTag(const std::string& nickName, int actor) {
    return utf8::firstCharacters(slotName(nickName), 2) + std::to_string(actor);
}

int wantedDifficulty(int left) {
    return std::clamp(quiz::levelOf(left), 1, 3);
}

std::string counterText(int left) {
    // `left` is counted after the pick: the question shown is one of left + 1 still to play.
    return quiz::counterText(left + 1);
}

mcqquestion arrangeAnswers(const mcqquestion& question, int right) {
    right = std::clamp(right, 1, kAnswers);
    const std::string* wrong[] = {&question.option2, &question.option3, &question.option4};
    std::string options[kAnswers];
    for (int position = 1, next = 0; position <= kAnswers; ++position)
        options[position - 1] = position == right ? question.option1 : *wrong[next++];
    mcqquestion arranged = question;
    arranged.option1 = options[0];
    arranged.option2 = options[1];
    arranged.option3 = options[2];
    arranged.option4 = options[3];
    arranged.atrue = right == 1;
    arranged.btrue = right == 2;
    arranged.ctrue = right == 3;
    arranged.dtrue = right == 4;
    return arranged;
}

int drawQuestion(const std::vector<mcqquestion>& pool, int difficulty, Random& random) {
    if (pool.empty())
        return -1;
    const int size = static_cast<int>(pool.size());
    int index = random.range(0, size);
    for (int redraws = 0; redraws < kMaxRedraws && pool[static_cast<std::size_t>(index)].level != difficulty;
         ++redraws)
        index = random.range(0, size);
    return index;
}

std::vector<RankedPlayer> rankPlayers(std::vector<RankedPlayer> players) {
    std::stable_sort(players.begin(), players.end(), [](const RankedPlayer& a, const RankedPlayer& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.zeit < b.zeit;
    });
    return players;
}

std::string rankingName(int rank, const RankedPlayer& player) {
    return std::to_string(rank) + ". " + player.nickName + "(" + player.tag + ")";
}

std::string rankingScore(const RankedPlayer& player) {
    return "(" + std::to_string(player.score) + " Questions in " + panelTimeText(player.zeit) + " min)";
}

std::string closingLine(int score, const std::vector<std::string>& levelmsg) {
    if (score == 0)
        return quiz::kNothingScoredLine;
    if (score < 1 || score > 9)
        return {};
    const auto entry = static_cast<std::size_t>((score - 1) / 3);
    return entry < levelmsg.size() ? levelmsg[entry] : std::string();
}

} // namespace lumbrik::mcqduel
