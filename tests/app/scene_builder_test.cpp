#include "app/scene_builder.h"

#include "app/app.h"
#include "support/result_assert.h"
#include "support/test_app.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumbrik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using json = nlohmann::json;
using testing::TestApp;

// Names of the objects whose probes ran update, in order.
struct ProbeUpdates {
    std::vector<std::string> names;
};

// A controller of these tests: typed fields, and handlers that record or act on what they are given.
class ProbeController final : public Controller {
  public:
    Animator* animated = nullptr;
    Object* target = nullptr;
    float speed = 1.f;
    int count = 0;
    std::vector<std::string> calls;

    void bind(Binder& b) override {
        b.field("animated", animated, Binder::Need::Optional);
        b.field("target", target, Binder::Need::Optional);
        b.field("speed", speed);
        b.field("count", count);
        b.handler("record", [this](const std::string& arg) { calls.push_back(arg); });
        b.handler("trigger", [this](const std::string& trigger) {
            if (!animated || !animated->setTrigger(trigger))
                calls.push_back("no trigger " + trigger);
        });
    }

    // Destroys its target on its first update, as a screen tearing down a panel would.
    void update(double) override {
        app().shared<ProbeUpdates>().names.push_back(object().name());
        if (target) {
            target->destroy();
            target = nullptr;
        }
    }
};

void registerProbes(App& app) {
    app.registry().add<ProbeController>("probe");
    app.registry().add<ProbeController>("probe2");
}

ProbeController& probe(Scene& scene, const std::string& type = "probe") {
    for (Controller* c : scene.controllers()) {
        if (c->typeName() == type)
            return dynamic_cast<ProbeController&>(*c);
    }
    throw std::runtime_error("no " + type + " in the scene");
}

class SceneBuilderTest : public ::testing::Test {
  protected:
    void SetUp() override { registerProbes(game.app()); }

    std::unique_ptr<Scene> build(const json& doc) {
        Result<std::unique_ptr<Scene>> built = buildSceneFromJson(game.app(), "probe", 0, kFile, doc);
        error = built ? std::string() : built.error();
        return built ? std::move(built).value() : nullptr;
    }

    Object& find(Scene& scene, const std::string& path) {
        Object* o = scene.find(path);
        if (!o)
            throw std::runtime_error("no object at " + path);
        return *o;
    }

    void click(Scene& scene, const std::string& path) {
        ASSERT_TRUE(testing::succeeded(game->click(find(scene, path))));
    }

    static constexpr const char* kFile = "content/scenes/probe.json";
    TestApp game{"scenebuilder"};
    std::string error;
};

// Every broken piece sits under Panel, next to two buttons a start menu can bind.
json brokenDocument(const std::string& piece) {
    json doc = json::parse(R"({"objects": [{"name": "Panel", "children": [
        {"name": "High", "button": {}},
        {"name": "Multi", "button": {}}
    ]}]})");
    doc["objects"][0]["children"].push_back(json::parse(piece));
    return doc;
}

TEST_F(SceneBuilderTest, TheDocumentTheBrokenCasesStartFromLoads) {
    auto scene = build(brokenDocument(R"({"name": "Menu", "controllers": [
        {"type": "startscenemanager", "fields":
            {"GamePanel": "Panel", "HighscoreButton": "Panel/High", "MultiplayerButton": "Panel/Multi", "appstart": false}},
        {"type": "scenechanger", "fields": {"previousscene": "start"}},
        {"type": "probe", "fields": {"speed": 2, "count": 3}}],
      "button": {"onClick": [{"call": "record"}, {"call": "changescene", "controller": "scenechanger", "arg": "start"}]}})"));
    ASSERT_TRUE(scene) << error;
    EXPECT_FLOAT_EQ(probe(*scene).speed, 2.f);
    EXPECT_EQ(probe(*scene).count, 3);
}

