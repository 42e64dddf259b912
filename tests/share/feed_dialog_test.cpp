#include "share/feed_dialog.h"

#include "share/share_texts.h"

#include <gtest/gtest.h>

namespace lumbrik::sharing {
namespace {

Settings feedSettings() {
    Settings s;
    s.feed.endpoint = "https://social.example/dialog/feed";
    s.feed.appId = "4711";
    s.feed.link = "https://example.org/quiz";
    s.feed.picture = "https://example.org/quiz/icon.png";
    s.feed.redirect = "https://social.example/";
    return s;
}

TEST(FeedDialogTest, ResultPostAddressCarriesEveryParameterInOrder) {
    const Settings s = feedSettings();
    EXPECT_EQ(feedDialogAddress(s.feed, resultFeedPost(s, scoreDescription(7))),
              "https://social.example/dialog/feed?app_id=4711&link=https://example.org/quiz"
              "&picture=https://example.org/quiz/icon.png&name=MY%20HISHCORE"
              "&caption=CLICK%20TO%20DOWNLOAD%20AWESOME%20QUIZ%20GAME!"
              "&description=I%20just%20scored%207%20in%20Tolvex%20Android%20Game.%20CAN%20YOU%20BEAT%20ME?"
              "&redirect_uri=https://social.example/");
}

TEST(FeedDialogTest, LevelPostAndAnEndpointWithAQuery) {
    Settings s = feedSettings();
    s.feed.endpoint = "https://dialog.example.org/feed?display=page";
    const std::string address = feedDialogAddress(s.feed, resultFeedPost(s, levelDescription(2, 3)));
    EXPECT_TRUE(address.starts_with("https://dialog.example.org/feed?display=page&app_id=4711&link="))
        << address;
    EXPECT_NE(address.find("&description=I%20scored%202%20stars%20in%20Tolvex%20level%203&redirect_uri="),
              std::string::npos)
        << address;
}

TEST(FeedDialogTest, TextsAreEscapedOnlyWhereTheyWouldBreakTheQuery) {
    const std::pair<std::string, std::string> cases[] = {
        {"CLICK TO DOWNLOAD AWESOME QUIZ GAME!", "CLICK%20TO%20DOWNLOAD%20AWESOME%20QUIZ%20GAME!"},
        {"Tom & Jerry", "Tom%20%26%20Jerry"},
        {"#1 in class", "%231%20in%20class"},
        {"1+1=2", "1%2B1%3D2"},
        {"100% sure", "100%25%20sure"},
        {"line\nbreak\ttab\x7f", "line%0Abreak%09tab%7F"},
        {"Br\xc3\xbc"
         "cke",
         "Br%C3%BCcke"},
        {"Brivane\u2019s", "Brivane%E2%80%99s"},
        {"a.b,c:d/e?f'g(h)*~-_@;$!", "a.b,c:d/e?f'g(h)*~-_@;$!"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(feedTextEscape(text), escaped);
    }
}

} // namespace
} // namespace lumbrik::sharing
