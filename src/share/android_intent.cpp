#include "share/android_intent.h"

#include "app/app.h"
#include "platform/share.h"
#include "share/share_texts.h"

namespace lumbrik::sharing {

IntentBridge::Intent IntentBridge::newObject(std::string_view className) {
    record("new " + std::string(className));
    return {std::string(className), {}, {}, {}};
}

void IntentBridge::setAction(Intent& intent, std::string_view action) {
    record("setAction(" + std::string(action) + ")");
    intent.action = action;
}

void IntentBridge::setType(Intent& intent, std::string_view type) {
    record("setType(" + std::string(type) + ")");
    intent.type = type;
}

void IntentBridge::putExtra(Intent& intent, std::string_view name, std::string_view value) {
    record("putExtra(" + std::string(name) + ", " + std::string(value) + ")");
    intent.extras.emplace_back(name, value);
}

IntentBridge::Activity IntentBridge::currentActivity() {
    record("currentActivity");
    return {};
}

IntentBridge::Chooser IntentBridge::createChooser(const Intent& target, std::string_view title) {
    record("createChooser(" + target.className + ", " + std::string(title) + ")");
    return {target, std::string(title)};
}

void IntentBridge::startActivity(Activity&, const Chooser& chooser) {
    record("startActivity(" + chooser.title + ")");
    const Intent& intent = chooser.target;
    if (intent.className != kIntentClass || intent.action != ACTION_SEND || intent.type != "text/plain")
        return;
    // The last EXTRA_TEXT wins, as with a real intent's extras.
    const std::string* text = nullptr;
    for (const auto& [name, value] : intent.extras) {
        if (name == EXTRA_TEXT)
            text = &value;
    }
    if (text)
        m_share.shareText(*text);
}

void sendTextIntent(IntentBridge& bridge, const std::string& text) {
    IntentBridge::Intent intent = bridge.newObject(kIntentClass);
    bridge.setAction(intent, ACTION_SEND);
    bridge.setType(intent, "text/plain");
    bridge.putExtra(intent, EXTRA_SUBJECT, "Share App");
    bridge.putExtra(intent, EXTRA_TEXT, text);
    IntentBridge::Activity activity = bridge.currentActivity();
    const IntentBridge::Chooser chooser = bridge.createChooser(intent, "Share Via");
    bridge.startActivity(activity, chooser);
}

void shareViaIntent(App& app, const std::string& text) {
    IntentBridge bridge(app.share());
    sendTextIntent(bridge, text);
    app.showNotice(kClipboardNotice);
}

} // namespace lumbrik::sharing
