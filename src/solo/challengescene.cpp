#include "solo/challengescene.h"

#include "app/app.h"
#include "shell/scene_map.h"

#include <spdlog/spdlog.h>

namespace lumbrik {

void challengescene::bind(Binder& b) {
    b.field("level", level);
    b.field("infofield", infofield);
    b.field("infopanel", infopanel);
    if (b.loading()) {
        if (level.size() != kLevels)
            b.reject("level",
                     "needs " + std::to_string(kLevels) + " entries, has " + std::to_string(level.size()));
        // The entries name objects by path; each must exist.
        Object& root = b.root();
        for (std::size_t i = 0; i < level.size(); ++i) {
            Marks marks;
            auto resolve = [&](const std::string& path, const char* what) -> Object* {
                Object* o = root.find(path);
                if (!o)
                    b.reject("level", "entry " + std::to_string(i + 1) + ": " + what + " '" + path +
                                          "' names no object");
                return o;
            };
            marks.unlocked = resolve(level[i].unlockedobject, "unlockedobject");
            marks.stars[0] = resolve(level[i].onestar, "onestar");
            marks.stars[1] = resolve(level[i].twostar, "twostar");
            marks.stars[2] = resolve(level[i].threestar, "threestar");
            m_marks.push_back(marks);
        }
    }
    for (int n = 1; n <= kLevels; ++n)
        b.handler("level" + std::to_string(n) + "info", [this, n] { levelinfo(n); });
    b.handler("cancellevel", [this] { cancellevel(); });
    b.handler("loadlevel", [this] { loadlevel(); });
}

void challengescene::start() {
    PrefsStore& prefs = app().prefs();
    const int unlocked = prefs.getInt(key::levelsunlocked, 0);
    if (unlocked <= 0)
        return;
    const int shown = std::min(unlocked, static_cast<int>(m_marks.size()));
    for (int n = 1; n <= shown; ++n)
        m_marks[static_cast<std::size_t>(n - 1)].unlocked->setActive(true);
    for (int n = 1; n <= shown; ++n) {
        const int stars = prefs.getInt("level" + std::to_string(n) + "stars", 0);
        if (stars >= 1 && stars <= 3)
            m_marks[static_cast<std::size_t>(n - 1)].stars[static_cast<std::size_t>(stars - 1)]->setActive(
                true);
    }
}

void challengescene::levelinfo(int number) {
    if (number < 1 || number > static_cast<int>(level.size()))
        return;
    infofield->text = level[static_cast<std::size_t>(number - 1)].challengeinfo;
    infopanel->setActive(true);
    app().prefs().setString(key::challengelevel, "level " + std::to_string(number));
    app().prefs().save();
}

void challengescene::update(double) {
    Device& device = app().device();
    if (!infopanel->activeSelf() || !(device.backKeyPressed() || device.keyPressed("A")))
        return;
    cancellevel();
    device.consumePress("Escape");
    device.consumePress("A");
}

void challengescene::cancellevel() {
    infopanel->setActive(false);
}

void challengescene::loadlevel() {
    App& a = app();
    const std::string chosen = a.prefs().getString(key::challengelevel);
    // A level above the unlocked ones (a stale choice) is not started; level 1 always may be.
    int number = 0;
    if (chosen.rfind("level ", 0) == 0) {
        try {
            number = std::stoi(chosen.substr(6));
        } catch (const std::exception&) {
            number = 0;
        }
    }
    if (number < 1 || number > kLevels) {
        a.log().error("no challenge level chosen ('{}')", chosen);
        return;
    }
    if (number > std::max(1, a.prefs().getInt(key::levelsunlocked, 0))) {
        a.log().warn("level {} is still locked", number);
        return;
    }
    if (!a.scenes().load(chosen))
        a.log().error("scene '{}' is not in the build", chosen);
}

} // namespace lumbrik
