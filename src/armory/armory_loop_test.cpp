/*
 * Plays one pass through the game as a state machine that moves forward one stage at a time, from
 * the first menu to a second visit after a run. The system runs once a frame, counts frames in the
 * current stage and acts or checks at set counts, which leaves the game frames in between to
 * respond. Input goes through PendingInput, while the run's end is forced by writing the run
 * state. The stage and count live in a world resource, so they last between calls.
 */
#include "armory/armory_loop_test.hpp"

#include <fstream>
#include <sstream>

#include "app/launch_options.hpp"
#include "app/probe_status.hpp"
#include "armory/armory_state.hpp"
#include "engine/prelude.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/ui/style.hpp"
#include "engine/window/window.hpp"
#include "hud/hud.hpp"
#include "meta/profile.hpp"
#include "run/combat.hpp"
#include "scene/gameplay.hpp"
#include "validation/test_protocol.hpp"

namespace armory {

namespace {

constexpr const char* TAG = "ARMORY_LOOP";
// Must be an id from 1 to 9, since class 0 has no tile to click.
constexpr std::uint64_t CHOSEN_CLASS = 3;
constexpr std::uint32_t RUN_FRAMES = 90;

// Listed in the order they are played; each stage hands over to the next and none is entered
// twice.
enum class Stage : std::uint8_t { Menu, ClassClick, ClassRelease, ClassSaved, StartKey, Running, Ended, Returned };

struct LoopTest {
    Stage stage = Stage::Menu;
    std::uint32_t frames = 0;  // in the current stage
};

void capture(engine::World& world, const char* name) {
    world.spawn(engine::Screenshot::primary_window().save_to_disk(test_protocol::artifact_path(name)));
}

// The centre of the first control with this action, in the window's logical units.
std::optional<glm::vec2> control_centre(engine::World& world, const ArmoryAction& wanted) {
    // Node positions are in physical pixels and the cursor is set in logical ones, so a centre at
    // 300 with a scale of 1.5 becomes 200. The scale stays 1 if no primary window is found.
    float scale = 1.0f;
    for (const engine::WindowSettings& w : world.query<const engine::WindowSettings&, engine::With<engine::PrimaryWindow>>())
        scale = w.resolution.scale_factor();
    for (auto [action, transform] : world.query<const ArmoryAction&, const engine::UiGlobalTransform&>())
        if (action == wanted) return transform.translation / scale;
    return std::nullopt;
}

profile::Profile saved_profile() {
    launch::LaunchOptions options;
    options.menu_test = true;
    // Read in binary mode so the decoder gets the bytes exactly as they are on disk, without
    // newline translation.
    std::ifstream file(profile::profile_path(options), std::ios::binary);
    TEST_CHECK_MSG(file.good(), "The armory saved no profile");
    std::stringstream bytes;
    bytes << file.rdbuf();
    auto decoded = profile::decode_profile(bytes.str());
    TEST_CHECK_MSG(decoded.has_value(), "The saved profile does not read back");
    return std::move(*decoded);
}

// Stage and count change together. A stale count would let the next stage skip its wait.
void advance(LoopTest& test, Stage next) {
    test.stage = next;
    test.frames = 0;
}

void run_loop_test(engine::World& world) {
    if (!test_protocol::selected(test_protocol::Driver::ArmoryNative)) return;
    // Nothing is counted until the probe reports a presented frame, so loading time does not use
    // up the first stage's wait.
    const auto* status = world.get_resource<launch::ProbeStatus>();
    if (!status || !status->presented) return;
    auto& test = world.init_resource<LoopTest>();
    auto& armory = world.resource<Armory>();
    auto& ui = world.resource<hud::UiState>();
    auto& state = world.resource<combat::RunState>();
    auto& input = world.resource<engine::PendingInput>();
    // Counted before the switch, so a stage sees 1 on its first frame.
    ++test.frames;
    switch (test.stage) {
        case Stage::Menu:
            // A few frames for the first layout and the preview.
            if (test.frames < 20) return;
            TEST_CHECK_MSG(armory.visible && armory.root && armory.page == 0, "The armory is the first screen");
            TEST_CHECK(!ui.started);
            capture(world, "armory-loop-home.png");
            advance(test, Stage::ClassClick);
            return;
        case Stage::ClassClick: {
            if (test.frames < 10) return;
            const auto centre = control_centre(world, ArmoryAction::of(ArmoryAction::Archetype, CHOSEN_CLASS));
            TEST_CHECK_MSG(centre.has_value(), "The lobby shows the class tiles");
            input.move_cursor(*centre);
            advance(test, Stage::ClassRelease);
            return;
        }
        case Stage::ClassRelease:
            // The cursor was moved in the stage before. Press and release come on separate frames,
            // 2 and 4, so the menu can see the hover, the held button and the release one after
            // another.
            if (test.frames == 2) input.press_mouse(engine::MouseButton::Left);
            if (test.frames == 4) {
                input.release_mouse(engine::MouseButton::Left);
                advance(test, Stage::ClassSaved);
            }
            return;
        case Stage::ClassSaved: {
            if (test.frames < 10) return;
            // Checks the profile in memory and then the file, so a class change that was never
            // written would be caught here.
            TEST_CHECK_EQ(world.resource<profile::ProfileStore>().data.meta.archetype, CHOSEN_CLASS);
            TEST_CHECK_EQ(saved_profile().meta.archetype, CHOSEN_CLASS);
            capture(world, "armory-loop-class.png");
            // The key stays down across the stage change and is let go on frame 2 of the next
            // stage.
            input.press_key(engine::KeyCode::Enter);
            advance(test, Stage::StartKey);
            return;
        }
        case Stage::StartKey:
            if (test.frames == 2) input.release_key(engine::KeyCode::Enter);
            if (test.frames < 10) return;
            TEST_CHECK_MSG(ui.started && !armory.visible, "Enter on the home page starts the run");
            TEST_CHECK(!world.resource<gameplay::Session>().paused);
            // The run must have taken over the class picked in the menu, not just have started.
            TEST_CHECK_EQ(state.progress.class_of, CHOSEN_CLASS);
            advance(test, Stage::Running);
            return;
        case Stage::Running:
            if (test.frames < RUN_FRAMES) return;
            // A short run: the player falls where it stands.
            state.hp = 0.0f;
            state.dead = true;
            advance(test, Stage::Ended);
            return;
        case Stage::Ended:
            if (test.frames == 20) capture(world, "armory-loop-run-end.png");
            // Escape is pressed after the capture on frame 20, so the picture still shows the
            // run's end; the check waits until frame 45.
            if (test.frames == 30) input.press_key(engine::KeyCode::Escape);
            if (test.frames == 32) input.release_key(engine::KeyCode::Escape);
            if (test.frames < 45) return;
            TEST_CHECK_MSG(armory.visible && armory.page == 0, "Leaving the run's end returns to the armory");
            TEST_CHECK(!ui.started);
            advance(test, Stage::Returned);
            return;
        case Stage::Returned: {
            if (test.frames == 10) capture(world, "armory-loop-return.png");
            if (test.frames < 20) return;
            const profile::Profile saved = saved_profile();
            TEST_CHECK_EQ(saved.meta.archetype, CHOSEN_CLASS);
            // Compares the whole profile, so any field left unsaved after the run fails the test,
            // not just the class.
            TEST_CHECK(saved == world.resource<profile::ProfileStore>().data);
            test_protocol::log_pass(TAG, "home class_click keyboard_start run_end return saved_profile");
            world.write_message(engine::AppExit::success());
            return;
        }
    }
}

}  // namespace

void add_loop_test(engine::App& app) {
    // The system is added whatever the launch mode and returns at once unless its driver is
    // selected. Running after read_input means input queued here comes after that system's turn in
    // the frame.
    app.add_systems(engine::PreUpdate, run_loop_test | engine::after(gameplay::read_input));
}

}  // namespace armory
