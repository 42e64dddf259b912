#include "share/android_intent.h"

#include "app/app.h"
#include "platform/share.h"
#include "share/share_texts.h"
#include "support/test_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

namespace lumbrik::sharing {
namespace {

using ::testing::ElementsAre;

class IntentTest : public ::testing::Test {
  protected:
    spdlog::logger log{"share", std::make_shared<spdlog::sinks::null_sink_st>()};
    ShareService share{log, true};
    IntentBridge bridge{share};
};

TEST_F(IntentTest, TextShareMakesTheShareSheetCallsAndSharesTheText) {
    Settings settings;
    settings.store.appLink = "https://store.example.org/app";
    sendTextIntent(bridge, appShareText(settings));

    const std::string text =
        "I am playing an absolutely amazing game Tolvex. Download your's now @ https://store.example.org/app";
    EXPECT_THAT(bridge.calls(),
                ElementsAre("new android.content.Intent", "setAction(android.intent.action.SEND)",
                            "setType(text/plain)", "putExtra(android.intent.extra.SUBJECT, Share App)",
                            "putExtra(android.intent.extra.TEXT, " + text + ")", "currentActivity",
                            "createChooser(android.content.Intent, Share Via)", "startActivity(Share Via)"));
    EXPECT_EQ(share.lastShared(), text);
}

TEST_F(IntentTest, OnlyATextSendReachesTheShareService) {
    struct Case {
        const char* name;
        const char* action;
        const char* type;
        const char* extra;
    };
    const Case cases[] = {
        {"another action", "android.intent.action.VIEW", "text/plain", EXTRA_TEXT},
        {"another type", ACTION_SEND, "image/png", EXTRA_TEXT},
        {"no text extra", ACTION_SEND, "text/plain", EXTRA_SUBJECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto intent = bridge.newObject(kIntentClass);
        bridge.setAction(intent, c.action);
        bridge.setType(intent, c.type);
        bridge.putExtra(intent, c.extra, "not shared");
        auto activity = bridge.currentActivity();
        bridge.startActivity(activity, bridge.createChooser(intent, "Share Via"));
        EXPECT_EQ(share.lastShared(), "");
    }
}

TEST(ShareTextsTest, RecommendationKeepsItsTypographicApostrophe) {
    Settings settings;
    settings.store.gameWeb = "https://example.org/lumbrik-quiz";
    EXPECT_EQ(recommendationText(settings), "Have you heard about Brivane\xe2\x80\x99s Lumbrik Quiz? Check "
                                            "it out: https://example.org/lumbrik-quiz");
    EXPECT_EQ(shareCardLabel("12", "01:23:29"), "12 Questions in 01:23:29 min");
}

TEST(StartMenuShareTest, BothSharesHandTheirTextOnAndTellThePlayer) {
    testing::TestApp app("start-share");
    app.load("start");
    Controller* menu = nullptr;
    for (Controller* c : app->scene()->controllers()) {
        if (c->typeName() == "startscenemanager")
            menu = c;
    }
    ASSERT_NE(menu, nullptr);
    const std::pair<const char*, std::string> cases[] = {
        {"share", appShareText(app->settings())},
        {"OnbtnOMShare", recommendationText(app->settings())},
    };
    for (const auto& [handler, text] : cases) {
        SCOPED_TRACE(handler);
        app.step(3.0); // the previous notice has gone
        ASSERT_EQ(app->notice(), nullptr);
        ASSERT_TRUE(menu->callHandler(handler));
        EXPECT_EQ(app->share().lastShared(), text);
        ASSERT_NE(app->notice(), nullptr);
        EXPECT_EQ(app->notice()->text->text, kClipboardNotice);
    }
}

} // namespace
} // namespace lumbrik::sharing
