#pragma once
// The feed dialog post: its address, built from the feed settings and the post's texts, and opening
// it in the browser. The endpoint setting is the full dialog address without a query
// ("https://social.example/dialog/feed"); the query follows it as app_id, link, picture, name,
// caption, description and redirect_uri. The link and picture addresses go in as they are; the
// three texts are escaped by feedTextEscape, so a text can never end or split its query value.

#include "protocol/settings.h"

#include <string>
#include <string_view>

namespace lumbrik {
class App;
}

namespace lumbrik::sharing {

struct FeedPost {
    std::string appId;
    std::string link;
    std::string picture;
    std::string name;
    std::string caption;
    std::string description;
};

// The post of the three result screens: app id, link and picture from the settings, the fixed
// title and caption, and the given description.
FeedPost resultFeedPost(const Settings& settings, std::string description);

// Percent-encodes what would end or split a query value: "&", "#", "+", "%", "=", control
// characters and every byte of a non-ASCII character (%XX, upper-case hex); a blank becomes "%20".
// Everything else stays as it is ("CLICK TO DOWNLOAD!" gives "CLICK%20TO%20DOWNLOAD!").
std::string feedTextEscape(std::string_view text);

// endpoint + "?app_id=" ... + "&redirect_uri=" + redirect. An endpoint that already carries a query
// gets the parameters appended with "&".
std::string feedDialogAddress(const Settings::Feed& feed, const FeedPost& post);

// Opens the post's dialog in the browser.
void openFeedDialog(App& app, const FeedPost& post);

} // namespace lumbrik::sharing
