#include "support/test_app.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace lumbrik {
namespace {

using testing::TestApp;

// Window input on the start menu: taps reach the button under the pointer, and keys typed into a
// focused field are text, not game keys.
class WindowInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        game.step(2.1);
        ASSERT_EQ(game->scenes().activeName(), "start");
        game.step(0.7); // entry slide done
    }

    void tap(Object& o) {
        const float cx = o.laidOut.x + o.laidOut.w / 2, cy = o.laidOut.y + o.laidOut.h / 2;
        for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event e{};
            e.type = type;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = static_cast<Sint32>(cx);
            e.button.y = static_cast<Sint32>(cy);
            game->handleEvent(e);
        }
    }

    void key(SDL_Keycode sym, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = sym;
        game->handleEvent(e);
    }

    void text(const char* s) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, s, sizeof e.text.text);
        game->handleEvent(e);
    }

    TestApp game{"input"};
};

TEST_F(WindowInputTest, TapOnMenuButtonOpensTheOverlay) {
    tap(game.find("ResponseUI/GamePanel/MenuButton"));
    game.step(0.5);
    EXPECT_FLOAT_EQ(game.find("ResponseUI/GamePanel/MenuOverlay").y, 0.f);
}

TEST_F(WindowInputTest, DialogShadeBlocksTheButtonsUnderIt) {
    game.find("ResponseUI/GamePanel/ExitDialog").setActive(true);
    // The menu button lies under the dialog's shade: the tap must not open the overlay.
    tap(game.find("ResponseUI/GamePanel/MenuButton"));
    game.step(0.5);
    EXPECT_FLOAT_EQ(game.find("ResponseUI/GamePanel/MenuOverlay").y, 800.f);
}

TEST_F(WindowInputTest, TypingIntoTheNameFieldStoresTheNameAndPressesNoKeys) {
    Object& field = game.find("ResponseUI/GamePanel/Greeting/NameBox/NameField");
    tap(field);
    ASSERT_TRUE(field.inputField->focused);
    text("A");
    key(SDLK_a, true);
    EXPECT_FALSE(game->device().keyHeld("A"));
    text("nna");
    key(SDLK_BACKSPACE, true);
    EXPECT_EQ(game->prefs().getString("User"), "Ann");
    EXPECT_EQ(game.find("ResponseUI/GamePanel/Greeting/username").text->text, "Welcome  Ann");

    // Escape leaves the field first; only then is it the back key again.
    key(SDLK_ESCAPE, true);
    EXPECT_FALSE(field.inputField->focused);
    EXPECT_FALSE(game->device().backKeyHeld());
    key(SDLK_ESCAPE, false);
    key(SDLK_ESCAPE, true);
    EXPECT_TRUE(game->device().backKeyHeld());
}

TEST_F(WindowInputTest, AKeyLetGoWhileAFieldHasTheFocusIsReleased) {
    Object& field = game.find("ResponseUI/GamePanel/Greeting/NameBox/NameField");
    key(SDLK_ESCAPE, true);
    game.frames(1);
    game.find("ResponseUI/GamePanel/ExitDialog").setActive(false);
    tap(field);
    ASSERT_TRUE(field.inputField->focused);
    key(SDLK_ESCAPE, false); // let go while typing: the game must not think it is still down
    EXPECT_FALSE(game->device().backKeyHeld());
    key(SDLK_ESCAPE, true); // leaves the field
    key(SDLK_ESCAPE, false);
    key(SDLK_ESCAPE, true); // the back key again, and a press
    EXPECT_TRUE(game->device().backKeyPressed());
}

TEST_F(WindowInputTest, NameFieldKeepsToItsCharacterLimit) {
    Object& field = game.find("ResponseUI/GamePanel/Greeting/NameBox/NameField");
    tap(field);
    for (const char* part : {"Ünïcödé", "Nämes", "Lönger", "Still"})
        text(part);
    EXPECT_EQ(field.inputField->text, "ÜnïcödéNämes"); // 12 code points; the next part would pass 15
}

// One step back per press: the back key (and A where the screen returns on it) held for a second
// leaves the screen once; held on into the next screen it does nothing there.
TEST(BackKeyTest, AHeldKeyStepsBackOneScreen) {
    struct Case {
        const char* from;
        const char* key;
        const char* to;
    };
    const Case cases[] = {
        {"user_multiplayer_stats", "Escape", "multiplayer_category_select"},
        {"multiplayer_menu", "Escape", "multiplayer_category_select"},
        {"multiplayer_category_select", "Escape", "start"},
        {"levelfailed", "Escape", "levels"},
        {"levelcompleted", "A", "levels"},
        {"categories", "Escape", "start"},
        {"imprint", "Escape", "start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        TestApp game{"back-key"};
        game.load(c.from);
        game.step(0.7);
        game->device().setKey(c.key, true);
        game.step(1.5);
        game->device().setKey(c.key, false);
        game.step(1.0);
        EXPECT_EQ(game->scenes().activeName(), c.to);
    }
}

} // namespace
} // namespace lumbrik
