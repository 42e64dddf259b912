#include "solo/leave_prompt.h"

#include "app/app.h"

namespace lumbrik {

LeavePrompt::~LeavePrompt() {
    // The scene may go while the prompt asks (Yes, or the app sent to the background): the
    // next screen must not start with time stopped.
    if (m_asking && m_app)
        m_app->clock().setTimeScale(1);
}

void LeavePrompt::bind(Binder& b, App& app, std::function<void()> leave) {
    m_app = &app;
    m_leave = std::move(leave);
    b.field("leavedialog", m_dialog);
    b.handler("resumequiz", [this] { close(); });
}

bool LeavePrompt::update(bool gameOver) {
    if (m_app && m_app->device().backKeyPressed()) {
        if (gameOver && !m_asking && m_leave) {
            m_leave();
            return true;
        }
        if (m_asking)
            close();
        else
            open();
    }
    return m_asking;
}

void LeavePrompt::open() {
    if (m_asking || !m_app || !m_dialog)
        return;
    m_asking = true;
    m_dialog->setActive(true);
    m_app->clock().setTimeScale(0);
}

void LeavePrompt::close() {
    if (!m_asking)
        return;
    m_asking = false;
    if (m_dialog)
        m_dialog->setActive(false);
    m_app->clock().setTimeScale(1);
}

} // namespace lumbrik
