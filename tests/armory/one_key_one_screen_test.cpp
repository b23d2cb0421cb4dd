/*
 * Runs the key-handling systems of the HUD, the options screen, the armory and the pause together
 * and checks that one key press acts on one screen. A test puts keys into the shared button input,
 * updates the app once, and reads the outcome from the world's resources, which the systems share.
 * The table of screens feeds one test that shows a screen, opens an overlay over it, presses a
 * closing key and looks for effects that leaked through. Two further tests cover the large map and
 * the frame in which the options screen has just closed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "app/options_screen.hpp"
#include "app/probe_status.hpp"
#include "app/settings.hpp"
#include "armory/armory_interaction.hpp"
#include "armory/armory_state.hpp"
#include "armory_fixture.hpp"
#include "engine/app.hpp"
#include "engine/input/input.hpp"
#include "engine/window/window.hpp"
#include "hud/hud.hpp"
#include "run/run_rules.hpp"
#include "scene/gameplay.hpp"
#include "test_protocol/launch_options.hpp"

namespace {

using engine::KeyCode;

// The four systems that take keys, registered as the game registers them (HUD,
// settings, armory; the pause key early in the frame), over a headless window.
struct Screens {
    // Member order matters: world is a reference into app and has to come after it, and folder,
    // declared first, is destroyed after the app.
    armory_fixture::Folder folder;
    engine::App app;
    engine::World& world = app.world();

    Screens() {
        const auto config = combat_fixture::config();
        world.insert_resource(config);
        world.insert_resource(combat_fixture::forest_state(config));
        world.insert_resource(armory_fixture::store());
        world.insert_resource(hud::UiState{});
        world.insert_resource(gameplay::Session{});
        world.insert_resource(gameplay::Controls{});
        world.insert_resource(run_rules::RunOptions{});
        world.insert_resource(settings::Settings{});
        world.insert_resource(settings::SettingsMenu{});
        world.insert_resource(armory::Armory{});
        world.insert_resource(engine::Assets<engine::Image>{});
        // The icons are made from the image store already in the world, so that store has to be
        // inserted first.
        world.insert_resource(armory_fixture::icons(world.resource<engine::Assets<engine::Image>>()));
        world.insert_resource(engine::ButtonInput<KeyCode>{});
        world.insert_resource(engine::ButtonInput<engine::MouseButton>{});
        launch::ProbeStatus status;
        status.ready = status.presented = true;
        world.insert_resource(status);
        engine::WindowSettings window;
        window.resolution.width = 1280;
        window.resolution.height = 720;
        world.spawn(window, engine::PrimaryWindow{});
        // PreUpdate runs ahead of Update, so the pause key is handled before the other screens see
        // the same press.
        app.add_systems(engine::PreUpdate, gameplay::toggle_pause);
        app.add_systems(engine::Update, hud::handle_buttons);
        options_screen::add_settings_screen(app);
        // The explicit order lets the armory handle a key before the HUD's buttons do, whatever
        // the order of registration.
        app.add_systems(engine::Update, armory::handle_armory_input | engine::before(hud::handle_buttons));
    }

    // Runs one frame with the given keys pressed. The input is cleared before the release and
    // again after it, so neither the press nor the release is carried into the next frame as a
    // fresh event.
    void frame(std::initializer_list<KeyCode> keys = {}) {
        auto& input = world.resource<engine::ButtonInput<KeyCode>>();
        for (KeyCode key : keys) input.press(key);
        app.update();
        input.clear();
        for (KeyCode key : keys) input.release(key);
        input.clear();
    }
    hud::UiState& ui() { return world.resource<hud::UiState>(); }
    settings::SettingsMenu& menu() { return world.resource<settings::SettingsMenu>(); }
    armory::Armory& armory() { return world.resource<armory::Armory>(); }
    gameplay::Session& session() { return world.resource<gameplay::Session>(); }
    combat::RunState& state() { return world.resource<combat::RunState>(); }
    // Counts the click cues gathered in the run state so far, so a caller that wants the clicks of
    // one key must empty the cues first.
    std::size_t clicks() {
        return static_cast<std::size_t>(std::ranges::count(state().cues, std::string_view("button_click")));
    }
    // A missing message resource counts as no request to quit; otherwise an id counter above zero
    // shows that an exit message was written.
    bool quit() {
        const auto* exits = world.get_resource<engine::Messages<engine::AppExit>>();
        return exits && exits->next_id() > 0;
    }

    // The options screen opened over what is shown, its focus on "Done".
    void open_options() {
        // The first frame runs with the screen open before focus is set. Shift+Tab then steps
        // backwards from focus 0 to reach the last control.
        menu().open = true;
        frame();
        menu().focus = 0;
        frame({KeyCode::ShiftLeft, KeyCode::Tab});
    }
};

// What is on screen before the overlay opens, and what must still hold once the
// key that closes the overlay has been pressed and two more frames have run.
struct Screen {
    const char* name;
    std::initializer_list<KeyCode> keys;  // each closes the overlay
    // Sets up the state underneath; the test runs a frame after it, before the overlay opens.
    std::function<void(Screens&)> show;
    // Must leave the options screen open or the armory visible, which the test asserts before
    // pressing the key.
    std::function<void(Screens&)> overlay;
    std::function<std::string(Screens&, KeyCode)> unchanged;  // empty when it holds
};

// Returns the first thing that went wrong as text, so a failed comparison with the empty string
// names the leak. The key is ignored, since all closing keys must leave the lobby alike.
std::string lobby_kept(Screens& s, KeyCode) {
    if (s.ui().started) return "a run started";
    if (s.menu().open) return "the options screen opened again";
    if (!s.armory().visible || s.armory().page != 0) return "the lobby left its home page";
    if (s.quit()) return "the game quit";
    return "";
}

// Each check matches a way the closing key could have acted on the pause menu below: resuming,
// opening the options again, or leaving the run.
std::string pause_kept(Screens& s, KeyCode) {
    if (!s.session().paused) return "the run resumed";
    if (s.menu().open) return "the options screen opened again";
    if (!s.ui().started) return "the run left for the main menu";
    return "";
}

// The armory covers the finished run: the lobby acts on the key (Enter starts a run), the
// results screen under it must not act as well.
std::string results_covered(Screens& s, KeyCode key) {
    // The cues were emptied after the armory opened, so more than one click can only come from the
    // key press and the frames after it.
    if (s.clicks() > 1) return "two screens took the key";
    // Enter returns before lobby_kept, which would report the started run as a failure. For Space
    // and Escape lobby_kept wants no run started, although the setup had set started, so opening
    // the armory must have cleared it.
    if (key == KeyCode::Enter) return s.ui().started ? "" : "the lobby did not start a run";
    return lobby_kept(s, key);
}

const Screen SCREENS[] = {
    {"lobby",
     {KeyCode::Enter, KeyCode::Space, KeyCode::Escape},
     [](Screens&) {},
     [](Screens& s) { s.open_options(); },
     lobby_kept},
    {"pause menu",
     {KeyCode::Enter, KeyCode::Space, KeyCode::Escape},
     [](Screens& s) {
         s.ui().started = true;
         s.session().paused = true;
     },
     [](Screens& s) { s.open_options(); },
     pause_kept},
    // The results screen's "Talents & gear": the armory covers the finished run.
    {"results",
     {KeyCode::Enter, KeyCode::Space, KeyCode::Escape},
     [](Screens& s) {
         s.ui().started = true;
         s.state().dead = true;
         s.session().paused = true;
     },
     [](Screens& s) {
         // Opening is a request that a frame turns into a visible armory. Cues from that frame are
         // then dropped, so the click count starts with the closing key.
         s.armory().open = true;
         s.frame();
         s.state().cues.clear();
     },
     results_covered},
};

TEST(one_key_one_screen, the_key_that_closes_an_overlay_stops_there) {
    for (const Screen& screen : SCREENS)
        for (KeyCode key : screen.keys) {
            // A new world for each key, so that nothing one key changed can hide or cause a
            // failure for the next.
            Screens s;
            screen.show(s);
            s.frame();
            screen.overlay(s);
            ASSERT_TRUE(s.menu().open || s.armory().visible) << screen.name;
            s.frame({key});
            EXPECT_FALSE(s.menu().open) << screen.name << ", key " << static_cast<int>(key);
            s.frame();
            s.frame();
            EXPECT_EQ(screen.unchanged(s, key), "") << screen.name << ", key " << static_cast<int>(key);
        }
}

TEST(one_key_one_screen, keys_on_the_large_map_reach_the_map_only) {
    struct Case {
        KeyCode key;
        bool map_open;
        bool paused;
    };
    // Escape and Enter neither pause nor resume under the map; M closes it and gives back
    // the pause it found.
    for (const Case& c : {Case{KeyCode::Escape, true, true}, Case{KeyCode::Enter, true, true},
                          Case{KeyCode::Space, true, true}, Case{KeyCode::KeyM, false, false}}) {
        Screens s;
        s.ui().started = true;
        // The run starts unpaused, so the expected pause under the open map comes from the map
        // itself, and closing with M must bring back false.
        s.session().paused = false;
        s.frame();
        // The first M opens the map; in the last case the second M, pressed in a later frame,
        // closes it.
        s.frame({KeyCode::KeyM});
        ASSERT_TRUE(s.ui().large_map);
        s.frame({c.key});
        s.frame();
        EXPECT_EQ(s.ui().large_map, c.map_open) << static_cast<int>(c.key);
        EXPECT_EQ(s.session().paused, c.paused) << static_cast<int>(c.key);
        EXPECT_FALSE(s.menu().open);
    }
}

TEST(one_key_one_screen, the_pause_key_waits_out_the_frame_the_options_screen_closed) {
    Screens s;
    s.ui().started = true;
    s.session().paused = true;
    s.frame();
    // The flag is set by hand and the pause system called directly, not through a frame, so no
    // other system can reset the flag or use the Escape press in between. The pause must survive
    // that press.
    s.menu().just_closed = true;
    s.world.resource<engine::ButtonInput<KeyCode>>().press(KeyCode::Escape);
    gameplay::toggle_pause(s.world);
    EXPECT_TRUE(s.session().paused);
}

}  // namespace
