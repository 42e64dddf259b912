#include "shell/startscenemanager.h"

#include "app/app.h"
#include "protocol/files.h"
#include "questions/question_source.h"
#include "share/android_intent.h"
#include "share/share_texts.h"
#include "shell/scene_map.h"
#include "shell/transitions.h"

#include <spdlog/spdlog.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace lumbrik {

namespace {
constexpr double kNetworkCheckSeconds = 3.0;
constexpr int kMenuFrameRate = 30;
constexpr const char* kQuestionArchivePath =
    "/fileadmin/Editors_English/18_vedaraviriv/VedaravIrivQuestions.zip";

// A Content-Length value as a 32-bit count of bytes; nullopt when it is anything but digits
// (surrounding blanks aside) or does not fit.
std::optional<std::int32_t> parseLength(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.front() == '-' || ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}
} // namespace

void startscenemanager::bind(Binder& b) {
    b.field("GamePanel", GamePanel);
    b.field("HighscoreButton", HighscoreButton);
    b.field("MultiplayerButton", MultiplayerButton);
    b.field("appstart", appstart);
    b.handler("changescene", [this](const std::string& to) { changescene(to); });
    b.handler("mcqgeneral", [this] { mcqgeneral(); });
    b.handler("OnbtnHighscore", [this] { OnbtnHighscore(); });
    b.handler("share", [this] { share(); });
    b.handler("OnbtnImprint", [this] { OnbtnImprint(); });
    b.handler("OnbtnSubmitQuestion", [this] { OnbtnSubmitQuestion(); });
    b.handler("OnbtnLogo", [this] { OnbtnLogo(); });
    b.handler("OnbtnMenuOverlay", [this] { OnbtnMenuOverlay(); });
    b.handler("OnbtnOMClose", [this] { OnbtnOMClose(); });
    b.handler("OnbtnOMHowToPlay", [this] { OnbtnOMHowToPlay(); });
    b.handler("OnbtnOMHowToPlayClose", [this] { OnbtnOMHowToPlayClose(); });
    b.handler("OnbtnOMFeedback", [this] { OnbtnOMFeedback(); });
    b.handler("OnbtnOMFeedbackClose", [this] { OnbtnOMFeedbackClose(); });
    b.handler("OnbtnOMSubmit", [this] { OnbtnOMSubmit(); });
    b.handler("OnbtnOMSubmitClose", [this] { OnbtnOMSubmitClose(); });
    b.handler("OnbtnOMShare", [this] { OnbtnOMShare(); });
    b.handler("OnbtnOMRate", [this] { OnbtnOMRate(); });
    b.handler("OnbtnOMImprint", [this] { OnbtnOMImprint(); });
    b.handler("OnbtnOMImprintClose", [this] { OnbtnOMImprintClose(); });
    b.handler("OnbtnOMPolicy", [this] { OnbtnOMPolicy(); });
    b.handler("OnbtnOMPolicyClose", [this] { OnbtnOMPolicyClose(); });
}

void startscenemanager::start() {
    app().audio().playMusic(sound::menu);
    App& a = app();
    a.device().setNeverSleep(true);
    a.device().setTargetFrameRate(kMenuFrameRate);
    if (Object* version = GamePanel->require("Version", a.log()); version && version->text)
        version->text->text = a.device().version();
    m_menuOverlay = GamePanel->require("MenuOverlay", a.log());
    m_rateDialog = GamePanel->require("RateDialog", a.log());
    m_resetDialog = GamePanel->require("ResetDialog", a.log());
    if (Object* notice = GamePanel->require("SettingsNotice", a.log()); notice && notice->text) {
        notice->text->text = a.settingsNotice();
        notice->setActive(!a.settingsNotice().empty());
    }

    CheckForNetwork();
    a.tweens().repeatingCall(kNetworkCheckSeconds, kNetworkCheckSeconds, [this] { CheckForNetwork(); });
    startRoutine(GetFragen());
    if (appstart)
        a.prefs().setString(key::jumptoentry, "false");
}

void startscenemanager::update(double) {
    Device& device = app().device();
    if (!device.backKeyPressed())
        return;
    if (m_resetDialog && m_resetDialog->activeSelf())
        m_resetDialog->setActive(false);
    else if (m_rateDialog && m_rateDialog->activeSelf())
        m_rateDialog->setActive(false);
    else if (m_menuOverlay && m_menuOverlay->y < transition::kOverlayClosed)
        OnbtnOMClose();
    else
        return;
    // This press is spent: the quit dialog, later in the scene, must not open over the menu.
    device.consumePress("Escape");
}

void startscenemanager::CheckForNetwork() {
    const bool online = app().device().internetReachable();
    HighscoreButton->setActive(online);
    MultiplayerButton->setActive(online);
}

