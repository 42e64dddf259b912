#pragma once
// The one place that names the game's scenes and persistent keys. Screens hand over by loading a
// scene by name and pass state through these keys; nothing else spells them.

namespace lumbrik {

namespace scene {
inline constexpr const char* splash = "splash";
inline constexpr const char* start = "start";
inline constexpr const char* timerscene = "timerscene";
inline constexpr const char* mcqRivaz = "mcq rivaz";
inline constexpr const char* level2 = "level2";
inline constexpr const char* level3 = "level3";
inline constexpr const char* categories = "categories";
inline constexpr const char* soloRules = "solo rules";
inline constexpr const char* randomQuiz = "random quiz";
inline constexpr const char* levels = "levels";
inline constexpr const char* levelcompleted = "levelcompleted";
inline constexpr const char* levelfailed = "levelfailed";
inline constexpr const char* highscores = "highscores";
inline constexpr const char* werbung = "werbung";
inline constexpr const char* imprint = "imprint";
inline constexpr const char* submitquestion = "submitquestion";
inline constexpr const char* reset = "reset";
inline constexpr const char* settings = "settings";
inline constexpr const char* multiplayerCategorySelect = "multiplayer_category_select";
inline constexpr const char* multiplayerMenu = "multiplayer_menu";
inline constexpr const char* playWithFriend = "play_with_friend";
inline constexpr const char* multiplayerMcqGeneral = "multiplayer_mcq_general";
inline constexpr const char* multiplayerTfGeneral = "multiplayer_tf_general";
inline constexpr const char* userMultiplayerStats = "user_multiplayer_stats";
} // namespace scene

namespace key {
inline constexpr const char* Category = "Category";
inline constexpr const char* Score = "Score";
inline constexpr const char* Zeit = "Zeit";
inline constexpr const char* Name = "Name";
inline constexpr const char* jumptoentry = "jumptoentry";
inline constexpr const char* Rank = "Rank";
inline constexpr const char* lastScore = "_Score";
inline constexpr const char* lastTime = "_Time";
inline constexpr const char* RandomquizHighScore = "RandomquizHighScore";
inline constexpr const char* RecentLevel = "RecentLevel";
inline constexpr const char* levelsunlocked = "levelsunlocked";
inline constexpr const char* challengelevel = "challengelevel";
inline constexpr const char* Multiplayer_Category = "Multiplayer_Category";
inline constexpr const char* NickName = "NickName";
inline constexpr const char* multiplayerName = "multiplayerName";
inline constexpr const char* multiplayerRoom = "multiplayerRoom";
inline constexpr const char* mpScore = "mpScore";
inline constexpr const char* mpZeit = "mpZeit";
inline constexpr const char* Coins = "Coins";
inline constexpr const char* Multiplayer_stars = "Multiplayer_stars";
// Duel counts, shown by the statistics screen.
inline constexpr const char* Multiplayer_mcq_played = "Multiplayer_mcq_played";
inline constexpr const char* Multiplayer_mcq_won = "Multiplayer_mcq_won";
inline constexpr const char* Multiplayer_mcq_lost = "Multiplayer_mcq_lost";
inline constexpr const char* Multiplayer_mcq_draw = "Multiplayer_mcq_draw";
inline constexpr const char* Multiplayer_tf_played = "Multiplayer_tf_played";
inline constexpr const char* Multiplayer_tf_won = "Multiplayer_tf_won";
inline constexpr const char* Multiplayer_tf_lost = "Multiplayer_tf_lost";
inline constexpr const char* Multiplayer_tf_draw = "Multiplayer_tf_draw";
inline constexpr const char* User = "User";
inline constexpr const char* alreadyrated = "alreadyrated";
} // namespace key

namespace category {
inline constexpr const char* mcqGeneral = "mcqGeneral";
} // namespace category

} // namespace lumbrik
