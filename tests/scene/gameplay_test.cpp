/*
 * Checks the gameplay layer from single functions up to running apps: input and pause frames,
 * restart and body steps, pose and camera arithmetic, held items and the movement playtest's
 * report. The plain tests set up a view or state, call one function and compare what it leaves in
 * Session, Controls, ViewRig or its return value. SceneApp adds the plugin to an app whose clock
 * is set by hand, so that a test decides how many fixed steps fit in an update. EntityApp spawns
 * the player in a start-up system, and its tests read entities and assets back after each update.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/probe_status.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "engine/prelude.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/components.hpp"
#include "engine/render/visibility.hpp"
#include "hud/hud.hpp"
#include "preview/preview.hpp"
#include "scene/gameplay.hpp"
#include "test_protocol/launch_options.hpp"

namespace {

using engine::KeyCode;
constexpr float PI = std::numbers::pi_v<float>;

// --- input ----------------------------------------------------------------------------------

struct InputFixture {
    engine::ButtonInput<KeyCode> keys;
    // The session starts running here, while the plugin's own default is paused.
    gameplay::Session session{false, false};
    gameplay::Controls controls;
    gameplay::ViewRig rig;
    gameplay::InputView view;

    // The view holds a pointer to this fixture's keys, so a copied fixture would go on reading the
    // keys of the original.
    InputFixture() {
        view.keys = &keys;
        view.ready = true;
        view.started = true;
    }
    // Clearing the keys ends the frame: new presses are forgotten, but held keys stay held. Motion
    // and wheel are left in the view, so calling this again applies them a second time unless the
    // test resets them.
    gameplay::InputEffects frame() {
        auto effects = gameplay::read_input_frame(view, session, controls, rig);
        keys.clear();
        return effects;
    }
};

struct KeyCase {
    std::vector<KeyCode> held;
    float move_x;
    float move_y;
    bool crouch;
};

TEST(gameplay_input, key_table_gives_the_move_axes_and_crouch) {
    // Opposite keys cancel: W with S gives 0, and A with D gives 0 sideways while W still gives 1
    // forward. Either Shift key crouches, alone or together with a move.
    const KeyCase cases[] = {
        {{KeyCode::KeyW}, 0, 1, false},
        {{KeyCode::KeyS}, 0, -1, false},
        {{KeyCode::KeyW, KeyCode::KeyS}, 0, 0, false},
        {{KeyCode::KeyA}, -1, 0, false},
        {{KeyCode::KeyD}, 1, 0, false},
        {{KeyCode::KeyA, KeyCode::KeyD, KeyCode::KeyW}, 0, 1, false},
        {{KeyCode::ShiftLeft}, 0, 0, true},
        {{KeyCode::ShiftRight, KeyCode::KeyD}, 1, 0, true},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each row keeps the held keys and controls of one row out of the
        // next.
        InputFixture f;
        for (KeyCode key : c.held) f.keys.press(key);
        f.frame();
        EXPECT_EQ(f.controls.move_x, c.move_x);
        EXPECT_EQ(f.controls.move_y, c.move_y);
        EXPECT_EQ(f.controls.crouch, c.crouch);
    }
}

TEST(gameplay_input, jump_and_restart_latch_until_consumed) {
    InputFixture f;
    f.keys.press(KeyCode::Space);
    f.frame();
    f.keys.release(KeyCode::Space);
    // Space is already up in this frame. If the flag followed the key, a tap that fell between two
    // movement steps would be lost.
    f.frame();
    EXPECT_TRUE(f.controls.jump);  // no movement step consumed it yet
    f.keys.press(KeyCode::KeyR);
    f.frame();
    EXPECT_TRUE(f.controls.restart);
    f.controls.jump = false;  // consumed
    f.frame();
    EXPECT_FALSE(f.controls.jump);
}

TEST(gameplay_input, mouse_look_wheel_and_cursor_grab) {
    InputFixture f;
    f.view.sensitivity = 200;
    // Sensitivity scales as a percentage: at 200, 100 units of motion turn 100 * 0.0025 * 2 = 0.5
    // rad. The yaw goes from 0 to -0.5 and is wrapped into the positive range, hence 2 * PI - 0.5.
    f.view.motion = {100.0f, 0.0f};
    const auto effects = f.frame();
    EXPECT_NEAR(f.rig.yaw, 2.0f * PI - 0.5f, 1e-5f);
    ASSERT_TRUE(effects.cursor);
    EXPECT_EQ(effects.cursor->grab_mode, engine::CursorGrabMode::Locked);
    EXPECT_FALSE(effects.cursor->visible);

    f.view.sensitivity = 100;
    // At sensitivity 100 the same 0.0025 rad per unit gives 40 * 0.0025 = 0.1.
    f.view.motion = {0.0f, 40.0f};
    const float before = f.rig.pitch;
    f.frame();
    EXPECT_NEAR(f.rig.pitch, before + 0.1f, 1e-6f);  // down raises the pitch
    f.view.invert_y = true;
    // The motion is still 40 from the frame before, so with the axis inverted it takes back
    // exactly the 0.1 just added.
    f.frame();
    EXPECT_NEAR(f.rig.pitch, before, 1e-6f);
    // Inversion is still on, so this upward motion raises the pitch, and the upper limit of 1.45
    // stops it.
    f.view.motion = {0.0f, -100000.0f};
    f.frame();
    EXPECT_EQ(f.rig.pitch, 1.45f);

    // Motion is reset so that the following frames change the distance alone. One wheel line
    // brings the camera 0.5 closer, from the default 4.0 to 3.5.
    f.view.motion = {};
    f.view.wheel = {engine::MouseScrollUnit::Line, {0.0f, 1.0f}};
    f.frame();
    EXPECT_FLOAT_EQ(f.rig.distance, 3.5f);
    f.rig.distance = 6.0f;
    // Pixel scrolling counts 100 pixels as a line: 250 pixels are 2.5 lines, and 6.0 - 2.5 * 0.5 =
    // 4.75.
    f.view.wheel = {engine::MouseScrollUnit::Pixel, {0.0f, 250.0f}};
    f.frame();
    EXPECT_FLOAT_EQ(f.rig.distance, 4.75f);
    // A wheel burst counts at most four lines per frame.
    f.view.wheel = {engine::MouseScrollUnit::Line, {0.0f, 30.0f}};
    // Uncapped, 30 lines would ask for 15 units. Four lines give 4.75 - 2.0 = 2.75.
    f.frame();
    EXPECT_FLOAT_EQ(f.rig.distance, 2.75f);
    // The burst is still in the view and would lead to 0.75, but the nearest allowed distance is
    // 2.5.
    f.frame();
    EXPECT_FLOAT_EQ(f.rig.distance, 2.5f);
}

TEST(gameplay_input, gates_by_mode_interface_and_outcome) {
    struct Case {
        const char* name;
        bool any_test_flag, started, run_over, choice, panel;
        bool moves;
        bool restart_on_r;
        bool grabbed;
    };
    // Movement, restart and cursor grab are separate results. After death R still asks for a
    // restart although the body takes no moves and the cursor is free; in the other blocked rows R
    // does nothing either.
    const Case cases[] = {
        {"running", false, true, false, false, false, true, true, true},
        {"automated mode", true, true, false, false, false, false, false, false},
        {"menus", false, false, false, false, false, false, false, false},
        {"choice open", false, true, false, true, false, false, false, false},
        {"panel open", false, true, false, false, true, false, false, false},
        {"dead", false, true, true, false, false, false, true, false},
    };
    for (const auto& c : cases) {
        InputFixture f;
        f.view.any_test_flag = c.any_test_flag;
        f.view.started = c.started;
        f.view.run_over = c.run_over;
        // Setting choice_closed to true is what shuts the controls off, so the row called "choice
        // open" passes true here.
        f.view.choice_closed = c.choice;
        f.view.panel_open = c.panel;
        f.keys.press(KeyCode::KeyW);
        f.keys.press(KeyCode::KeyR);
        f.keys.press(KeyCode::ShiftLeft);
        const auto effects = f.frame();
        EXPECT_EQ(f.controls.move_y != 0.0f, c.moves) << c.name;
        EXPECT_EQ(f.controls.crouch, c.moves) << c.name;
        EXPECT_EQ(f.controls.restart, c.restart_on_r) << c.name;
        // This has to be an assertion, because the next line dereferences the optional.
        ASSERT_TRUE(effects.cursor) << c.name;
        EXPECT_EQ(effects.cursor->grab_mode == engine::CursorGrabMode::Locked, c.grabbed) << c.name;
    }
}

TEST(gameplay_input, focus_loss_and_system_keys_pause_by_themselves) {
    InputFixture f;
    f.view.focused = false;
    // W is held, yet the move axis must end at 0: the pause takes effect in the very frame that
    // finds the focus gone.
    f.keys.press(KeyCode::KeyW);
    auto effects = f.frame();
    EXPECT_TRUE(f.session.paused);
    EXPECT_TRUE(f.session.auto_paused);
    EXPECT_EQ(f.controls.move_y, 0.0f);
    EXPECT_TRUE(effects.cursor->visible);

    InputFixture shot;
    // F2 has two effects in one frame: it asks for a screenshot and pauses the session just as a
    // lost focus does.
    shot.keys.press(KeyCode::F2);
    effects = shot.frame();
    EXPECT_TRUE(effects.screenshot);
    EXPECT_TRUE(shot.session.auto_paused);

    engine::ButtonInput<KeyCode> chord;
    chord.press(KeyCode::SuperLeft);
    chord.press(KeyCode::ShiftRight);
    // Both modifiers stay held after the clear and only their new-press marks go. Holding them is
    // therefore not enough, and the S pressed below completes the chord.
    chord.clear();
    EXPECT_FALSE(gameplay::system_key_pressed(chord));  // nothing pressed this frame
    chord.press(KeyCode::KeyS);
    EXPECT_TRUE(gameplay::system_key_pressed(chord));
}

TEST(gameplay_input, screenshot_file_name) {
    EXPECT_EQ(gameplay::screenshot_path("/base", 1234),
              std::filesystem::path("/base/screenshots/TellwickDunmarrows-1234.png"));
}

// --- pause ----------------------------------------------------------------------------------

struct PauseFixture {
    engine::ButtonInput<KeyCode> keys;
    gameplay::Session session{false, false};
    gameplay::Controls controls;
    gameplay::PauseView view;
    PauseFixture() {
        view.keys = &keys;
        view.presented = true;
        view.started = true;
    }
    // Plays one whole key stroke: down, one toggle frame, then up and cleared. Without the release
    // and clear, a second press of the same key would not count as new.
    void press(KeyCode key) {
        keys.press(key);
        gameplay::toggle_pause_frame(view, session, controls);
        keys.release(key);
        keys.clear();
    }
};

TEST(gameplay_pause, escape_and_enter_walk_the_three_states) {
    PauseFixture f;
    f.press(KeyCode::Escape);
    EXPECT_TRUE(f.session.paused);
    f.press(KeyCode::Escape);
    EXPECT_FALSE(f.session.paused);
    // Paused by the program: Escape keeps the pause, now the player's.
    f.session = {true, true};
    // The first Escape drops auto_paused alone, so it takes a second one to leave the pause.
    f.press(KeyCode::Escape);
    EXPECT_TRUE(f.session.paused);
    EXPECT_FALSE(f.session.auto_paused);
    f.press(KeyCode::Escape);
    EXPECT_FALSE(f.session.paused);
    // Enter resumes either pause, only with the focus.
    f.session = {true, true};
    f.view.focused = false;
    f.press(KeyCode::Enter);
    EXPECT_TRUE(f.session.paused);
    f.view.focused = true;
    f.press(KeyCode::NumpadEnter);
    EXPECT_TRUE(f.session.paused) << "the keypad's Enter is not the resume key";
    // Stands for an axis value left over from before the pause. Resuming has to zero it, or the
    // body would walk on without a key being held.
    f.controls.move_y = 1.0f;
    f.press(KeyCode::Enter);
    EXPECT_FALSE(f.session.paused);
    EXPECT_FALSE(f.session.auto_paused);
    EXPECT_EQ(f.controls.move_y, 0.0f);
}

TEST(gameplay_pause, escape_does_nothing_outside_a_running_free_run) {
    struct Case {
        const char* name;
        // Each row spoils one condition of a fixture in which Escape would otherwise pause, so a
        // failing row names the gate that broke. The lambdas capture nothing and therefore convert
        // to plain function pointers.
        void (*set)(gameplay::PauseView&);
    };
    const Case cases[] = {
        {"loading", [](gameplay::PauseView& v) { v.presented = false; }},
        {"menus", [](gameplay::PauseView& v) { v.started = false; }},
        {"dead", [](gameplay::PauseView& v) { v.run_over = true; }},
        {"level-up choice", [](gameplay::PauseView& v) { v.choice_closed = true; }},
        {"large map", [](gameplay::PauseView& v) { v.panel_open = true; }},
        {"options screen", [](gameplay::PauseView& v) { v.menu_open = true; }},
    };
    for (const auto& c : cases) {
        PauseFixture f;
        c.set(f.view);
        f.press(KeyCode::Escape);
        EXPECT_FALSE(f.session.paused) << c.name;
    }
}

// --- movement -------------------------------------------------------------------------------

TEST(gameplay_movement, restart_resets_body_blocks_rig_and_input) {
    gameplay::SceneEpoch epoch;
    physics::PlayerMotion motion;
    motion.position = {3, 1, -4};
    motion.walked = 9;
    physics::BlockWorld world;
    // A block changed during the run: no longer solid, and in state 2 where it began in state 1.
    // The restart has to make it solid again and copy initial_state back into state.
    physics::BlockBox box;
    box.max = glm::vec3(1);
    box.solid = false;
    box.state = 2;
    box.initial_state = 1;
    world.boxes.push_back(box);
    // The fields are yaw, pitch, wanted distance and shown distance, each set away from its
    // default so that a reset is visible.
    gameplay::ViewRig rig{1, 1, 7, 2};
    gameplay::Controls controls{1, 1, true, true, true};
    gameplay::restart_run(epoch, motion, world, rig, controls);
    EXPECT_EQ(epoch.value, 1u);
    EXPECT_EQ(motion.position, glm::vec3(0, 0, 2));
    // The previous position must move along with the current one. The drawn root lies between the
    // two, so a stale value would show the body sliding in from (3, 1, -4).
    EXPECT_EQ(motion.previous_position, glm::vec3(0, 0, 2));
    EXPECT_EQ(motion.walked, 0.0f);
    EXPECT_TRUE(motion.on_ground);
    EXPECT_TRUE(world.boxes[0].solid);
    EXPECT_EQ(world.boxes[0].state, 1);
    EXPECT_EQ(rig.pitch, 0.28f);
    EXPECT_EQ(rig.shown_distance, 4.0f);
    EXPECT_FALSE(controls.restart);
    EXPECT_EQ(controls.move_x, 0.0f);
}

TEST(gameplay_movement, a_crouch_under_a_low_block_holds_until_the_block_is_gone) {
    combat::RunState state;
    physics::PlayerMotion motion;
    physics::BlockWorld world;
    physics::BlockBox ground;
    ground.min = {-10, -1, -10};
    ground.max = {10, 0, 10};
    world.boxes.push_back(ground);
    physics::BlockBox low;
    // The block covers the start point at (0, 0, 2), and its underside at 1.6 leaves room for the
    // crouched body but not for the standing one.
    low.min = {-1, 1.6f, 1};
    low.max = {1, 2.6f, 3};
    world.boxes.push_back(low);
    world.rebuild();
    gameplay::Controls controls;
    controls.crouch = true;
    gameplay::step_body(state, controls, motion, world, 0.0f, 1.0f / 120.0f);
    EXPECT_TRUE(motion.crouched);
    // Letting go of the key is only a wish to stand. The step keeps the crouch for as long as
    // there is no headroom.
    controls.crouch = false;
    gameplay::step_body(state, controls, motion, world, 0.0f, 1.0f / 120.0f);
    EXPECT_TRUE(motion.crouched);
    // The block stays in the list and just loses its solid flag, followed by a rebuild as after
    // the other box changes. The next step then stands the body up with no change in the controls.
    world.boxes[1].solid = false;
    world.rebuild();
    gameplay::step_body(state, controls, motion, world, 0.0f, 1.0f / 120.0f);
    EXPECT_FALSE(motion.crouched);
}

// --- the plugin in an app -------------------------------------------------------------------

struct SceneApp {
    engine::App app;
    // The run state, probe status and launch options are inserted before the plugin is added. The
    // block world is fetched afterwards because the plugin provides it. The ground's top lies at y
    // = 0, the height of the start point.
    SceneApp() {
        app.insert_resource(engine::TimeUpdateStrategy::manual_secs(1.0 / 60.0));
        app.insert_resource(combat::RunState{});
        launch::ProbeStatus status;
        status.ready = true;
        status.presented = true;
        app.insert_resource(status);
        app.insert_resource(launch::LaunchOptions{});
        app.add_plugins(gameplay::GameplayPlugin{});
        physics::BlockBox ground;
        ground.min = {-72, -1, -72};
        ground.max = {72, 0, 72};
        auto& world = app.world().resource<physics::BlockWorld>();
        world.boxes.push_back(ground);
        world.rebuild();
    }
    template <class T>
    T& get() {
        // This is a reference to the live resource, so tests change the app's state by assigning
        // through it.
        return app.world().resource<T>();
    }
};

TEST(gameplay_plugin, resources_start_with_their_defaults) {
    SceneApp s;
    // The plugin starts paused, so a test that wants the body to move has to unpause it first.
    EXPECT_TRUE(s.get<gameplay::Session>().paused);
    EXPECT_FALSE(s.get<gameplay::Session>().auto_paused);
    const auto rig = s.get<gameplay::ViewRig>();
    EXPECT_EQ(rig.yaw, 0.0f);
    EXPECT_EQ(rig.pitch, 0.28f);
    EXPECT_EQ(rig.distance, 4.0f);
    EXPECT_EQ(rig.shown_distance, 4.0f);
    const auto controls = s.get<gameplay::Controls>();
    EXPECT_EQ(controls.move_x, 0.0f);
    EXPECT_FALSE(controls.jump || controls.restart || controls.crouch);
    EXPECT_EQ(s.get<gameplay::SceneEpoch>().value, 0u);
    // A step is about 8.33 ms, which makes this fixture's usual 16.67 ms frame worth two steps.
    EXPECT_NEAR(engine::duration_secs_f64(s.get<engine::Time<engine::Fixed>>().timestep()), 1.0 / 120.0, 1e-9);
}

TEST(gameplay_plugin, fixed_steps_follow_the_clock_and_two_restarts_raise_the_epoch_once) {
    SceneApp s;
    s.get<gameplay::Session>().paused = false;
    s.app.update();  // start-up frame
    s.get<gameplay::Controls>().move_y = 1.0f;
    s.get<gameplay::Controls>().restart = true;
    // Restart is a flag and not a counter, so asking twice before a step runs makes a single
    // restart.
    s.get<gameplay::Controls>().restart = true;
    s.app.insert_resource(engine::TimeUpdateStrategy::manual_secs(0.002));
    s.app.update();
    EXPECT_EQ(s.get<gameplay::SceneEpoch>().value, 0u);  // no whole step yet
    // The 2 ms carried over and these 10 ms make 12 ms, enough for one step of 8.33 ms, with about
    // 3.67 ms left over.
    s.app.insert_resource(engine::TimeUpdateStrategy::manual_secs(0.01));
    s.app.update();
    EXPECT_EQ(s.get<gameplay::SceneEpoch>().value, 1u);
    // A long stall runs several steps; the body walks in each of them.
    s.get<gameplay::Controls>().move_y = 1.0f;
    // Together with the remainder, 100 ms holds about 12 steps. Forward at yaw 0 is -z, so walking
    // lowers z from its start at 2.
    s.app.insert_resource(engine::TimeUpdateStrategy::manual_secs(0.1));
    s.app.update();
    EXPECT_LT(s.get<physics::PlayerMotion>().position.z, 2.0f - 0.1f);
}

TEST(gameplay_plugin, pause_freezes_the_body_and_benchmark_mode_never_moves_it) {
    SceneApp s;
    s.app.update();
    s.get<gameplay::Controls>().move_y = 1.0f;
    // In a running session 0.25 s would be worth 30 steps, so an unchanged position shows that the
    // pause holds them back.
    s.app.insert_resource(engine::TimeUpdateStrategy::manual_secs(0.25));
    s.app.update();
    EXPECT_EQ(s.get<physics::PlayerMotion>().position, glm::vec3(0, 0, 2));
    // Unpausing removes the first reason to stand still, which leaves the benchmark option as the
    // only one under test.
    s.get<gameplay::Session>().paused = false;
    s.get<launch::LaunchOptions>().benchmark = true;
    s.app.update();
    EXPECT_EQ(s.get<physics::PlayerMotion>().position, glm::vec3(0, 0, 2));
}

// --- pose -----------------------------------------------------------------------------------

gameplay::PoseInput still_input() {
    gameplay::PoseInput input;
    // Equal positions describe a body that did not move in the last step. Tests change just the
    // fields they are about.
    input.position = input.previous_position = {0, 0, 2};
    input.dt = 1.0f / 60.0f;
    return input;
}

TEST(gameplay_pose, root_is_drawn_between_the_last_two_steps) {
    gameplay::PlayerAnimation anim;
    auto input = still_input();
    input.previous_position = {0, 0, 2};
    input.position = {0, 0, 1.9f};
    input.overstep = 0.0f;
    EXPECT_EQ(gameplay::advance_player_animation(anim, input), glm::vec3(0, 0, 2));
    // The blend factor is overstep divided by step: half a step lands halfway between 2 and 1.9,
    // at 1.95.
    input.overstep = input.step / 2.0f;
    EXPECT_NEAR(gameplay::advance_player_animation(anim, input).z, 1.95f, 1e-5f);
    // A frozen pose ignores the overstep, still half a step here, and uses the newest position.
    input.frozen = true;
    EXPECT_EQ(gameplay::advance_player_animation(anim, input), glm::vec3(0, 0, 1.9f));
}

TEST(gameplay_pose, standing_body_lets_the_camera_turn_0_65_before_following) {
    gameplay::PlayerAnimation anim;
    auto input = still_input();
    // 600 frames of 1/60 s are ten seconds, enough for the pose to settle before the camera turns
    // and again afterwards.
    for (int i = 0; i < 600; ++i) gameplay::advance_player_animation(anim, input);
    input.camera_yaw = 1.0f;
    for (int i = 0; i < 600; ++i) gameplay::advance_player_animation(anim, input);
    // The body turns only until the camera leads by 0.65 rad: 1.0 - 0.65 = 0.35.
    EXPECT_NEAR(anim.body_yaw, 0.35f, 1e-3f);
}

TEST(gameplay_pose, walking_backwards_faces_the_camera_and_reverses_the_cycle) {
    gameplay::PlayerAnimation anim;
    auto input = still_input();
    float walked = 0.0f;
    // Each pass moves the body by 3.5 / 120, so 240 passes cover 7 units. The walked distance
    // grows throughout, and the phase must still run below zero, because the direction and not the
    // distance decides its sign.
    for (int i = 0; i < 240; ++i) {
        input.previous_position = input.position;
        input.position.z += 3.5f / 120.0f;  // backwards: +z at yaw 0
        walked += 3.5f / 120.0f;
        input.walked = walked;
        gameplay::advance_player_animation(anim, input);
    }
    // The angle is wrapped first, since a yaw of a full turn is the same heading as 0.
    EXPECT_NEAR(gameplay::wrap_angle(anim.body_yaw), 0.0f, 1e-3f);
    EXPECT_LT(anim.walk_phase, -10.0f);
    EXPECT_GT(anim.amplitude, 0.5f);
}

TEST(gameplay_pose, crouch_offsets_lower_and_lean_the_body) {
    gameplay::PlayerAnimation anim;
    // The crouch amount is set to full by hand, which skips any easing in
    // advance_player_animation.
    anim.crouch = 1.0f;
    const auto body = gameplay::limb_transform(1, 0, anim, 0.0f, 0.0f, 0.0f, 0.0f, false);
    EXPECT_NEAR(body.translation.y, 1.3f, 1e-5f);
    const glm::vec3 up = body.rotation * glm::vec3(0, 1, 0);
    // Turning the up vector about x by an angle puts its sine into z. The angle of -0.5 therefore
    // leans the body towards -z, forward, while the leg below moves back by 0.25.
    EXPECT_NEAR(up.z, std::sin(-0.5f), 1e-4f);
    const auto leg = gameplay::limb_transform(2, 0, anim, 0.0f, 0.0f, 0.0f, 0.0f, false);
    EXPECT_NEAR(leg.translation.z, 0.25f, 1e-5f);
}

// --- camera rig -----------------------------------------------------------------------------

physics::BlockWorld world_with(std::vector<physics::BlockBox> boxes) {
    physics::BlockWorld world;
    world.boxes = std::move(boxes);
    // The boxes are indexed anew after the list is filled. Their order matters to callers, since
    // find_test_tree is checked against a position in this list.
    world.rebuild();
    return world;
}

TEST(gameplay_camera, eases_out_towards_the_wanted_distance_without_overshoot) {
    const auto empty = world_with({});
    gameplay::ViewRig rig{0, 0, 8.0f, 4.0f};
    // Six frames make 0.1 s. The gap of 4 shrinks to 4 * exp(-1) in that time, so the easing rate
    // is 10 per second and the shown distance is about 6.53.
    for (int i = 0; i < 6; ++i) gameplay::place_camera(rig, {0, 1.62f, 0}, empty, 1.0f / 60.0f);
    EXPECT_NEAR(rig.shown_distance, 4.0f + 4.0f * (1.0f - std::exp(-1.0f)), 1e-3f);
    for (int i = 0; i < 600; ++i) gameplay::place_camera(rig, {0, 1.62f, 0}, empty, 1.0f / 60.0f);
    // This bound has no tolerance: the distance nears 8 from below and must not pass it even by
    // rounding.
    EXPECT_LE(rig.shown_distance, 8.0f);
    EXPECT_NEAR(rig.shown_distance, 8.0f, 1e-3f);
}

TEST(gameplay_camera, snaps_in_front_of_a_wall_and_hides_the_player) {
    physics::BlockBox wall;
    wall.min = {-5, 0, 1};
    wall.max = {5, 5, 2};
    const auto world = world_with({wall});
    gameplay::ViewRig rig{0, 0, 4.0f, 4.0f};
    // One frame must be enough, because easing inwards would leave the camera in the wall for a
    // while. The near face at z = 1, less 0.18 for the grown box and a gap of 0.05, gives 0.77.
    const auto placement = gameplay::place_camera(rig, {0, 1.62f, 0}, world, 1.0f / 60.0f);
    EXPECT_NEAR(rig.shown_distance, 1.0f - 0.18f - 0.05f, 1e-4f);
    EXPECT_TRUE(placement.hide_player);
    EXPECT_LT(placement.transform.translation.z, 1.0f - 0.18f + 1e-4f);

    physics::BlockBox hugging;  // the pivot inside the grown box
    // The face at 0.1 grown by 0.18 reaches -0.08, past the pivot at z = 0. No positive distance
    // is free, so the rig falls back to its minimum of 0.05.
    hugging.min = {-5, 0, 0.1f};
    hugging.max = {5, 5, 2};
    const auto close = world_with({hugging});
    gameplay::ViewRig near_rig;
    gameplay::place_camera(near_rig, {0, 1.62f, 0}, close, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(near_rig.shown_distance, 0.05f);
}

TEST(gameplay_camera, eye_height_by_crouch_and_form) {
    combat::RunState state;
    EXPECT_FLOAT_EQ(gameplay::eye_height(state, 0.0f), 1.62f);
    EXPECT_FLOAT_EQ(gameplay::eye_height(state, 1.0f), 1.27f);
}

TEST(gameplay_camera, menu_view_sways_between_the_two_edges) {
    // Both starting values lie outside the expected range on the side that the first sample
    // replaces, so they cannot pass for a measured edge.
    float low = 0.0f;
    float high = -10.0f;
    for (float t = 0.0f; t < 200.0f; t += 0.5f) {
        const float x = gameplay::menu_camera(t).translation.x;
        low = std::min(low, x);
        high = std::max(high, x);
    }
    // The sway runs 0.8 to either side of x = -3. The long sampling time lets some samples fall
    // within 0.001 of each edge.
    EXPECT_NEAR(low, -3.8f, 1e-3f);
    EXPECT_NEAR(high, -2.2f, 1e-3f);
}

// --- held items -----------------------------------------------------------------------------

TEST(gameplay_held, identity_display_sits_in_the_hand_and_slim_arms_move_it_in) {
    const auto plain = gameplay::hand_placement_from({}, false);
    EXPECT_NEAR(plain.translation.x, 1.0f / 16.0f, 1e-6f);
    EXPECT_NEAR(plain.translation.y, -10.0f / 16.0f, 1e-6f);
    EXPECT_NEAR(plain.translation.z, -1.0f / 8.0f, 1e-6f);
    // A quaternion and its negative describe the same rotation, so the absolute value of the dot
    // product is compared with 1.
    EXPECT_NEAR(std::abs(glm::dot(plain.rotation, glm::angleAxis(-PI / 2.0f, glm::vec3(1, 0, 0)))), 1.0f, 1e-6f);
    EXPECT_EQ(plain.scale, glm::vec3(1.0f));
    const auto slim = gameplay::hand_placement_from({}, true);
    // Slim arms shift the item by 1/32 inwards, from 1/16 to 1/32, and leave its height and
    // rotation alone.
    EXPECT_NEAR(slim.translation.x, plain.translation.x - 1.0f / 32.0f, 1e-6f);
    EXPECT_EQ(slim.translation.y, plain.translation.y);
    EXPECT_EQ(slim.rotation, plain.rotation);
}

TEST(gameplay_held, draw_stages_of_the_bow_and_crossbow) {
    struct Case {
        std::uint64_t slot;
        float cooldown;
        float swing;
        const char* key;
        bool blade = false;  // the run's diamond sword
    };
    // The cooldown counts down, so the bow is drawn further as it nears 0: plain at 0.3, then
    // stage 0 at 0.25, stage 1 at 0.15 and stage 2 at 0.05. A swing in progress shows the plain
    // bow even at 0.05. The blade flag changes slot 0 alone, so the axe and the bow keep their
    // keys.
    const Case cases[] = {
        {4, 0.5f, 0.0f, "bow"},
        {4, 0.3f, 0.0f, "bow"},
        {4, 0.25f, 0.0f, "bow_pull_0"},
        {4, 0.15f, 0.0f, "bow_pull_1"},
        {4, 0.05f, 0.0f, "bow_pull_2"},
        {4, 0.0f, 0.0f, "bow_pull_2"},
        {4, 0.05f, 0.5f, "bow"},
        {5, 0.0f, 0.0f, "crossbow_charged"},
        {5, 0.15f, 0.0f, "crossbow_pull_1"},
        {0, 0.0f, 0.0f, "sword"},
        {0, 0.0f, 0.0f, "diamond_sword", true},
        {1, 0.0f, 0.0f, "axe", true},
        {4, 0.15f, 0.0f, "bow_pull_1", true},
    };
    for (const auto& c : cases) {
        combat::RunState state;
        state.progress.permanent_blade = c.blade;
        // The held item follows the last slot used, so the cooldown has to be stored under that
        // same slot to count.
        state.last_slot = c.slot;
        state.cooldowns[c.slot] = c.cooldown;
        state.swing = c.swing;
        EXPECT_EQ(gameplay::held_item_key(state, std::nullopt, false), c.key) << c.slot << " " << c.cooldown;
    }
    combat::RunState trident;
    // The picture and the way it is held are looked up separately: the item stays "trident" while
    // a swing switches its placement.
    trident.last_slot = 6;
    EXPECT_EQ(gameplay::placement_key(trident, "trident"), "trident");
    trident.swing = 0.5f;
    EXPECT_EQ(gameplay::placement_key(trident, "trident"), "trident_throwing");
    combat::RunState miner;
    // For class 3 the named item is used only when the last argument is true. With false, the key
    // falls back to the iron pickaxe.
    miner.progress.class_of = 3;
    EXPECT_EQ(gameplay::held_item_key(miner, std::string("class_gold_pickaxe"), false), "class_iron_pickaxe");
    EXPECT_EQ(gameplay::held_item_key(miner, std::string("class_gold_pickaxe"), true), "class_gold_pickaxe");
    // The class step works from the diamond sword as from any weapon.
    miner.progress.permanent_blade = true;
    EXPECT_EQ(gameplay::held_item_key(miner, std::nullopt, false), "class_iron_pickaxe");
    EXPECT_EQ(gameplay::held_item_key(miner, std::string("class_gold_pickaxe"), true), "class_gold_pickaxe");
}

TEST(gameplay_held, a_weapon_slot_past_the_table_stops) {
    // Slot 119 is the last of 120 entries. The call with 120 ends the process with code 3, so
    // EXPECT_EXIT runs it in a child and matches the message on its error output.
    EXPECT_EQ(gameplay::weapon_key(119), "class_amethyst_shard");
    EXPECT_EXIT(gameplay::weapon_key(120), testing::ExitedWithCode(3),
                "index out of bounds: the len is 120 but the index is 120");
}

// --- the movement playtest ------------------------------------------------------------------

TEST(gameplay_m1, test_tree_is_the_first_trunk_near_the_origin) {
    physics::BlockBox ground;
    ground.min = {-72, -1, -72};
    ground.max = {72, 0, 72};
    physics::BlockBox far_trunk;
    far_trunk.min = {49.5f, 0, 0.5f};
    far_trunk.max = {50.5f, 7, 1.5f};
    far_trunk.obstacle = true;
    // The copies keep obstacle = true, so height and place alone tell the three apart: one is
    // about 50 units out, one is just 1 high, and one is 7 high near the origin.
    physics::BlockBox short_block = far_trunk;
    short_block.min = {4.5f, 0, 4.5f};
    short_block.max = {5.5f, 1, 5.5f};
    physics::BlockBox trunk = far_trunk;
    trunk.min = {-6.5f, 0, -8.5f};
    trunk.max = {-5.5f, 7, -7.5f};
    const auto world = world_with({ground, far_trunk, short_block, trunk});
    // Index 3 is the trunk's place in the list. The far trunk at index 1 comes first and would win
    // if the distance were not checked.
    EXPECT_EQ(gameplay::find_test_tree(world), std::optional<std::size_t>(3));
    EXPECT_FALSE(gameplay::find_test_tree(world_with({ground})));
}

TEST(gameplay_m1, report_lists_its_checks_in_key_order) {
    // The object's keys come out sorted, while the strings inside checks keep their own order. A
    // world without boxes gives 0 for both counts.
    const auto world = world_with({});
    EXPECT_EQ(support::json::write(gameplay::m1_report(world)),
              "{\n  \"active_colliders\": 0,\n  \"blocked_cells\": 0,\n  \"checks\": [\n    \"mining_removed\",\n"
              "    \"walked_start_path\",\n    \"jump\",\n    \"landing\",\n    \"reset\",\n    \"camera_collision\",\n"
              "    \"pause_freezes_simulation\"\n  ],\n  \"milestone\": \"M1\",\n  \"passed\": true\n}");
}

}  // namespace

namespace {

// --- the player entity and its held item ------------------------------------------------------

struct EntityApp {
    engine::App app;
    engine::Handle<engine::Image> sword;
    EntityApp() {
        app.init_resource<engine::Assets<engine::Mesh>>();
        app.init_resource<engine::Assets<engine::Image>>();
        app.init_resource<engine::Assets<engine::StandardMaterial>>();
        app.insert_resource(combat::RunState{});
        app.add_plugins(gameplay::GameplayPlugin{});
        // A reserved handle has an id but no image yet. Tests insert pixels under this id later to
        // play the moment at which loading ends.
        sword = app.world().resource<engine::Assets<engine::Image>>().reserve_handle();
        // The start-up system runs at the first update, after this constructor has returned, so it
        // gets its own copy of the handle.
        const auto image = sword;
        app.add_systems(engine::Startup,
                        [image](engine::Commands commands, engine::ResMut<engine::Assets<engine::Mesh>> meshes) {
                            gameplay::spawn_player(commands, *meshes, {}, {}, image);
                        });
    }
};

engine::Image sword_pixels() {
    engine::Image image = engine::Image::filled(16, 16, {0, 0, 0, 0});
    // An opaque diagonal on a transparent ground, so the picture has both pixels to extrude and
    // pixels to leave out.
    for (std::uint32_t i = 0; i < 16; ++i) image.set_pixel(i, 15 - i, {200, 200, 220, 255});
    return image;
}

TEST(gameplay_player, spawns_one_root_six_limbs_and_the_sword_under_the_item_arm) {
    EntityApp e;
    e.app.update();
    auto& world = e.app.world();
    auto roots =
        world
            .query<engine::Entity, const engine::Name&, const engine::Transform&, engine::With<gameplay::PlayerRoot>>();
    ASSERT_EQ(roots.count(), 1u);
    auto [root, name, transform] = *roots.single();
    EXPECT_EQ(name.as_str(), "Player");
    // The scale is 15/16, applied once at the root.
    EXPECT_EQ(transform.scale, glm::vec3(0.9375f));
    std::vector<std::uint64_t> parts;
    for (auto [limb, parent] : world.query<const gameplay::Limb&, const engine::Parent&>()) {
        EXPECT_EQ(parent.get(), root);
        parts.push_back(limb.index);
    }
    // The order in which a query visits entities is not under test, so the indices are sorted
    // before comparing.
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(parts, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
    auto weapons =
        world.query<const engine::Parent&, const gameplay::HeldItem&, engine::With<gameplay::PlayerWeapon>>();
    ASSERT_EQ(weapons.count(), 1u);
    auto [arm, held] = *weapons.single();
    // The weapon's parent is limb 4 and not the root, which ties the item to that arm's pose.
    EXPECT_EQ(world.get<gameplay::Limb>(arm.get())->index, 4u);
    EXPECT_FALSE(held.built);
}

TEST(gameplay_player, the_sword_takes_its_mesh_the_frame_after_its_image_loads) {
    EntityApp e;
    e.app.update();
    e.app.update();
    auto& world = e.app.world();
    // The query runs anew at each call, so every check sees the state after the latest update.
    auto weapon = [&] {
        return *world.query<const gameplay::HeldItem&, const engine::Mesh3d&, engine::With<gameplay::PlayerWeapon>>()
                    .single();
    };
    EXPECT_FALSE(std::get<0>(weapon()).built);
    // Until the image is there, the weapon carries an empty mesh handle.
    EXPECT_EQ(std::get<1>(weapon()).handle, engine::Handle<engine::Mesh>{});
    // Pixel data of another size than width x height x 4 is not extruded.
    engine::Image padded = sword_pixels();
    // Four extra bytes make 1028 where 16 x 16 x 4 = 1024 are expected, so the item has to stay
    // unbuilt.
    padded.data.insert(padded.data.end(), 4, 0);
    world.resource<engine::Assets<engine::Image>>().insert(e.sword.id, padded);
    e.app.update();
    EXPECT_FALSE(std::get<0>(weapon()).built);
    // Inserting under the same id replaces the padded picture, and the item is built without being
    // spawned again.
    world.resource<engine::Assets<engine::Image>>().insert(e.sword.id, sword_pixels());
    e.app.update();
    EXPECT_TRUE(std::get<0>(weapon()).built);
    const auto* mesh = world.resource<engine::Assets<engine::Mesh>>().get(std::get<1>(weapon()).handle);
    ASSERT_NE(mesh, nullptr);
}

TEST(gameplay_player, held_items_of_one_image_share_one_mesh) {
    // A horde of skeletons carries one bow mesh between them, built once, not one each.
    engine::World world;
    world.insert_resource(engine::Assets<engine::Image>{});
    world.insert_resource(engine::Assets<engine::Mesh>{});
    world.insert_resource(gameplay::HeldVariants{});
    auto& images = world.resource<engine::Assets<engine::Image>>();
    const auto bow = images.add(sword_pixels());
    const auto spawn_bow = [&] { return world.spawn(gameplay::HeldItem{bow, false}, engine::Mesh3d{}); };
    const engine::Entity first = spawn_bow(), second = spawn_bow();
    // The first call serves two items at once. The second call finds one more unbuilt item and
    // must reuse the stored mesh, so the mesh count stays at 1.
    gameplay::build_held_meshes(world);
    const engine::Entity later = spawn_bow();
    gameplay::build_held_meshes(world);
    const auto mesh_of = [&](engine::Entity e) { return world.get<engine::Mesh3d>(e)->handle; };
    EXPECT_EQ(world.resource<engine::Assets<engine::Mesh>>().size(), 1u);
    for (engine::Entity e : {first, second, later}) {
        EXPECT_TRUE(world.get<gameplay::HeldItem>(e)->built);
        EXPECT_EQ(mesh_of(e), mesh_of(first));
    }
    // A changed picture is extruded afresh for the items that take it from then on.
    images.insert(bow.id, engine::Image::filled(16, 16, {9, 9, 9, 255}));
    // The handle's id is unchanged, so sharing cannot rest on the id alone: new pixels under it
    // must lead to a new mesh.
    const engine::Entity repainted = spawn_bow();
    gameplay::build_held_meshes(world);
    EXPECT_NE(mesh_of(repainted), mesh_of(first));
    // All 16 x 16 = 256 pixels are opaque, and each becomes a box of 6 faces with 4 vertices,
    // which makes 24 per pixel.
    EXPECT_EQ(world.resource<engine::Assets<engine::Mesh>>().get(mesh_of(repainted))->vertex_count(), 256u * 24);
}

TEST(gameplay_player, a_new_key_keeps_the_old_item_until_its_image_loads) {
    EntityApp e;
    auto& world = e.app.world();
    auto& images = world.resource<engine::Assets<engine::Image>>();
    // The sword's pixels are there before the first update, so it is built in that frame. The bow
    // has just a reserved handle and counts as still loading.
    images.insert(e.sword.id, sword_pixels());
    const auto bow = images.reserve_handle();
    hud::IconCache icons;
    icons.images = {{"sword", e.sword}, {"bow", bow}};
    world.insert_resource(icons);
    e.app.update();
    auto held = [&] {
        return *world.query<const gameplay::HeldItem&, engine::With<gameplay::PlayerWeapon>>().single();
    };
    EXPECT_EQ(held().image, e.sword);
    EXPECT_TRUE(held().built);
    world.resource<combat::RunState>().last_slot = 4;
    // A cooldown of 1 asks for the plain "bow" key. At 0 the key would be "bow_pull_2", which the
    // icon cache above does not hold.
    world.resource<combat::RunState>().cooldowns[4] = 1.0f;
    e.app.update();
    EXPECT_EQ(held().image, e.sword);
    // No variant may be stored under "bow" yet, or the unfinished image would be taken for a ready
    // one.
    EXPECT_FALSE(world.resource<gameplay::HeldVariants>().variants.contains("bow"));
    images.insert(bow.id, sword_pixels());
    e.app.update();
    EXPECT_EQ(held().image, bow);
    // The sword's variant is kept beside the new one, so there are two.
    EXPECT_EQ(world.resource<gameplay::HeldVariants>().variants.size(), 2u);
}

}  // namespace

namespace {

// --- the camera and the pose in the frame -----------------------------------------------------

std::vector<std::uint8_t> nature_ranks(std::initializer_list<const char*> learned) {
    const auto* tree = class_progression::tree_of(9);
    // There is one rank for each node, in node order, with 0 for not learned. A name that the tree
    // does not have is skipped without an error.
    std::vector<std::uint8_t> ranks(tree->nodes.size(), 0);
    for (std::size_t i = 0; i < tree->nodes.size(); ++i)
        for (const char* id : learned)
            if (tree->nodes[i].id == id) ranks[i] = 1;
    return ranks;
}

TEST(gameplay_camera, shape_shift_forms_set_the_eye_height_and_hide_the_limbs) {
    struct Case {
        std::initializer_list<const char*> learned;
        float crouch;
        float eye;
        bool form;
    };
    // Crouching lowers the eye to 1.27 only without a form. In a form the height is fixed, so the
    // same talent gives 1.3 at crouch 1 and at crouch 0.
    const Case cases[] = {
        {{}, 1.0f, 1.27f, false},
        {{"leader_of_pack"}, 1.0f, 1.3f, true},
        {{"leader_of_pack"}, 0.0f, 1.3f, true},
        {{"cat_form"}, 0.0f, 0.6f, true},
    };
    for (const auto& c : cases) {
        combat::RunState state;
        // The ranks are positions in the tree of class 9, so the state must have that class for
        // them to mean the same nodes.
        state.progress.class_of = 9;
        state.progress.talents.talent_ranks = nature_ranks(c.learned);
        EXPECT_FLOAT_EQ(gameplay::eye_height(state, c.crouch), c.eye);
        EXPECT_EQ(gameplay::in_animal_form(state), c.form);
    }
}

TEST(gameplay_camera, follows_the_player_during_a_run_and_sways_over_the_glade_before) {
    EntityApp e;
    auto& world = e.app.world();
    world.spawn(engine::Camera3d{}, engine::Camera{}, engine::Transform{});
    world.spawn(engine::Camera3d{}, engine::Camera{}, engine::Transform{}, preview::PreviewCamera{});  // left alone
    e.app.update();
    // Two cameras exist, and the Without filter leaves one, as single() needs.
    auto camera = [&] {
        return *world
                    .query<const engine::Transform&, engine::With<engine::Camera3d>,
                           engine::Without<preview::PreviewCamera>>()
                    .single();
    };
    auto player_visibility = [&] {
        return *world.query<const engine::Visibility&, engine::With<gameplay::PlayerRoot>>().single();
    };
    EXPECT_NEAR(camera().translation.y, 3.2f, 1e-5f);
    EXPECT_EQ(player_visibility(), engine::Visibility::Hidden);

    world.insert_resource(hud::UiState{true});
    // Wanted and shown distance are equal, so no easing is left and one frame is enough to check
    // the place. With pitch 0 the camera stays level, 4 behind the player: z = 2 + 4 = 6.
    world.resource<gameplay::ViewRig>() = {0.0f, 0.0f, 4.0f, 4.0f};
    e.app.update();
    // Behind the head on +z, at the eye height above the feet at (0, 0, 2).
    EXPECT_NEAR(camera().translation.x, 0.0f, 1e-4f);
    EXPECT_NEAR(camera().translation.y, 1.62f, 1e-4f);
    EXPECT_NEAR(camera().translation.z, 6.0f, 1e-4f);
    EXPECT_EQ(player_visibility(), engine::Visibility::Inherited);
}

}  // namespace