TEST_F(SceneBuilderTest, BrokenDocumentsFailNamingTheFileTheObjectAndTheField) {
    struct Case {
        const char* name;
        const char* piece; // an object under Panel
        const char* path;  // of the object the message names
        const char* what;
    };
    const Case cases[] = {
        {"unknown controller", R"({"name": "Menu", "controllers": [{"type": "nosuchcontroller"}]})",
         "Panel/Menu", "unknown controller 'nosuchcontroller'"},
        {"object field naming no object",
         R"({"name": "Menu", "controllers": [{"type": "startscenemanager", "fields":
            {"GamePanel": "Panel", "HighscoreButton": "Panel/Hgh", "MultiplayerButton": "Panel/Multi"}}]})",
         "Panel/Menu",
         "controller 'startscenemanager', field 'HighscoreButton': no object at path 'Panel/Hgh'"},
        {"object field given a number",
         R"({"name": "Menu", "controllers": [{"type": "startscenemanager", "fields":
            {"GamePanel": 7, "HighscoreButton": "Panel/High", "MultiplayerButton": "Panel/Multi"}}]})",
         "Panel/Menu", "field 'GamePanel': expected an object path, got 7"},
        {"required object field missing",
         R"({"name": "Menu", "controllers": [{"type": "startscenemanager", "fields":
            {"HighscoreButton": "Panel/High", "MultiplayerButton": "Panel/Multi"}}]})",
         "Panel/Menu", "field 'GamePanel': is not set"},
        {"bool field given a string",
         R"({"name": "Menu", "controllers": [{"type": "startscenemanager", "fields":
            {"GamePanel": "Panel", "HighscoreButton": "Panel/High", "MultiplayerButton": "Panel/Multi",
             "appstart": "yes"}}]})",
         "Panel/Menu", "controller 'startscenemanager', field 'appstart': "},
        {"string field given a number",
         R"({"name": "Back", "controllers": [{"type": "scenechanger", "fields": {"previousscene": 5}}]})",
         "Panel/Back", "controller 'scenechanger', field 'previousscene': "},
        {"float field given a string",
         R"({"name": "Hub", "controllers": [{"type": "probe", "fields": {"speed": "fast"}}]})", "Panel/Hub",
         "field 'speed': expected a number, got \"fast\""},
        {"int field given a fraction",
         R"({"name": "Hub", "controllers": [{"type": "probe", "fields": {"count": 1.5}}]})", "Panel/Hub",
         "field 'count': expected an integer, got 1.5"},
        {"int field out of range",
         R"({"name": "Hub", "controllers": [{"type": "probe", "fields": {"count": 3000000000}}]})",
         "Panel/Hub", "field 'count': "},
        {"component field on an object without it",
         R"({"name": "Greeting", "controllers": [{"type": "playername", "fields": {"username": "Panel/High"}}]})",
         "Panel/Greeting", "field 'username': object 'Panel/High' has no Text component"},
        {"field the controller does not have",
         R"({"name": "Back", "controllers": [{"type": "scenechanger",
             "fields": {"previousscene": "start", "nextscene": "imprint"}}]})",
         "Panel/Back", "controller 'scenechanger', field 'nextscene': the controller has no such field"},
        {"handler no controller has",
         R"({"name": "Go", "button": {"onClick": [{"hide": "Panel/High"}, {"call": "nohandler"}]}})",
         "Panel/Go", "field 'button.onClick[1]': no controller of the scene has a handler 'nohandler'"},
        {"handler of a controller type the scene lacks",
         R"({"name": "Go", "controllers": [{"type": "scenechanger"}],
             "button": {"onClick": [{"call": "changescene", "controller": "startscenemanager"}]}})",
         "Panel/Go", "field 'button.onClick[0]': no controller of the scene has a handler 'changescene'"},
        {"ambiguous handler",
         R"({"name": "Go", "controllers": [{"type": "scenechanger"}, {"type": "scenechanger"}],
             "button": {"onClick": [{"call": "changescene", "arg": "start"}]}})",
         "Panel/Go", "field 'button.onClick[0]': several controllers have 'changescene'"},
        {"value-changed handler no controller has",
         R"({"name": "Name", "inputField": {"onValueChanged": [{"call": "nohandler"}]}})", "Panel/Name",
         "field 'inputField.onValueChanged[0]': no controller of the scene has a handler 'nohandler'"},
        {"action with an unknown key",
         R"({"name": "Go", "controllers": [{"type": "probe"}],
             "button": {"onClick": [{"call": "record", "args": "x"}]}})",
         "Panel/Go", "field 'button.onClick[0]"},
        {"load of a scene not in the build",
         R"({"name": "Go", "button": {"onClick": [{"load": "nowhere"}]}})", "Panel/Go",
         "field 'button.onClick[0].load': names no scene of the build"},
        {"show of a missing object", R"({"name": "Go", "button": {"onClick": [{"show": "Panel/Nope"}]}})",
         "Panel/Go", "field 'button.onClick[0]': no object at path \"Panel/Nope\""},
        {"unknown component key",
         R"({"name": "List", "children": [{"name": "Row", "text": {"colour": "accent"}}]})", "Panel/List/Row",
         "field 'text.colour': no such field"},
        {"duplicate sibling name", R"({"name": "High", "image": {}})", "Panel/High", "'High'"},
        {"unknown object key", R"({"name": "Label", "txt": {"text": "hi"}})", "Panel/Label",
         "unknown key 'txt'"},
        {"component value of the wrong type", R"({"name": "Label", "text": {"size": "big"}})", "Panel/Label",
         "field 'text.size': expected a number"},
        {"object value of the wrong type", R"({"name": "Label", "active": "yes"})", "Panel/Label",
         "field 'object.active': expected true or false"},
        {"input field limit given a fraction", R"({"name": "Name", "inputField": {"characterLimit": 2.5}})",
         "Panel/Name", "field 'inputField.characterLimit'"},
        {"unknown palette colour", R"({"name": "Box", "image": {"color": "mauve"}})", "Panel/Box",
         "field 'image.color': unknown colour 'mauve'"},
        {"malformed hex colour", R"({"name": "Label", "text": {"color": "#12345"}})", "Panel/Label",
         "field 'text.color': unknown colour '#12345'"},
        {"colour given a number", R"({"name": "Box", "image": {"color": 3}})", "Panel/Box",
         "field 'image.color': a colour must be a palette name"},
        {"unknown style", R"({"name": "Box", "style": ["card", "nostyle"]})", "Panel/Box",
         "unknown style 'nostyle'"},
        {"scroll view without its content child",
         R"({"name": "List", "scrollRect": {}, "children": [{"name": "Items"}]})", "Panel/List",
         "field 'scrollRect.content': no child named 'Content'"},
        {"scroll view without its named content child",
         R"({"name": "List", "scrollRect": {"content": "Rows"}, "children": [{"name": "Content"}]})",
         "Panel/List", "field 'scrollRect.content': no child named 'Rows'"},
        {"trigger naming no animation",
         R"({"name": "Pop", "animator": {"animations": {"pop": {"tracks": [{"property": "scale", "keys": [[0, 1], [0.2, 2]]}]}},
             "triggers": {"go": "spin"}}})",
         "Panel/Pop", "field 'animator.triggers.go': names no animation of this animator"},
        {"animation value of the wrong type",
         R"({"name": "Pop", "animator": {"animations": {"pop": {"duration": "long", "tracks": []}}}})",
         "Panel/Pop", "field 'animator.animations.pop.duration'"},
        {"track naming no object",
         R"({"name": "Pop", "animator": {"animations": {"pop": {"tracks": [{"path": "Nope", "property": "alpha", "keys": [[0, 1]]}]}}}})",
         "Panel/Pop", "field 'animator.animations.pop.tracks': no object at path 'Nope'"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto scene = build(brokenDocument(tc.piece));
        EXPECT_FALSE(scene) << "the document loaded";
        EXPECT_THAT(error, HasSubstr(std::string(kFile) + ": object '" + tc.path + "': "));
        EXPECT_THAT(error, HasSubstr(tc.what));
    }
}

