#include "online/Leaderboard.h"

#include "app/app.h"
#include "app/palette.h"
#include "online/score_outbox.h"
#include "online/time_text.h"
#include "platform/object_tweens.h"
#include "protocol/leaderboard_protocol.h"
#include "protocol/md5.h"
#include "protocol/utf8.h"
#include "share/screenshot_share.h"
#include "shell/scene_map.h"

#include <spdlog/spdlog.h>
#include <vector>

namespace lumbrik {

std::string Leaderboard::Md5Sum(std::string_view text) {
    return md5Hex(text);
}

void Leaderboard::AddScore(App& app, std::string name, int score, std::string time, std::string affiliation) {
    ScoreOutbox::of(app).add({std::move(name), score, std::move(time), std::move(affiliation), {}});
}

namespace {

constexpr std::size_t kNameLimit = 15;
constexpr std::size_t kFieldsPerLine = 4;
constexpr double kScrollSeconds = 0.5;
constexpr std::int32_t kRowsInView = 4;
// The outbox's posts go before the list so that it shows them; past this the list is fetched
// all the same (the post goes on in the background).
constexpr double kOutboxWaitSeconds = 10.0;
constexpr const char* kUnreachable = "Can't reach the leaderboard";
constexpr const char* kNoScores = "No scores yet \u2013 be the first";

std::string pendingText(std::size_t count) {
    if (count == 1)
        return "Your score is saved on this device and will be sent as soon as the leaderboard answers.";
    return "Your " + std::to_string(count) +
           " scores are saved on this device and will be sent as soon as the leaderboard answers.";
}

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
    b.field("_status", _status);
    b.field("btnRetry", btnRetry);
    b.field("_pending", _pending);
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
    b.handler("OnbtnRetry", [this] { OnbtnRetry(); });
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
    m_scores = startRoutine(GetScores());
}

Routine Leaderboard::GetScores() {
    co_await wait(0.5);
    App& a = app();
    ScoreOutbox& outbox = ScoreOutbox::of(a);
    outbox.send();
    const double giveUp = a.clock().realTime() + kOutboxWaitSeconds;
    co_await until([&a, &outbox, giveUp] { return !outbox.sending() || a.clock().realTime() >= giveUp; });
    std::string name = a.prefs().getString(key::Name);
    auto request = a.http().get(leaderboard::scoreListUrl(a.settings().hosts.leaderboard),
                                leaderboard::kScoreListMaxBytes);
    const HttpResponse& response = co_await *request;
    _loading->setActive(false);
    const std::size_t unsent = outbox.pending();
    _pending->setActive(unsent > 0);
    if (unsent > 0 && _pending->text)
        _pending->text->text = pendingText(unsent);
    if (!response.ok()) {
        a.log().error("leaderboard: fetching the list failed: {}", response.error);
        showStatus(kUnreachable, true);
        co_return;
    }
    const std::string_view page = leaderboard::firstPage(response.body);
    if (page.size() < response.body.size())
        a.log().warn("leaderboard: the list has more than {} entries; only the first {} are shown",
                     leaderboard::kPageEntries, leaderboard::kPageEntries);
    BuildList(page, std::move(name));
    if (m_built.empty())
        showStatus(kNoScores, unsent > 0);
    else
        btnRetry->setActive(unsent > 0);
}

void Leaderboard::showStatus(std::string_view message, bool retry) {
    _status->setActive(true);
    if (_status->text)
        _status->text->text = std::string(message);
    btnRetry->setActive(retry);
}

void Leaderboard::clearList() {
    for (Object* row : m_built)
        row->destroy();
    m_built.clear();
}

void Leaderboard::OnbtnRetry() {
    app().routines().stop(m_scores);
    clearList();
    _status->setActive(false);
    _pending->setActive(false);
    btnRetry->setActive(false);
    _loading->setActive(true);
    m_scores = startRoutine(GetScores());
}

void Leaderboard::BuildList(std::string_view answer, std::string ownName) {
    App& a = app();
    PrefsStore& prefs = a.prefs();
    _loading->setActive(false);
    clearList();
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
        m_built.push_back(entry);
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
                        entry->image->color = app().paletteColor(palette::rowHighlight);
                    Object* share = _EntryShareButton->clone();
                    m_built.push_back(share);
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