Routine startscenemanager::GetFragen() {
    // The copy's size is its only version mark: download when the served archive's size differs.
    App& a = app();
    std::string url = a.settings().hosts.content;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    url += kQuestionArchivePath;
    const std::filesystem::path copy = questionArchivePath(a);

    auto head = a.http().head(url);
    const HttpResponse& headAnswer = co_await *head;
    if (!headAnswer.ok()) {
        a.log().info("question archive check: HEAD failed: {}", headAnswer.error);
        co_return;
    }
    const std::optional<std::string> lengthText = headAnswer.header("Content-Length");
    const std::optional<std::int32_t> announced = lengthText ? parseLength(*lengthText) : std::int32_t{0};
    if (!announced) {
        a.log().warn("question archive check: Content-Length '{}' is not a whole number; stopped",
                     lengthText->substr(0, 40));
        co_return;
    }
    const std::uintmax_t localSize = files::size(copy).value_or(0);
    if (localSize == static_cast<std::uintmax_t>(*announced))
        co_return;
    // Nothing larger than the reader takes is downloaded or stored.
    if (static_cast<std::size_t>(*announced) > kQuestionArchiveMaxBytes) {
        a.log().warn("question archive check: {} bytes announced, more than the {} allowed; the copy stays",
                     *announced, kQuestionArchiveMaxBytes);
        co_return;
    }

    auto get = a.http().get(url, kQuestionArchiveMaxBytes);
    const HttpResponse& body = co_await *get;
    if (!body.ok()) {
        a.log().info("question archive download failed: {}; the copy stays", body.error);
        co_return;
    }
    // Only a complete archive replaces the copy: its size must be the one the HEAD announced (or,
    // without that header, the one the GET announced), and an empty body is never written.
    std::optional<std::int32_t> expected = lengthText ? announced : std::nullopt;
    if (!expected) {
        if (auto getLength = body.header("Content-Length"))
            expected = parseLength(*getLength);
    }
    if (body.body.empty() || (expected && body.body.size() != static_cast<std::size_t>(*expected))) {
        a.log().warn("question archive download has {} bytes, {} were announced; the copy stays",
                     body.body.size(), expected.value_or(0));
        co_return;
    }
    if (const Result<void> written = files::writeAtomic(copy, body.body); !written)
        a.log().error("question archive cannot be stored: {}", written.error());
    else
        a.log().info("question archive updated ({} bytes)", body.body.size());
}

void startscenemanager::changescene(const std::string& changeto) {
    Object* panel = app().scene()->find("ResponseUI/GamePanel");
    if (!panel) {
        app().log().error("start menu has no ResponseUI/GamePanel; loading '{}' without the slide", changeto);
        if (!app().scenes().load(changeto))
            app().log().error("scene '{}' is not in the build", changeto);
        return;
    }
    transition::slideOutAndLoad(app(), *panel, changeto.c_str());
}

void startscenemanager::mcqgeneral() {
    if (!app().scenes().load(scene::timerscene)) {
        app().log().error("scene '{}' is not in the build", scene::timerscene);
        return;
    }
    app().prefs().setString(key::Category, category::mcqGeneral);
    app().prefs().save();
}

void startscenemanager::OnbtnHighscore() {
    if (!app().device().internetReachable())
        return;
    app().prefs().setString(key::jumptoentry, "false");
    changescene(scene::highscores);
}

void startscenemanager::share() {
    sharing::shareViaIntent(app(), sharing::appShareText(app().settings()));
}

void startscenemanager::OnbtnImprint() {
    changescene(scene::imprint);
}

void startscenemanager::OnbtnSubmitQuestion() {
    changescene(scene::submitquestion);
}

void startscenemanager::OnbtnLogo() {
    app().share().openUrl(app().settings().hosts.web);
}

void startscenemanager::OnbtnMenuOverlay() {
    if (m_menuOverlay)
        transition::panelMoveY(app(), *m_menuOverlay, transition::kOverlayOpen);
}

void startscenemanager::OnbtnOMClose() {
    if (m_menuOverlay)
        transition::panelMoveY(app(), *m_menuOverlay, transition::kOverlayClosed);
}

void startscenemanager::openPage(const char* path) {
    std::string base = app().settings().hosts.web;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    app().share().openUrl(base + path);
}

void startscenemanager::movePanelX(const char* child, float to) {
    if (Object* panel = GamePanel->require(child, app().log()))
        transition::panelMoveX(app(), *panel, to);
}

void startscenemanager::OnbtnOMHowToPlay() {
    openPage("/lumbrik-quiz-howtoplay");
}
void startscenemanager::OnbtnOMHowToPlayClose() {
    movePanelX("HowToPlay", transition::kEntryStart);
}
void startscenemanager::OnbtnOMFeedback() {
    openPage("/lumbrik-quiz-feedback");
}
// There is no in-app feedback or submission panel; their close buttons close the overlay menu.
void startscenemanager::OnbtnOMFeedbackClose() {
    OnbtnOMClose();
}
void startscenemanager::OnbtnOMSubmit() {
    openPage("/lumbrik-quiz-question");
}
void startscenemanager::OnbtnOMSubmitClose() {
    OnbtnOMClose();
}
void startscenemanager::OnbtnOMShare() {
    app().share().shareText(sharing::recommendationText(app().settings()));
    app().showNotice(sharing::kClipboardNotice);
}
// The overlay's rate entry makes way for the rating dialog, which the scene shows with it.
void startscenemanager::OnbtnOMRate() {
    OnbtnOMClose();
}
void startscenemanager::OnbtnOMImprint() {
    openPage("/lumbrik-quiz-imprint");
}
void startscenemanager::OnbtnOMImprintClose() {
    movePanelX("Imprint", transition::kEntryStart);
}
void startscenemanager::OnbtnOMPolicy() {
    openPage("/lumbrik-quiz-privacy-policy");
}
void startscenemanager::OnbtnOMPolicyClose() {
    movePanelX("Policy", transition::kEntryStart);
}

} // namespace lumbrik