TEST_F(SceneBuilderTest, StylesMergeInOrderAndTheObjectsOwnKeysWin) {
    auto scene = build(json::parse(R"({
        "styles": {
            "base": {"rect": {"w": 100, "h": 40}, "text": {"size": 30, "bold": true, "color": "accent"}},
            "wide": {"rect": {"w": 300}},
            "caption": {"text": {"size": 99}}
        },
        "objects": [
            {"name": "Label", "style": ["base", "wide"], "text": {"text": "Hi", "size": 12}},
            {"name": "Card", "style": "card", "image": {"radius": 4}},
            {"name": "Small", "style": "caption"}
        ]})"));
    ASSERT_TRUE(scene) << error;

    Object& label = find(*scene, "Label");
    EXPECT_FLOAT_EQ(label.rect.w, 300.f); // the later style wins
    EXPECT_FLOAT_EQ(label.rect.h, 40.f);  // nested keys merge
    ASSERT_TRUE(label.text);
    EXPECT_EQ(label.text->text, "Hi");
    EXPECT_FLOAT_EQ(label.text->size, 12.f); // the object's own key wins
    EXPECT_TRUE(label.text->bold);
    EXPECT_EQ(label.text->color, *game->color("accent"));

    Object& card = find(*scene, "Card"); // a style every scene shares
    ASSERT_TRUE(card.image);
    EXPECT_EQ(card.image->color, *game->color("panel"));
    EXPECT_FLOAT_EQ(card.image->radius, 4.f);

    Object& small = find(*scene, "Small"); // the scene's own style replaces the shared one
    ASSERT_TRUE(small.text);
    EXPECT_FLOAT_EQ(small.text->size, 99.f);
}

