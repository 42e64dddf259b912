// The leaderboard screen and the ad panels against a local HTTP server that plays the content host
// and the leaderboard service.

#include "app/app.h"
#include "online/HighScores.h"
#include "online/Leaderboard.h"
#include "online/werbung.h"
#include "shell/scene_map.h"
#include "support/local_http_server.h"
#include "support/result_assert.h"
#include "support/test_app.h"

#include <SDL.h>
#include <SDL_image.h>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <string>
#include <vector>

namespace lumbrik::testing {
namespace {

constexpr const char* kAdPath = "/fileadmin/Editors_English/18_vedaraviriv/zb";
constexpr const char* kListPath = "/fileadmin/Editors_English/18_vedaraviriv/getscores.php?start=0";
constexpr const char* kContent = "ResponseUI/_Highscore/Scroll View/Content";

// A 2 x 1 PNG (red, blue), made with SDL at run time.
std::string tinyPng() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 2, 1, 32, SDL_PIXELFORMAT_RGBA32);
    auto* p = static_cast<std::uint8_t*>(s->pixels);
    const std::uint8_t px[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    std::copy(px, px + 8, p);
    const std::string file = (makeTempDir("lumbrik-png") / "a.png").string();
    std::string bytes;
    if (IMG_SavePNG(s, file.c_str()) == 0) {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    SDL_FreeSurface(s);
    return bytes;
}

// The server: ad pictures by number, the list answer, and a record of what was asked.
struct Host {
    LocalHttpServer server;
    std::set<int> pictures;
    std::string list;
    std::string png = tinyPng();

    Host() {
        server.respond([this](const RecordedRequest& r) {
            ScriptedResponse out;
            if (r.target.starts_with(kAdPath)) {
                const int n = std::stoi(r.target.substr(std::string(kAdPath).size(), 2));
                if (!pictures.contains(n))
                    return ScriptedResponse{404, "Not Found", {}, "missing"};
                out.headers = {{"Content-Type", "image/png"}};
                out.body = png;
            } else if (r.target == kListPath) {
                out.body = list;
            } else {
                out.status = 404;
                out.reason = "Not Found";
            }
            return out;
        });
    }
    std::vector<std::string> probed() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            if (r.method == "HEAD")
                out.push_back(r.target.substr(std::string(kAdPath).size()));
        return out;
    }
};

class Screen {
  public:
    explicit Screen(Host& host, spdlog::sink_ptr sink = std::make_shared<spdlog::sinks::null_sink_mt>())
        : m_dir(makeTempDir("lumbrik-lb")) {
        AppOptions o;
        o.settings = closedHosts();
        o.contentRoot = contentRoot();
        o.dataDir = m_dir;
        o.seed = 99;
        o.settings.hosts.content = host.server.url();
        o.settings.hosts.leaderboard = host.server.url();
        o.settings.hosts.web = "https://web.example";
        o.logger = std::make_shared<spdlog::logger>("lb", std::move(sink));
        m_app = testing::createApp(o);
    }
    ~Screen() {
        m_app.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    App& app() { return *m_app; }
    template <class C> C* controller() {
        for (Controller* c : m_app->scene()->controllers())
            if (auto* f = dynamic_cast<C*>(c))
                return f;
        return nullptr;
    }
    Leaderboard& board() { return *controller<Leaderboard>(); }
    void open(const char* scene) {
        ASSERT_TRUE(testing::succeeded(m_app->loadAndRunFrame(scene, TestApp::kDt)));
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            m_app->frame(TestApp::kDt);
    }
    // Opens the leaderboard and runs it until the list is built (the spinner hides) and scrolled.
    void openList() {
        open(scene::highscores);
        Object* spinner = m_app->scene()->find("ResponseUI/_Highscore/_loading");
        ASSERT_TRUE(pumpUntil(*m_app, [&] { return !spinner->activeSelf(); })) << "no list arrived";
        frames(40);
    }
    // The shown copies under the content, in order.
    std::vector<Object*> shown() {
        std::vector<Object*> out;
        for (const auto& c : m_app->scene()->find(kContent)->children())
            if (c->activeSelf())
                out.push_back(c.get());
        return out;
    }
    float scroll() { return m_app->scene()->find("ResponseUI/_Highscore/Scroll View")->scrollRect->vertical; }

  private:
    std::filesystem::path m_dir;
    std::unique_ptr<App> m_app;
};

// The rows' names, the player's own row (in the palette's rowHighlight) marked "*".
std::string names(const std::vector<Object*>& rows) {
    const Color highlight{1.f, 1.f, 1.f, 0x59 / 255.f};
    std::string out;
    for (Object* r : rows) {
        if (!out.empty())
            out += ",";
        if (r->name() == "_EntryShareButton")
            out += "share";
        else
            out += r->find("txName")->text->text + (r->image->color == highlight ? "*" : "");
    }
    return out;
}

std::string line(const std::string& name, const std::string& score, const std::string& time,
                 const std::string& aff = "Club") {
    return name + "\t" + score + "\t" + time + "\t" + aff + "\n";
}

struct ListCase {
    const char* what;
    std::string list;
    std::string name;
    const char* jump; // "" = key absent
    std::string expectRows;
    std::optional<float> scroll; // the target, nullopt = no scroll
};

TEST(LeaderboardScreen, BuildsMarksAndScrollsAsTheListSays) {
    const std::string others = line("1. Bo", "9", "00:40:01") + line("2. Cy", "8", "00:50:00") +
                               line("3. Di", "8", "00:55:00") + line("4. Ed", "7", "01:00:00") +
                               line("5. Fi", "7", "01:10:00");
    const std::vector<ListCase> cases = {
        {"no entries", "", "Ann", "", "", 0.75f},
        {"own entry marked, share row under it",
         others + line("6. Ann", "12", "01:23:29") + line("7. Gu", "1", "02:00:00"), "Ann", "true",
         "1. Bo,2. Cy,3. Di,4. Ed,5. Fi,6. Ann*,share,7. Gu", 1.f - 5.f / 4.f},
        {"name but other result: not marked, scroll to the first with the name",
         line("1. Ann", "9", "00:10:00") + others + line("7. Ann", "12", "01:23:30"), "Ann", "",
         "1. Ann,1. Bo,2. Cy,3. Di,4. Ed,5. Fi,7. Ann", 1.f},
        {"two matches both marked, scroll to the later",
         line("1. Ann", "12", "01:23:29") + others + line("7. Ann", "12", "01:23:29"), "Ann", "true",
         "1. Ann*,share,1. Bo,2. Cy,3. Di,4. Ed,5. Fi,7. Ann*,share", 1.f - 7.f / 5.f},
        {"jumptoentry false: nothing marked, no scroll", others + line("6. Ann", "12", "01:23:29"), "Ann",
         "false", "1. Bo,2. Cy,3. Di,4. Ed,5. Fi,6. Ann", std::nullopt},
        {"17-character name compared by its first 15", others + line("6. Abcdefghijklmno", "12", "01:23:29"),
         "Abcdefghijklmnopq", "", "1. Bo,2. Cy,3. Di,4. Ed,5. Fi,6. Abcdefghijklmno*,share", 1.f - 5.f / 3.f},
        {"short and empty lines skipped, the rest usable",
         "1. Bo\t9\n\n" + line("2. Ann", "12", "01:23:29") + "3. Cy\t8\t00:50:00\n" +
             line("4. Di", "1", "03:00:00"),
         "Ann", "", "2. Ann*,share,4. Di", 1.f - 0.f / -1.f},
        {"exactly four rows stay at the top",
         line("1. Bo", "9", "00:40:01") + line("2. Ann", "12", "01:23:29") + line("3. Cy", "1", "03:00:00"),
         "Ann", "", "1. Bo,2. Ann*,share,3. Cy", 1.f},
        {"no own name, no match: above the top", others + line("6. Gu", "1", "02:00:00"), "Zed", "",
         "1. Bo,2. Cy,3. Di,4. Ed,5. Fi,6. Gu", 1.f + 1.f / 2.f},
    };
    Host host;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.list = c.list;
        Screen s(host);
        s.app().prefs().setString(key::Name, c.name);
        s.app().prefs().setInt(key::Score, 12);
        s.app().prefs().setFloat(key::Zeit, 83.5f);
        if (*c.jump)
            s.app().prefs().setString(key::jumptoentry, c.jump);
        s.openList();
        const auto rows = s.shown();
        EXPECT_EQ(names(rows), c.expectRows);
        ASSERT_EQ(s.board().scrollTarget.has_value(), c.scroll.has_value());
        if (c.scroll) {
            EXPECT_FLOAT_EQ(*s.board().scrollTarget, *c.scroll);
            EXPECT_NEAR(s.scroll(), *c.scroll, 1e-4);
        } else {
            EXPECT_FLOAT_EQ(s.scroll(), 1.f);
        }
        // Rows are of equal height, stacked downwards, and the content grows with them.
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_FLOAT_EQ(rows[i]->y, 65.f + 130.f * static_cast<float>(i)) << i;
        EXPECT_FLOAT_EQ(s.app().scene()->find(kContent)->rect.h, 130.f * static_cast<float>(rows.size()));
    }
}

TEST(LeaderboardScreen, EntryLabels) {
    Host host;
    host.list = line("1. Bo", "12", "01:23:29", "") + line("2. Cy", "3", "00:09:58", "Team Blue");
    Screen s(host);
    s.openList();
    const auto rows = s.shown();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0]->find("txAffiliation")->activeSelf());
    EXPECT_EQ(rows[0]->find("txScore")->text->text, "12 Questions in 01:23:29");
    EXPECT_TRUE(rows[1]->find("txAffiliation")->activeSelf());
    EXPECT_EQ(rows[1]->find("txAffiliation")->text->text, "Team Blue");
    // Nothing matches the (empty) own result, so nothing has a share row.
    EXPECT_EQ(names(rows), "1. Bo,2. Cy");
}

