#pragma once
// The question a solo quiz asks when the back key is pressed: "Leave this game?". Yes leaves
// through the quiz's own `cancelquiz`; No (or the back key again) closes it and the game goes on
// where it stood. While it asks, game time stands still (the question's timer, the level clock,
// the pause after an answer), and it is started again when the prompt closes or its scene goes.
// Once the game is over and its result shows there is nothing left to lose: the back key then
// leaves at once, as the result's "Back to the menu" does, without asking.

#include "platform/binder.h"

#include <functional>

namespace lumbrik {

class App;
class Object;

class LeavePrompt {
  public:
    LeavePrompt() = default;
    LeavePrompt(const LeavePrompt&) = delete;
    LeavePrompt& operator=(const LeavePrompt&) = delete;
    ~LeavePrompt();

    // Binds the scene's dialog ("leavedialog") and the No button's handler "resumequiz"; `leave`
    // is the quiz's way out (its `cancelquiz`).
    void bind(Binder& b, App& app, std::function<void()> leave);
    // Call first in the quiz's update: opens or closes the prompt on a press of the back key, or,
    // with `gameOver`, leaves. True while it asks (or has left); the quiz then does nothing else
    // this frame.
    bool update(bool gameOver);
    bool asking() const { return m_asking; }
    void open();
    void close();

  private:
    App* m_app = nullptr;
    Object* m_dialog = nullptr;
    std::function<void()> m_leave;
    bool m_asking = false;
};

} // namespace lumbrik
