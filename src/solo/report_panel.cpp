#include "solo/report_panel.h"

#include "app/app.h"
#include "online/question_report.h"
#include "platform/http.h"

namespace lumbrik {

namespace {

constexpr const char* kChoices = "Box/Choices";
constexpr const char* kNotice = "Box/Notice";
constexpr const char* kClose = "Box/Cancel";

void setText(Object* o, std::string_view text) {
    if (o && o->text)
        o->text->text = std::string(text);
}

} // namespace

ReportPanel::~ReportPanel() {
    // The scene may go while the panel is open (the app sent to the background): the next screen
    // must not start with time stopped.
    if (m_open && m_stopsTime && m_app)
        m_app->clock().setTimeScale(1);
}

void ReportPanel::bind(Binder& b, App& app, bool stopsTime) {
    m_app = &app;
    m_stopsTime = stopsTime;
    b.field("reportbutton", m_button);
    b.field("reportpanel", m_panel);
    b.field("skipbutton", m_skip, Binder::Need::Optional);
    b.handler("openreport", [this] { open(); });
    b.handler("closereport", [this] { close(); });
    b.handler("reportquestion", [this](const std::string& reason) { choose(reason); });
}

void ReportPanel::offer(const std::string& questionId) {
    m_questionId = questionId;
    if (m_skip)
        m_skip->setActive(false);
    if (!m_button)
        return;
    m_button->setActive(true);
    if (m_button->button)
        m_button->button->interactable = true;
}

void ReportPanel::withdraw() {
    close();
    if (m_button)
        m_button->setActive(false);
}

bool ReportPanel::update() {
    if (!m_open || !m_app)
        return false;
    if (m_app->device().backKeyPressed()) {
        close();
        return true; // this press is spent: it must not open the leave prompt as well
    }
    if (m_post && m_post->ready()) {
        const report::Outcome outcome = report::arrived(*m_post);
        m_post.reset();
        showOutcome(report::notice(outcome), outcome == report::Outcome::Sent);
    }
    if (m_closeAt >= 0 && m_app->clock().realTime() >= m_closeAt)
        close();
    return true;
}

void ReportPanel::open() {
    if (m_open || !m_app || !m_panel)
        return;
    m_open = true;
    m_closeAt = -1;
    showChoices(true);
    m_panel->setActive(true);
    if (m_stopsTime)
        m_app->clock().setTimeScale(0);
}

void ReportPanel::close() {
    if (!m_open)
        return;
    m_open = false;
    m_closeAt = -1;
    // A post still under way runs to its end on its own; its outcome is only logged now.
    m_post.reset();
    if (m_panel)
        m_panel->setActive(false);
    if (m_stopsTime)
        m_app->clock().setTimeScale(1);
}

void ReportPanel::choose(const std::string& reason) {
    // One choice per opening: a second tap while the first is sent does nothing.
    if (!m_open || m_post || m_closeAt >= 0)
        return;
    std::shared_ptr<const HttpRequest> post;
    const report::Outcome outcome = report::send(*m_app, m_questionId, reason, post);
    showChoices(false);
    if (outcome == report::Outcome::Sent && post && !post->ready()) {
        m_post = std::move(post);
        setText(m_panel->find(kNotice), kSending);
        return;
    }
    const report::Outcome final = outcome == report::Outcome::Sent && post ? report::arrived(*post) : outcome;
    showOutcome(report::notice(final), final == report::Outcome::Sent);
}

void ReportPanel::showOutcome(std::string_view text, bool reported) {
    setText(m_panel->find(kNotice), text);
    m_closeAt = m_app->clock().realTime() + kNoticeSeconds;
    if (reported && m_button) {
        // The question has been reported once; the button says so and takes no second report.
        setText(m_button, kReported);
        if (m_button->button)
            m_button->button->interactable = false;
        if (m_button->text)
            m_button->text->color = m_app->color("textDim").value_or(m_button->text->color);
    }
}

void ReportPanel::showChoices(bool shown) {
    if (Object* choices = m_panel->find(kChoices))
        choices->setActive(shown);
    if (Object* notice = m_panel->find(kNotice)) {
        notice->setActive(!shown);
        setText(notice, "");
    }
    setText(m_panel->find(kClose), shown ? "Cancel" : "Close");
}

} // namespace lumbrik