TEST(LeaderboardScreen, AFailedListSaysSoAndRetryFetchesItAgain) {
    Host host;
    Screen s(host);
    host.server.respond(ScriptedResponse{500, "Oops", {}, "x"});
    s.open(scene::highscores);
    Object* spinner = s.app().scene()->find("ResponseUI/_Highscore/_loading");
    Object* status = s.app().scene()->find("ResponseUI/_Highscore/_status");
    Object* retry = s.app().scene()->find("ResponseUI/_Highscore/btnRetry");
    ASSERT_TRUE(pumpUntil(s.app(), [&] { return !spinner->activeSelf(); })) << "the spinner never ends";
    EXPECT_TRUE(status->activeSelf());
    EXPECT_EQ(status->text->text, "Can't reach the leaderboard");
    EXPECT_TRUE(retry->activeInHierarchy());
    EXPECT_TRUE(s.shown().empty());
    EXPECT_FALSE(s.board().scrollTarget);

    // The service is back: Retry shows the spinner, then the list, and the message goes.
    host.list = line("1. Bo", "9", "00:40:01");
    host.server.respond([&host](const RecordedRequest& r) {
        return r.target == kListPath ? ScriptedResponse{200, "OK", {}, host.list}
                                     : ScriptedResponse{404, "Not Found", {}, "missing"};
    });
    ASSERT_TRUE(testing::succeeded(s.app().click(*retry)));
    EXPECT_TRUE(spinner->activeSelf());
    EXPECT_FALSE(status->activeSelf());
    ASSERT_TRUE(pumpUntil(s.app(), [&] { return !spinner->activeSelf(); }));
    EXPECT_EQ(names(s.shown()), "1. Bo");
    EXPECT_FALSE(status->activeSelf());
    EXPECT_FALSE(retry->activeSelf());

    // Retrying again builds the list anew instead of adding to it.
    s.board().OnbtnRetry();
    ASSERT_TRUE(pumpUntil(s.app(), [&] { return !spinner->activeSelf(); }));
    EXPECT_EQ(names(s.shown()), "1. Bo");
}

