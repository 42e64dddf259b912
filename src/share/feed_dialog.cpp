#include "share/feed_dialog.h"

#include "app/app.h"
#include "share/share_texts.h"

namespace lumbrik::sharing {

FeedPost resultFeedPost(const Settings& settings, std::string description) {
    return {settings.feed.appId, settings.feed.link, settings.feed.picture,
            kFeedName,           kFeedCaption,       std::move(description)};
}

std::string feedTextEscape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool escaped =
            c == '&' || c == '#' || c == '+' || c == '%' || c == '=' || c == ' ' || c < 0x20 || c >= 0x7f;
        if (!escaped) {
            out += ch;
            continue;
        }
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0x0f];
    }
    return out;
}

std::string feedDialogAddress(const Settings::Feed& feed, const FeedPost& post) {
    std::string url = feed.endpoint;
    url += url.find('?') == std::string::npos ? "?" : "&";
    url += "app_id=" + post.appId;
    url += "&link=" + post.link;
    url += "&picture=" + post.picture;
    url += "&name=" + feedTextEscape(post.name);
    url += "&caption=" + feedTextEscape(post.caption);
    url += "&description=" + feedTextEscape(post.description);
    url += "&redirect_uri=" + feed.redirect;
    return url;
}

void openFeedDialog(App& app, const FeedPost& post) {
    app.share().openUrl(feedDialogAddress(app.settings().feed, post));
}

} // namespace lumbrik::sharing
