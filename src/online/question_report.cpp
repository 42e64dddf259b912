#include "online/question_report.h"

#include "app/app.h"
#include "platform/http.h"
#include "platform/routine.h"
#include "protocol/leaderboard_protocol.h"

#include <spdlog/logger.h>

#include <memory>

namespace lumbrik::report {

namespace {

// Waits for the post's answer and logs what went wrong; the player has already had the notice.
Routine logFailure(App& app, std::shared_ptr<HttpRequest> request, std::string questionId) {
    const HttpResponse& response = co_await *request;
    if (arrived(*request) == Outcome::Sent)
        co_return;
    if (response.networkError)
        app.log().warn("report of question {} not sent: {}", questionId, response.error);
    else
        app.log().warn("report of question {} refused: HTTP {} {}", questionId, response.status,
                       response.body.substr(0, 200));
}

} // namespace

std::string_view notice(Outcome outcome) {
    switch (outcome) {
    case Outcome::Sent:
        return "Thanks – report sent";
    case Outcome::Offline:
        return "Offline – report not sent";
    case Outcome::Refused:
        return "Report not sent – please try again later";
    case Outcome::NoQuestion:
        break;
    }
    return "This question cannot be reported";
}

Outcome arrived(const HttpRequest& post) {
    const HttpResponse& response = post.result();
    if (response.networkError)
        return Outcome::Offline;
    return response.ok() && response.body.starts_with("ok") ? Outcome::Sent : Outcome::Refused;
}

Outcome send(App& app, const std::string& questionId, std::string_view reason) {
    std::shared_ptr<const HttpRequest> posted;
    return send(app, questionId, reason, posted);
}

Outcome send(App& app, const std::string& questionId, std::string_view reason,
             std::shared_ptr<const HttpRequest>& posted) {
    posted.reset();
    if (!leaderboard::questionIdValid(questionId) || !leaderboard::reportReasonValid(reason)) {
        app.log().warn("report of question \"{}\" for \"{}\" not sent: no valid question id or reason",
                       questionId, reason);
        return Outcome::NoQuestion;
    }
    const auto& settings = app.settings();
    if (app.http().options().offline || !app.device().internetReachable() ||
        settings.hosts.leaderboard.empty() || settings.secrets.leaderboardSecret.empty()) {
        app.log().info("report of question {} not sent: offline", questionId);
        return Outcome::Offline;
    }
    auto request = app.http().postForm(
        leaderboard::reportUrl(settings.hosts.leaderboard),
        leaderboard::reportFields(questionId, std::string(reason), settings.secrets.leaderboardSecret));
    posted = request;
    app.routines().start(logFailure(app, std::move(request), questionId), &app);
    return Outcome::Sent;
}

} // namespace lumbrik::report