TEST_F(SceneBuilderTest, ButtonsAndFieldsRunTheirActions) {
    auto scene = build(json::parse(R"({"objects": [
        {"name": "Hub", "controllers": [{"type": "probe"}]},
        {"name": "Play", "button": {"onClick": [
            {"call": "record", "arg": "solo rules"}, {"call": "record", "arg": 5},
            {"call": "record", "arg": true}, {"call": "record"}]}},
        {"name": "Name", "inputField": {"placeholder": "Your name", "onValueChanged": [
            {"call": "record"}, {"call": "record", "arg": "fixed"}]}},
        {"name": "Target"},
        {"name": "Hide", "button": {"onClick": [{"hide": "Target"}]}},
        {"name": "Show", "button": {"onClick": [{"show": "Target"}]}},
        {"name": "Next", "button": {"onClick": [{"load": "imprint"}]}}
    ]})"));
    ASSERT_TRUE(scene) << error;
    auto& calls = probe(*scene).calls;

    click(*scene, "Play");
    EXPECT_THAT(calls, ElementsAre("solo rules", "5", "true", ""));

    calls.clear();
    ASSERT_TRUE(testing::succeeded(game->typeInto(find(*scene, "Name"), "Ann")));
    EXPECT_THAT(calls, ElementsAre("Ann", "fixed")); // without an arg the typed text is passed

    click(*scene, "Hide");
    EXPECT_FALSE(find(*scene, "Target").activeSelf());
    click(*scene, "Show");
    EXPECT_TRUE(find(*scene, "Target").activeSelf());

    click(*scene, "Next");
    EXPECT_EQ(game->scenes().takeRequest(), "imprint");
}

TEST_F(SceneBuilderTest, ControllerKeyPicksOneOfSeveralHandlersOfTheSameName) {
    auto scene = build(json::parse(R"({"objects": [
        {"name": "A", "controllers": [{"type": "probe"}]},
        {"name": "B", "controllers": [{"type": "probe2"}]},
        {"name": "Go", "button": {"onClick": [
            {"call": "record", "controller": "probe2", "arg": "b"},
            {"call": "record", "controller": "probe", "arg": "a"}]}}
    ]})"));
    ASSERT_TRUE(scene) << error;
    click(*scene, "Go");
    EXPECT_THAT(probe(*scene, "probe").calls, ElementsAre("a"));
    EXPECT_THAT(probe(*scene, "probe2").calls, ElementsAre("b"));
}