TEST(LeaderboardScreen, AnEmptyListInvitesTheFirstEntry) {
    Host host;
    Screen s(host);
    s.openList();
    Object* status = s.app().scene()->find("ResponseUI/_Highscore/_status");
    EXPECT_TRUE(s.shown().empty());
    EXPECT_TRUE(status->activeSelf());
    EXPECT_EQ(status->text->text, "No scores yet \u2013 be the first");
    EXPECT_FALSE(s.app().scene()->find("ResponseUI/_Highscore/btnRetry")->activeSelf());
    EXPECT_FALSE(s.app().scene()->find("ResponseUI/_Highscore/_pending")->activeSelf());
}

TEST(LeaderboardScreen, AnAnswerOverThePageIsCutAndLogged) {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    const auto logged = [&](const std::string& text) {
        for (const auto& l : sink->last_formatted())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    };
    Host host;
    {
        // 60 MB of short lines: the transfer ends at the cap, nothing is built, the game goes on.
        std::string& huge = host.list;
        while (huge.size() < (60u << 20))
            huge += line("1. A", "1", "00:00:01", "");
        Screen s(host, sink);
        s.open(scene::highscores);
        pumpUntil(
            s.app(), [&] { return logged("fetching the list failed"); }, std::chrono::seconds(5));
        s.frames(5);
        EXPECT_TRUE(logged("cut: the answer is larger than 65536 bytes"));
        EXPECT_TRUE(logged("leaderboard: fetching the list failed: the answer is larger than 65536 bytes"));
        EXPECT_TRUE(s.shown().empty());
    }
    {
        // More entries than a page within the size cap: the first page shows.
        host.list.clear();
        for (int i = 1; i <= 150; ++i)
            host.list += line(std::to_string(i) + ". P", "1", "00:00:01", "");
        Screen s(host, sink);
        s.openList();
        EXPECT_EQ(s.shown().size(), 100u);
        EXPECT_TRUE(logged("the list has more than 100 entries"));
    }
}

