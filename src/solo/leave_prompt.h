#pragma once
// The question a solo quiz asks when the back key is pressed: "Leave this game?". Yes leaves
// through the quiz's own `cancelquiz`; No (or the back key again) closes it and the game goes on
// where it stood. While it asks, game time stands still (the question's timer, the level clock,
// the pause after an answer), and it is started again when the prompt closes or its scene goes.

#include "platform/binder.h"

namespace lumbrik {

class App;
class Object;

class LeavePrompt {
  public:
    LeavePrompt() = default;
    LeavePrompt(const LeavePrompt&) = delete;
    LeavePrompt& operator=(const LeavePrompt&) = delete;
    ~LeavePrompt();

    // Binds the scene's dialog ("leavedialog") and the No button's handler "resumequiz".
    void bind(Binder& b, App& app);
    // Call first in the quiz's update: opens or closes the prompt on a press of the back key.
    // True while it asks; the quiz then does nothing else this frame.
    bool update();
    bool asking() const { return m_asking; }
    void open();
    void close();

  private:
    App* m_app = nullptr;
    Object* m_dialog = nullptr;
    bool m_asking = false;
};

} // namespace lumbrik
