#pragma once
// A player's report of a question ("wrong answer", "unclear", "typo", "offensive"), posted with the
// question's stable id to the leaderboard host's report script (protocol/leaderboard_protocol.h).
// The post goes through the App, so it runs to its end whatever screen is active then; a failure
// is logged. The screens call this and show the short notice the answer names; a screen that
// keeps the post it was handed can tell the player once it is known whether the report arrived.

#include <memory>
#include <string>
#include <string_view>

namespace lumbrik {

class App;
class HttpRequest;

namespace report {

// The choice the report button opens, in the order shown, with the reason each posts.
struct Choice {
    const char* label;
    std::string_view reason;
};
inline constexpr Choice kChoices[] = {
    {"Wrong answer", "wrong-answer"},
    {"Unclear", "unclear"},
    {"Typo", "typo"},
    {"Offensive", "offensive"},
};

enum class Outcome {
    Sent,       // the post is under way
    Offline,    // no network, no leaderboard host or no secret: nothing sent
    NoQuestion, // the question has no valid id (content without ids) or the reason is unknown
    Refused     // the service turned the post down (over the rate limit, an unknown id)
};

// The notice for an outcome: "Thanks – report sent", "Offline – report not sent",
// "This question cannot be reported", "Report not sent – please try again later".
std::string_view notice(Outcome outcome);

// Posts the report of `questionId` for `reason` (one of leaderboard::kReportReasons).
Outcome send(App& app, const std::string& questionId, std::string_view reason);
// The same, handing over the post under way in `posted` (null unless the answer is Sent).
Outcome send(App& app, const std::string& questionId, std::string_view reason,
             std::shared_ptr<const HttpRequest>& posted);

// What became of a post once it is ready(): Sent when the service took it, Offline when it was
// not reached, Refused when it said no.
Outcome arrived(const HttpRequest& post);

} // namespace report
} // namespace lumbrik