struct AdCase {
    const char* what;
    std::set<int> present;
    std::set<std::string> choice; // empty: no ad
    std::vector<std::string> probes;
};

TEST(AdLoader, ProbesUpToTheFirstGapAndChoosesAmongThose) {
    const std::vector<AdCase> cases = {
        {"01 to 08",
         {1, 2, 3, 4, 5, 6, 7, 8},
         {"01", "02", "03", "04", "05", "06", "07", "08"},
         {"01.png", "02.png", "03.png", "04.png", "05.png", "06.png", "07.png", "08.png"}},
        {"03 missing", {1, 2, 4}, {"01", "02"}, {"01.png", "02.png", "03.png"}},
        {"only 01", {1}, {"01"}, {"01.png", "02.png"}},
        {"none", {}, {}, {"01.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        host.pictures = c.present;
        host.list = line("1. Bo", "9", "00:40:01");
        std::set<std::string> chosen;
        for (int visit = 0; visit < (c.choice.size() > 1 ? 12 : 1); ++visit) {
            Screen s(host);
            s.app().clock().advance(visit * 0.37, visit * 0.37); // a different clock seed each visit
            s.openList();
            Leaderboard& b = s.board();
            Object* image = s.app().scene()->find("ResponseUI/WerbePanel/werbeimage");
            Object* close = s.app().scene()->find("ResponseUI/WerbePanel/btnWerbeClose");
            EXPECT_EQ(names(s.shown()), "1. Bo") << "the list loads whatever the ad did";
            if (c.choice.empty()) {
                EXPECT_EQ(b._werbeid, "01");
                EXPECT_FALSE(close->activeSelf());
                EXPECT_FALSE(image->rawImage->pixels);
            } else {
                chosen.insert(b._werbeid);
                ASSERT_TRUE(image->rawImage->pixels);
                EXPECT_EQ(image->rawImage->pixels->width, 2);
                EXPECT_EQ(image->rawImage->pixels->rgba[0], 255); // red first pixel
                EXPECT_EQ(image->rawImage->pixels->rgba[6], 255); // blue second
                EXPECT_TRUE(close->activeSelf());
                EXPECT_FLOAT_EQ(image->canvasGroup->alpha, 1.f);
            }
            if (visit == 0) {
                EXPECT_EQ(host.probed(), c.probes);
            }
        }
        for (const auto& id : chosen)
            EXPECT_TRUE(c.choice.contains(id)) << id;
        if (c.choice.size() > 1) {
            EXPECT_GE(chosen.size(), 2u) << "the choice never varied";
        }
    }
}

TEST(AdLoader, LinkOpensTheChosenAdsPage) {
    Host host;
    host.pictures = {1};
    Screen s(host);
    s.open(scene::highscores);
    s.board().OnGotoLink(); // before any probe has answered
    EXPECT_EQ(s.app().share().lastOpened(), "https://web.example/zb");
    s.openList();
    s.board().OnGotoLink();
    EXPECT_EQ(s.app().share().lastOpened(), "https://web.example/zb01");
}

// The bundled host's banners: 450 x 150 pictures numbered without gaps, each with the page its
// link opens (the web host's "/zbNN", a folder with an index.html on the same host).
TEST(AdLoader, EveryBundledAdIsABannerWithItsPage) {
    const std::filesystem::path host = contentRoot() / "host";
    const std::filesystem::path pictures = host / "fileadmin" / "Editors_English" / "18_vedaraviriv";
    int count = 0;
    while (count < ads::kMaxPictures &&
           std::filesystem::exists(pictures / ("zb" + ads::adNumber(count + 1) + ".png")))
        ++count;
    EXPECT_EQ(count, ads::kMaxPictures);
    for (int n = 1; n <= count; ++n) {
        const std::string number = ads::adNumber(n);
        SCOPED_TRACE(number);
        SDL_Surface* banner = IMG_Load((pictures / ("zb" + number + ".png")).string().c_str());
        ASSERT_NE(banner, nullptr) << IMG_GetError();
        EXPECT_EQ(banner->w, 450);
        EXPECT_EQ(banner->h, 150);
        SDL_FreeSurface(banner);
        EXPECT_TRUE(std::filesystem::is_regular_file(host / ("zb" + number) / "index.html"));
    }
}

// A banner is shown whole in its frame with its own shape: bars of the frame above and below it,
// never a picture stretched to the frame's height.
TEST(AdLoader, TheBannerIsLetterboxedNotStretched) {
    for (const char* sceneName : {scene::highscores, scene::werbung}) {
        SCOPED_TRACE(sceneName);
        Host host;
        host.pictures = {1}; // the ad screen stays only when the host has a picture
        Screen s(host);
        s.open(sceneName);
        Object* image = s.app().scene()->find(std::string(sceneName) == scene::werbung
                                                  ? "ResponseUI/GamePanel/werbeimage"
                                                  : "ResponseUI/WerbePanel/werbeimage");
        ASSERT_NE(image, nullptr);
        // A solid red 450 x 150 picture, shown at once on a panel at rest.
        auto pixels = std::make_shared<RawImage::Pixels>();
        pixels->width = 450;
        pixels->height = 150;
        pixels->rgba.resize(450 * 150 * 4);
        for (std::size_t i = 0; i < pixels->rgba.size(); i += 4) {
            pixels->rgba[i] = 255;
            pixels->rgba[i + 3] = 255;
        }
        s.app().routines().stopAll();
        s.app().tweens().cancelAll();
        image->rawImage->pixels = pixels;
        ++image->rawImage->revision;
        image->canvasGroup->alpha = 1.f;
        for (Object* p = image->parent(); p; p = p->parent())
            p->x = 0.f;
        s.frames(1);
        const Result<RgbImage> captured = s.app().capture();
        ASSERT_TRUE(testing::succeeded(captured));
        const RgbImage& shot = *captured;
        const LaidOutRect& r = image->laidOut;
        const float sx = static_cast<float>(shot.width) / 450.f, sy = static_cast<float>(shot.height) / 800.f;
        auto red = [&](float x, float y) {
            const std::size_t at =
                (static_cast<std::size_t>(y * sy) * shot.width + static_cast<std::size_t>(x * sx)) * 3;
            return shot.rgb[at] > 200 && shot.rgb[at + 1] < 60 && shot.rgb[at + 2] < 60;
        };
        const float cx = r.x + r.w / 2, cy = r.y + r.h / 2, shown = r.w * 150.f / 450.f;
        EXPECT_TRUE(red(cx, cy));
        EXPECT_TRUE(red(cx, cy - shown / 2 + 2));
        EXPECT_TRUE(red(cx, cy + shown / 2 - 2));
        EXPECT_LT(shown + 4, r.h) << "the frame is no taller than the banner: nothing to letterbox";
        EXPECT_FALSE(red(cx, r.y + 1)) << "stretched to the top of the frame";
        EXPECT_FALSE(red(cx, r.y + r.h - 2)) << "stretched to the bottom of the frame";
    }
}

TEST(HighScoresPanels, CloseBringsTheAdAndTheAdCloseReturnsToStart) {
    Host host;
    host.pictures = {1};
    Screen s(host);
    s.open(scene::highscores);
    auto* hs = s.controller<HighScores>();
    auto* board = s.controller<Leaderboard>();
    EXPECT_FLOAT_EQ(hs->WerbePanel->x, 450.f);
    EXPECT_EQ(s.app().device().targetFrameRate(), 60);
    ASSERT_TRUE(pumpUntil(s.app(), [&] { return board->btnWerbeClose->activeInHierarchy(); }));
    s.frames(30);
    EXPECT_FLOAT_EQ(hs->GamePanel->x, 0.f);
    hs->OnbtnClose();
    s.frames(30);
    EXPECT_FLOAT_EQ(hs->GamePanel->x, -450.f);
    EXPECT_FLOAT_EQ(hs->WerbePanel->x, 0.f);
    EXPECT_EQ(s.app().scenes().activeName(), scene::highscores);
    hs->OnbtnWerbungClose();
    s.frames(30);
    EXPECT_EQ(s.app().scenes().activeName(), scene::start);
}

TEST(HighScoresPanels, WithoutAnAdClosingGoesOnToStart) {
    // The ad panel has no close button without a picture; the player must not be stranded there.
    Host host;
    Screen s(host);
    s.open(scene::highscores);
    auto* hs = s.controller<HighScores>();
    s.frames(30);
    hs->OnbtnClose();
    s.frames(60);
    EXPECT_EQ(s.app().scenes().activeName(), scene::start);
}

TEST(WerbungScreen, WithoutPicturesGoesBackToStartAtOnce) {
    Host host;
    Screen s(host);
    s.open(scene::werbung);
    ASSERT_TRUE(pumpUntil(s.app(), [&] { return s.app().scenes().activeName() == scene::start; }));
}

TEST(WerbungScreen, ShowsThePictureAndClosesToStart) {
    Host host;
    host.pictures = {1, 2};
    Screen s(host);
    s.open(scene::werbung);
    auto* w = s.controller<werbung>();
    ASSERT_TRUE(pumpUntil(s.app(), [&] { return w->werbeimage->rawImage->pixels != nullptr; }));
    s.frames(70);
    EXPECT_FLOAT_EQ(w->GamePanel->x, 0.f);
    EXPECT_FLOAT_EQ(w->btnClose->canvasGroup->alpha, 1.f);
    EXPECT_TRUE(w->_werbeid == "01" || w->_werbeid == "02");
    w->OnbtnClose();
    s.frames(40);
    EXPECT_EQ(s.app().scenes().activeName(), scene::start);
}

} // namespace
} // namespace lumbrik::testing
