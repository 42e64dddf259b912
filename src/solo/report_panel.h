#pragma once
// The "Report" button of a solo quiz's reveal and the choice it opens: what is wrong with the
// question (wrong answer, unclear, typo, offensive) or Cancel. A choice posts the report with the
// question's stable id (online/question_report.h) and the panel says what became of it: sent,
// offline, refused. The post never holds up the frame; the panel shows "Sending…" until the
// answer is in, and Close (or the back key) leaves at any time. In a solo quiz game time stands
// still while the panel is open, as it does under the leave prompt, so the short reveal waits for
// the player. A duel cannot wait for one player: there the panel lies over the game, the duel's
// clock runs on, and the duel withdraws button and panel when its next question begins.

#include "platform/binder.h"

#include <memory>
#include <string>

namespace lumbrik {

class App;
class HttpRequest;
class Object;

class ReportPanel {
  public:
    // How long the outcome stays on the panel before it closes by itself (real seconds).
    static constexpr double kNoticeSeconds = 1.6;
    static constexpr const char* kSending = "Sending…";
    static constexpr const char* kReported = "Reported";

    ReportPanel() = default;
    ReportPanel(const ReportPanel&) = delete;
    ReportPanel& operator=(const ReportPanel&) = delete;
    ~ReportPanel();

    // Binds the scene's button ("reportbutton"), panel ("reportpanel") and, where the button
    // takes its place on the reveal, the Skip button ("skipbutton", optional), and the handlers
    // "openreport", "closereport" and "reportquestion" (its argument is the reason posted).
    // `stopsTime`: whether game time stands still while the panel is open.
    void bind(Binder& b, App& app, bool stopsTime = true);
    // Shows the button for the question just revealed (a skip has nothing left to skip then).
    void offer(const std::string& questionId);
    // Closes the panel and hides the button: the question is no longer on screen.
    void withdraw();
    // Call first in the quiz's update: the back key closes the panel, the panel follows its post
    // and closes a while after its outcome. True while it is open; the quiz then does nothing else.
    bool update();
    bool isOpen() const { return m_open; }
    void open();
    void close();
    void choose(const std::string& reason);

  private:
    void showOutcome(std::string_view text, bool reported);
    void showChoices(bool shown);

    App* m_app = nullptr;
    Object* m_button = nullptr;
    Object* m_panel = nullptr;
    Object* m_skip = nullptr;
    std::string m_questionId;
    std::shared_ptr<const HttpRequest> m_post;
    double m_closeAt = -1; // real time of the automatic close; negative: none due
    bool m_open = false;
    bool m_stopsTime = true;
};

} // namespace lumbrik
