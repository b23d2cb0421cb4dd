/*
 * Checks the window layer from its size arithmetic up to a running app. WindowSettings is the
 * wanted state: the tests change it and look at what the SDL window, or SDL itself, does after the
 * next apply or update. Keyboard text travels the other way, from SDL's event queue through an
 * update into TextInput messages. The windows opened here stay hidden.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "engine/input/input_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"

using namespace engine;

namespace {

// A 32 x 32 window that never shows.
WindowPlugin small_hidden_window() {
    WindowPlugin plugin;
    plugin.primary_window.visible = false;
    plugin.primary_window.resolution.width = 32;
    plugin.primary_window.resolution.height = 32;
    return plugin;
}

}  // namespace

TEST(window_resolution, a_scale_factor_override_makes_the_size_physical) {
    WindowResolution r;
    r.width = 1280;
    r.height = 800;
    r.base_scale_factor = 2.0f;
    // Width and height are logical: without an override the base scale applies, 1280 x 2 = 2560.
    EXPECT_EQ(r.physical_width(), 2560u);
    // The override replaces the base scale and is not multiplied with it: 1280 x 1 = 1280.
    r.scale_factor_override = 1.0f;
    EXPECT_EQ(r.physical_width(), 1280u);
    EXPECT_EQ(r.physical_height(), 800u);
    r.set_physical_resolution(1920, 1080);
    // Setting a physical size stores it divided by the scale in force, 1920 / 1. Dividing by the
    // base scale would give 960.
    EXPECT_FLOAT_EQ(r.width, 1920.0f);
}

TEST(window_sdl, changed_settings_resize_the_drawable_without_a_window_manager) {
    WindowSettings settings;
    settings.visible = false;
    settings.resolution.width = 64;
    settings.resolution.height = 48;
    auto window = SdlWindow::open(settings);
    ASSERT_TRUE(window.has_value()) << window.error();
    EXPECT_EQ((*window)->drawable_size(), glm::uvec2(64, 48));
    settings.resolution.width = 96;
    settings.resolution.height = 40;
    settings.title = "renamed";
    settings.cursor.grab_mode = CursorGrabMode::Locked;
    settings.cursor.visible = false;
    (*window)->apply(settings);
    // Read straight after apply, with no events handled in between, so the new size must already
    // be in effect.
    EXPECT_EQ((*window)->drawable_size(), glm::uvec2(96, 40));
}

TEST(window_plugin, the_window_loop_ends_with_the_code_of_the_exit_request) {
    App app;
    app.add_plugins(small_hidden_window());
    auto windows = app.world().query<Entity, With<PrimaryWindow>, With<WindowSettings>>();
    ASSERT_EQ(windows.count(), 1u);
    int frames = 0;
    app.add_systems(Update, [&frames](MessageWriter<AppExit> exit) {
        // Writes the request once, in the third frame. The count of 3 after run() shows that this
        // frame is the last and no fourth begins.
        if (++frames == 3) exit.write(AppExit{7});
    });
    EXPECT_EQ(app.run(), 7);
    EXPECT_EQ(frames, 3);
}

TEST(window_keys, sdl_scancodes_map_to_physical_key_codes) {
    EXPECT_EQ(key_code_from_scancode(4), KeyCode::KeyA);     // SDL_SCANCODE_A
    EXPECT_EQ(key_code_from_scancode(26), KeyCode::KeyW);    // SDL_SCANCODE_W
    EXPECT_EQ(key_code_from_scancode(39), KeyCode::Digit0);  // SDL_SCANCODE_0
    EXPECT_EQ(key_code_from_scancode(69), KeyCode::F12);     // SDL_SCANCODE_F12
    EXPECT_EQ(key_code_from_scancode(70), KeyCode::PrintScreen);
    EXPECT_EQ(key_code_from_scancode(227), KeyCode::SuperLeft);
    // Lies beyond SDL's scancode range, so the lookup must cope with numbers that no key has.
    EXPECT_EQ(key_code_from_scancode(1000), KeyCode::Unidentified);
}

namespace {

// A text event as the desktop sends one for a typed character.
void push_text(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // Copies at most one byte less than the buffer holds. The event was zeroed, so the text stays
    // terminated even when it is cut.
    std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
    SDL_PushEvent(&event);
}

std::vector<std::string> typed_this_frame(World& world) {
    std::vector<std::string> texts;
    // Reads from the first message still held, not from a reader's position, so text kept from an
    // earlier frame would be listed too.
    for (const TextInput& message : world.resource<Messages<TextInput>>().since(0)) texts.push_back(message.text);
    return texts;
}

}  // namespace

TEST(window_text, text_input_is_off_at_start_and_on_only_while_the_settings_ask_for_it) {
    // SDL switches text input on when video starts on some desktops.
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    // Turned on by hand, so the check below fails unless the plugins switch it off themselves,
    // before the first update.
    SDL_StartTextInput();
    App app;
    app.add_plugins(small_hidden_window());
    app.add_plugins(InputPlugin{});
    EXPECT_FALSE(SDL_IsTextInputActive());

    Entity window;
    for (Entity e : app.world().query<Entity, With<PrimaryWindow>>()) window = e;
    app.world().get_mut<WindowSettings>(window)->text_input = true;
    app.update();
    EXPECT_TRUE(SDL_IsTextInputActive());
    push_text("z");
    // One character of two UTF-8 bytes, which must arrive whole as a single message.
    push_text("\xC3\x9F");
    app.update();
    EXPECT_EQ(typed_this_frame(app.world()), (std::vector<std::string>{"z", "\xC3\x9F"}));

    app.world().get_mut<WindowSettings>(window)->text_input = false;
    app.update();
    EXPECT_FALSE(SDL_IsTextInputActive());
    // SDL counts how often a subsystem is started, so this gives back just the start made at the
    // top of the test.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