TEST_F(SceneBuilderTest, CloneOfATemplateKeepsItsComponentsAndHandlers) {
    auto scene = build(json::parse(R"({"objects": [
        {"name": "Hub", "controllers": [{"type": "probe"}]},
        {"name": "List", "children": [
            {"name": "Template", "active": false, "rect": {"anchor": "top", "y": 30, "w": 200, "h": 40},
             "image": {"color": "accent", "radius": 8}, "text": {"text": "Row", "size": 18},
             "button": {"onClick": [{"call": "record", "controller": "probe", "arg": "row"}]},
             "controllers": [{"type": "probe2"}],
             "children": [{"name": "Icon", "image": {"color": "#FF0000"}}]}
        ]}
    ]})"));
    ASSERT_TRUE(scene) << error;
    Object& list = find(*scene, "List");
    Object& template_ = find(*scene, "List/Template");

    Object* row = template_.clone();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->parent(), &list);
    ASSERT_EQ(list.children().size(), 2u);
    EXPECT_EQ(list.children().back().get(), row);
    EXPECT_EQ(row->name(), "Template");
    EXPECT_FALSE(row->activeSelf());
    EXPECT_FLOAT_EQ(row->y, 30.f);
    EXPECT_FLOAT_EQ(row->rect.anchorY, 0.f);
    EXPECT_FLOAT_EQ(row->rect.w, 200.f);
    ASSERT_TRUE(row->image && row->text && row->button);
    EXPECT_EQ(row->image->color, *game->color("accent"));
    EXPECT_FLOAT_EQ(row->image->radius, 8.f);
    EXPECT_EQ(row->text->text, "Row");
    Object* icon = row->child("Icon");
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(icon->image);
    EXPECT_EQ(icon->image->color, (Color{1.f, 0.f, 0.f, 1.f}));
    EXPECT_THAT(row->controllers(), IsEmpty());

    // The copy is its own: changing it leaves the template as it was.
    row->text->text = "Second row";
    EXPECT_EQ(template_.text->text, "Row");
    EXPECT_NE(icon, template_.child("Icon"));

    row->setActive(true);
    ASSERT_TRUE(testing::succeeded(game->click(*row)));
    EXPECT_THAT(probe(*scene).calls, ElementsAre("row"));

    EXPECT_EQ(scene->root().clone(), nullptr);
}

// Scenes written into a content overlay whose build lists "probe", run by the App frame by frame.
class SceneInAppTest : public ::testing::Test {
  protected:
    SceneInAppTest() : overlay(testing::makeTempDir("lumbrik-overlay")) {
        std::ifstream in(testing::contentRoot() / "scenes/index.json");
        json index = json::parse(in);
        index["scenes"].push_back("probe");
        std::filesystem::create_directories(overlay / "scenes");
        std::ofstream(overlay / "scenes/index.json") << index.dump();
        game.emplace("sceneinapp", overlay);
        registerProbes(game->app());
    }
    ~SceneInAppTest() override {
        game.reset();
        std::error_code ec;
        std::filesystem::remove_all(overlay, ec);
    }

    void writeScene(const std::string& text) { std::ofstream(overlay / "scenes/probe.json") << text; }

    Result<void> load() { return game->app().loadAndRunFrame("probe", TestApp::kDt); }

    std::filesystem::path overlay;
    std::optional<TestApp> game;
};

