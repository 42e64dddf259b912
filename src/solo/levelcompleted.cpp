#include "solo/levelcompleted.h"

#include "app/app.h"
#include "share/feed_dialog.h"
#include "share/share_texts.h"
#include "shell/scene_map.h"

namespace lumbrik {

void levelcompleted::bind(Binder& b) {
    b.field("levelname", levelname);
    b.field("score", score);
    b.field("onestar", onestar);
    b.field("twostars", twostars);
    b.field("threestars", threestars);
    b.field("Name", Name);
    b.field("Caption", Caption);
    if (!b.loading()) {
        b.field("completedlevel", completedlevel);
        b.field("starscollected", starscollected);
        b.field("Description", Description);
    }
    b.handler("next", [this] { next(); });
    b.handler("sharescoreonfb", [this] { sharescoreonfb(); });
}

void levelcompleted::awake() {
    AppID = app().settings().feed.appId;
    Link = app().settings().feed.link;
    Picture = app().settings().feed.picture;
}

void levelcompleted::start() {
    app().audio().play(sound::levelup);
    PrefsStore& prefs = app().prefs();
    completedlevel = prefs.getInt(key::RecentLevel, 0);
    levelname->text = "Level " + std::to_string(completedlevel) + " ";
    if (completedlevel >= 1) {
        const int points = prefs.getInt("level" + std::to_string(completedlevel) + "score", 0);
        score->text = "Score : " + std::to_string(points) + " ";
        setstars(completedlevel);
    }
}

void levelcompleted::setstars(std::int32_t levelindex) {
    starscollected = app().prefs().getInt("level" + std::to_string(levelindex) + "stars", 0);
    if (starscollected == 1)
        onestar->setActive(true);
    else if (starscollected == 2)
        twostars->setActive(true);
    else if (starscollected == 3)
        threestars->setActive(true);
}

void levelcompleted::next() {
    app().scenes().load(scene::levels);
}

void levelcompleted::sharescoreonfb() {
    Description = sharing::levelDescription(starscollected, completedlevel);
    sharing::openFeedDialog(app(), sharing::FeedPost{AppID, Link, Picture, Name, Caption, Description});
}

} // namespace lumbrik
