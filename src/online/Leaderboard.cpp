#include "online/Leaderboard.h"

#include "app/app.h"
#include "online/leaderboard_protocol.h"
#include "online/time_text.h"
#include "platform/md5.h"
#include "platform/object_tweens.h"
#include "platform/utf8.h"
#include "share/screenshot_share.h"
#include "shell/scene_map.h"

#include <spdlog/spdlog.h>
#include <vector>

namespace lumbrik {

std::string Leaderboard::Md5Sum(std::string_view text) {
    return md5Hex(text);
}

Routine Leaderboard::AddScore(App& app, std::string name, int score, std::string time,
                              std::string affiliation) {
    const std::string hash = leaderboard::addScoreHash(name, score, app.settings().secrets.leaderboardSecret);
    auto request = app.http().postForm(leaderboard::addScoreUrl(app.settings().hosts.leaderboard),
                                       leaderboard::addScoreFields(name, score, time, hash, affiliation));
    const HttpResponse& response = co_await *request;
    if (!response.ok()) {
        app.log().error("leaderboard: posting the score failed: {}", response.error);
        co_return;
    }
    const auto rank = leaderboard::parseAddScoreAnswer(response.body);
    if (!rank) {
        app.log().error("leaderboard: the answer to the post holds no rank ({} bytes); nothing stored",
                        response.body.size());
        co_return;
    }
    PrefsStore& prefs = app.prefs();
    prefs.setString(key::Rank, *rank);
    prefs.setString(key::lastScore, std::to_string(score));
    prefs.setString(key::lastTime, time);
    prefs.save();
}

namespace {

constexpr std::size_t kNameLimit = 15;
constexpr std::size_t kFieldsPerLine = 4;
constexpr double kScrollSeconds = 0.5;
constexpr std::int32_t kRowsInView = 4;

void setLabel(Object& entry, const char* child, std::string_view value, spdlog::logger& log) {
    if (Object* label = entry.require(child, log); label && label->text)
        label->text->text = std::string(value);
}

} // namespace

void Leaderboard::bind(Binder& b) {
    b.field("_EntryGO", _EntryGO);
    b.field("_EntryShareButton", _EntryShareButton);
    b.field("_Highscore", _Highscore);
    b.field("_loading", _loading);
    b.field("werbeimage", werbeimage);
    b.field("btnWerbeClose", btnWerbeClose);
    b.field("rowHeight", rowHeight);
    b.field("_werbeid", _werbeid);
    if (!b.loading()) {
        b.field("rows", rows);
        b.field("ownRow", ownRow);
        b.field("firstNameRow", firstNameRow);
        nlohmann::json target = scrollTarget ? nlohmann::json(*scrollTarget) : nlohmann::json();
        b.field("scrollTarget", target);
    }
    b.handler("OnbtnShare", [this] { OnbtnShare(); });
    b.handler("OnGotoLink", [this] { OnGotoLink(); });
}

void Leaderboard::start() {
    if (!werbeimage->rawImage)
        werbeimage->rawImage = std::make_unique<RawImage>();
    startRoutine(GetTexture());
}

Routine Leaderboard::GetTexture() {
    App& a = app();
    co_await ads::loadAd(a, _werbeid, m_ad);
    if (m_ad.pixels) {
        werbeimage->rawImage->pixels = m_ad.pixels;
        ++werbeimage->rawImage->revision;
        alphaTo(a.tweens(), *werbeimage, 1.f, 0.5);
        btnWerbeClose->setActive(true);
        alphaTo(a.tweens(), *btnWerbeClose, 1.f, 1.0);
    } else {
        a.log().error("leaderboard: ad {} could not be shown: {}", _werbeid, m_ad.error);
    }
    startRoutine(GetScores());
}

Routine Leaderboard::GetScores() {
    co_await wait(0.5);
    App& a = app();
    std::string name = a.prefs().getString(key::Name);
    auto request = a.http().get(leaderboard::scoreListUrl(a.settings().hosts.leaderboard));
    const HttpResponse& response = co_await *request;
    if (!response.ok()) {
        a.log().error("leaderboard: fetching the list failed: {}", response.error);
        co_return;
    }
    BuildList(response.body, std::move(name));
}

void Leaderboard::BuildList(std::string_view answer, std::string ownName) {
    App& a = app();
    PrefsStore& prefs = a.prefs();
    _loading->setActive(false);
    ownName = utf8::firstCharacters(ownName, kNameLimit);
    const bool jump = prefs.getString(key::jumptoentry) != "false";
    const std::string ownScore = std::to_string(prefs.getInt(key::Score));
    const std::string ownTime = leaderboardTimeText(prefs.getFloat(key::Zeit));

    rows = 0;
    firstNameRow = -1;
    ownRow = -1;
    scrollTarget.reset();
    std::size_t shortLines = 0;
    for (std::string_view line : leaderboard::split(answer, '\n')) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const auto fields = leaderboard::split(line, '\t');
        if (fields[0].empty())
            continue;
        if (fields.size() < kFieldsPerLine) {
            // The service always sends four fields; a broken line is left out, the rest still shows.
            ++shortLines;
            continue;
        }
        Object* entry = _EntryGO->clone();
        entry->setActive(true);
        // Rows stack downwards from where the template sits in the content.
        entry->y = _EntryGO->y + static_cast<float>(rows) * rowHeight;
        setLabel(*entry, "txName", fields[0], a.log());
        if (Object* affiliation = entry->require("txAffiliation", a.log())) {
            affiliation->setActive(!fields[3].empty());
            if (affiliation->text)
                affiliation->text->text = std::string(fields[3]);
        }
        setLabel(*entry, "txScore", std::string(fields[1]) + " Questions in " + std::string(fields[2]),
                 a.log());
        entry->scale = 1.f;

        if (leaderboard::entryPlayerName(fields[0]) == ownName) {
            if (firstNameRow == -1)
                firstNameRow = rows;
            if (fields[1] == ownScore && fields[2] == ownTime) {
                ownRow = rows;
                if (jump) {
                    if (entry->image)
                        entry->image->color = Color{1.f, 1.f, 1.f, 0.35f};
                    Object* share = _EntryShareButton->clone();
                    share->setActive(true);
                    share->scale = 1.f;
                    ++rows;
                    share->y = _EntryShareButton->y + static_cast<float>(rows) * rowHeight;
                }
            }
        }
        ++rows;
    }
    if (shortLines > 0)
        a.log().warn("leaderboard: {} line(s) of the list had fewer than four fields and were left out",
                     shortLines);
    if (Object* content = _EntryGO->parent())
        content->rect.h = static_cast<float>(rows) * rowHeight;