TEST_F(SceneInAppTest, TriggerPlaysItsAnimationFrameByFrame) {
    writeScene(R"({"objects": [
        {"name": "Hub", "controllers": [{"type": "probe", "fields": {"animated": "Pulse"}}]},
        {"name": "Go", "button": {"onClick": [{"call": "trigger", "arg": "go"}]}},
        {"name": "Pulse", "rect": {"w": 100, "h": 100}, "image": {"color": "red"}, "animator": {
            "animations": {
                "grow": {"tracks": [{"property": "scale", "keys": [[0, 1], [1, 3]]}]},
                "spin": {"loop": true, "duration": 0.5, "tracks": [{"property": "rotation", "keys": [[0, 0], [0.5, 180]]}]}
            },
            "triggers": {"go": "grow", "twirl": "spin"}}},
        {"name": "Auto", "image": {"color": "red"}, "animator": {
            "animations": {"fade": {"tracks": [{"property": "alpha", "keys": [[0, 0], [1, 1]]}]}},
            "play": "fade"}}
    ]})");
    ASSERT_TRUE(testing::succeeded(load()));
    Object& pulse = game->find("Pulse");
    Object& fading = game->find("Auto");
    EXPECT_FLOAT_EQ(pulse.scale, 1.f);
    EXPECT_TRUE(pulse.animator->playing.empty());
    EXPECT_NEAR(fading.image->color.a, 1.0 / 60.0, 1e-4); // "play" started with the load frame

    ASSERT_TRUE(testing::succeeded(game->app().click(game->find("Go"))));
    game->step(0.5);
    EXPECT_NEAR(pulse.scale, 2.f, 1e-3);
    EXPECT_NEAR(fading.image->color.a, 0.5 + 1.0 / 60.0, 1e-3);

    game->step(0.6); // past the end: the last key holds and the animation stops
    EXPECT_FLOAT_EQ(pulse.scale, 3.f);
    EXPECT_TRUE(pulse.animator->playing.empty());
    EXPECT_FLOAT_EQ(fading.image->color.a, 1.f);

    ProbeController& hub = probe(*game->app().scene());
    ASSERT_TRUE(hub.callHandler("trigger", "twirl"));
    game->step(0.75); // a loop of 0.5 s: a quarter turn into the second round
    EXPECT_NEAR(pulse.rotation, 90.f, 0.1);
    EXPECT_EQ(pulse.animator->playing, "spin");
    EXPECT_FLOAT_EQ(pulse.scale, 3.f);

    hub.callHandler("trigger", "nope");
    EXPECT_THAT(hub.calls, ElementsAre("no trigger nope"));
    EXPECT_EQ(pulse.animator->playing, "spin");
}

TEST_F(SceneInAppTest, TrackAnimatesADescendantOfTheAnimatorsObject) {
    writeScene(R"({"objects": [
        {"name": "Badge", "image": {"color": "red"}, "animator": {
            "animations": {"show": {"tracks": [{"path": "Label", "property": "alpha", "keys": [[0, 0], [1, 1]]}]}},
            "play": "show"},
         "children": [{"name": "Label", "text": {"text": "New", "color": "white"}}]}
    ]})");
    ASSERT_TRUE(testing::succeeded(load()));
    game->step(0.5);
    EXPECT_NEAR(game->find("Badge/Label").text->color.a, 0.5 + 1.0 / 60.0, 1e-3);
    EXPECT_FLOAT_EQ(game->find("Badge").image->color.a, 1.f);
}

TEST_F(SceneInAppTest, ABrokenFileLeavesTheShownSceneAsItWas) {
    writeScene(R"({"objects": [{"name": "Hub", "controllers": [{"type": "nosuchcontroller"}]}]})");
    Scene* before = game->app().scene();
    const Result<void> loaded = load();
    EXPECT_FALSE(loaded.ok());
    EXPECT_THAT(loaded.error(),
                HasSubstr("content/scenes/probe.json: object 'Hub': unknown controller 'nosuchcontroller'"));
    EXPECT_EQ(game->app().scene(), before);
    EXPECT_EQ(game->app().scenes().activeName(), "splash");
}

TEST_F(SceneInAppTest, AnObjectDestroyedByAnEarlierUpdateIsNotUpdated) {
    writeScene(R"({"objects": [
        {"name": "First", "controllers": [{"type": "probe", "fields": {"target": "Second"}}]},
        {"name": "Second", "controllers": [{"type": "probe"}],
         "children": [{"name": "Inner", "controllers": [{"type": "probe"}]}]},
        {"name": "Third", "controllers": [{"type": "probe"}]}
    ]})");
    ASSERT_TRUE(testing::succeeded(load()));
    game->frames(1);
    EXPECT_THAT(game->app().shared<ProbeUpdates>().names, ElementsAre("First", "Third", "First", "Third"));
    EXPECT_EQ(game->app().scene()->find("Second"), nullptr);
}

} // namespace
} // namespace lumbrik
