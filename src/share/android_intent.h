#pragma once
// The Android share sheet as the game drives it: an "android.content.Intent" with the action
// ACTION_SEND, the type "text/plain" and the extras EXTRA_SUBJECT and EXTRA_TEXT, wrapped in a
// chooser titled "Share Via" and started on the current activity. IntentBridge models those calls
// and records them in order; on the desktop, starting a text/plain SEND hands its EXTRA_TEXT to the
// share service (the clipboard). Intents of any other kind are recorded and otherwise ignored.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumbrik {
class App;
class ShareService;
} // namespace lumbrik

namespace lumbrik::sharing {

// Values of the static fields of android.content.Intent that the game reads.
inline constexpr const char* kIntentClass = "android.content.Intent";
inline constexpr const char* ACTION_SEND = "android.intent.action.SEND";
inline constexpr const char* EXTRA_SUBJECT = "android.intent.extra.SUBJECT";
inline constexpr const char* EXTRA_TEXT = "android.intent.extra.TEXT";

class IntentBridge {
  public:
    struct Intent {
        std::string className;
        std::string action;
        std::string type;
        std::vector<std::pair<std::string, std::string>> extras;
    };
    struct Chooser {
        Intent target;
        std::string title;
    };
    struct Activity {};

    explicit IntentBridge(ShareService& share) : m_share(share) {}

    Intent newObject(std::string_view className);
    void setAction(Intent& intent, std::string_view action);
    void setType(Intent& intent, std::string_view type);
    void putExtra(Intent& intent, std::string_view name, std::string_view value);
    Activity currentActivity();
    Chooser createChooser(const Intent& target, std::string_view title);
    void startActivity(Activity& activity, const Chooser& chooser);

    // Every call so far, as "setType(text/plain)", oldest first.
    const std::vector<std::string>& calls() const { return m_calls; }

  private:
    void record(std::string call) { m_calls.push_back(std::move(call)); }

    ShareService& m_share;
    std::vector<std::string> m_calls;
};

// Hands `text` to the share sheet through `bridge`, with the subject "Share App".
void sendTextIntent(IntentBridge& bridge, const std::string& text);

// The share sheet for `text` on the App's share service, followed by the clipboard notice.
void shareViaIntent(App& app, const std::string& text);

} // namespace lumbrik::sharing