    if (!jump)
        return;
    const std::int32_t target = ownRow >= 0 ? ownRow : firstNameRow;
    // The view shows four rows, so positions run over rows - 4 steps. With exactly four rows
    // everything fits and there is nothing to scroll: stay at the top.
    float y = 0.f;
    if (rows != kRowsInView)
        y = (1.f / static_cast<float>(rows - kRowsInView)) * static_cast<float>(target);
    scrollTarget = 1.f - y;
    if (Object* view = _Highscore->require("Scroll View", a.log()))
        scrollTo(a.tweens(), *view, *scrollTarget, kScrollSeconds);
}

void Leaderboard::OnbtnShare() {
    App& a = app();
    const std::string score = a.prefs().getString(key::lastScore);
    if (score.empty())
        return; // no post of this device has been answered yet: nothing to show on the card
    Object* card = _Highscore->require("_ShareScreen", a.log());
    if (!card)
        return;
    if (Object* label = card->require("imgEntry/txScore", a.log()); label && label->text)
        label->text->text = score + " Questions in " + a.prefs().getString(key::lastTime) + " min";
    sharing::startScreenshotShare(*this, *card);
}

void Leaderboard::OnGotoLink() {
    app().share().openUrl(ads::linkUrl(app(), _werbeid));
}

} // namespace lumbrik
