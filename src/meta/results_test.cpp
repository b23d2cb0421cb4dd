/*
 * Plays a scripted run from the menus to its death, waits for the results screen, checks what was
 * saved and then starts a second run; a separate check measures the results layout on screen. The
 * script is a state machine held in the ResultsTest resource: each frame performs one stage and
 * returns, so the game's own systems carry the profile, build the screen and lay it out in
 * between. Values noted in one stage, such as the epoch, run id and talent XP, are what later
 * stages compare against. It saves to a folder of its own, which is emptied at the start.
 */
#include "meta/results_test.hpp"

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/phases.hpp"
#include "app/probe_status.hpp"
#include "armory/armory_record.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "engine/prelude.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_layout.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"
#include "hud/hud.hpp"
#include "hud/hud_buttons.hpp"
#include "meta/meta_runtime.hpp"
#include "meta/profile.hpp"
#include "meta/run_results.hpp"
#include "preview/preview.hpp"
#include "run/combat.hpp"
#include "run/combat_calls.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "run_world/forest_runtime.hpp"
#include "run_world/forest_runtime_systems.hpp"
#include "scene/gameplay.hpp"
#include "test_protocol/launch_options.hpp"
#include "test_protocol/test_protocol.hpp"

namespace results_test {

namespace {

constexpr std::string_view TAG = "RESULTS_TEST";
// Counted in frames for each stage, not for the whole script, since next() sets the count back to
// zero.
constexpr std::uint32_t STAGE_FRAME_LIMIT = 2400;
constexpr std::uint32_t SETTLE_FRAMES = 20;
constexpr float STEP = 1.0f / 60.0f;
// Software rendering draws few frames a second; the run moves on four steps a frame.
constexpr int STEPS_PER_FRAME = 4;

// The stage's number is what a failure reports, Setup being 0 and Falling 3, so inserting a stage
// shifts the numbers after it.
enum Stage : std::uint32_t { Setup, Starting, Playing, Falling, Results, Leaving, SecondRun, Done };

// Kept as a resource so that it survives between frames. The run's id and epoch are copied because
// the live state moves on to another run before the script ends.
struct ResultsTest {
    Stage stage = Setup;
    std::uint32_t frames = 0;  // in the current stage
    std::uint32_t shown = 0;   // frames the credited results have been on screen
    std::uint64_t epoch = 0;   // of the run being watched
    std::string run_id;
    std::uint64_t talent_xp = 0;
    forest_runtime::SavedRun saved;
};

std::filesystem::path save_folder() { return test_protocol::artifact_path("results-save"); }

void next(ResultsTest& test, Stage stage) {
    test.stage = stage;
    test.frames = 0;
}

void fail(engine::World& world, ResultsTest& test) {
    // Reported before the stage is overwritten, or every failure would be reported as Done.
    test_protocol::fail_stage(world, TAG, static_cast<unsigned>(test.stage));
    test.stage = Done;
}

// A button press on the HUD, through the same path the HUD's buttons take.
void press(engine::World& world, hud::Action::Kind kind) {
    hud::ButtonContext context{world.resource<combat::RunState>(),   world.resource<combat::CombatConfig>(),
                               world.resource<hud::UiState>(),       world.resource<gameplay::Session>(),
                               world.resource<gameplay::Controls>(), world.resource<run_rules::RunOptions>()};
    // The pointer is set only when an armory exists; the rest of the context refers straight to
    // the live resources, so the action changes the real game state.
    if (auto* armory = world.get_resource<armory::Armory>()) context.armory_open = &armory->open;
    hud::perform(context, hud::Action{kind, 0, 0});
}

// The run of a new scene generation has taken the profile.
bool new_run_carried(engine::World& world, const ResultsTest& test) {
    const auto& state = world.resource<combat::RunState>();
    const auto& runtime = world.resource<meta_progress::MetaRuntime>();
    // A new epoch alone is not enough: until MetaRuntime has recorded the same epoch, the new run
    // may not have its class yet, and the class check that follows would fail too early.
    return state.epoch != test.epoch && runtime.applied && runtime.area == state.epoch;
}

bool results_shown(engine::World& world) {
    for (const auto& node : world.query<const engine::ComputedNode&, engine::With<run_results::ResultCanvas>>())
        if (node.displayed && node.size.x > 32.0f) return true;
    return false;
}

std::string result_text(engine::World& world, run_results::ResultText::Kind kind) {
    for (auto [label, text] : world.query<const run_results::ResultText&, const engine::Text&>())
        if (label.kind == kind && label.index == 0) return text.full_text();
    // No matching label gives an empty text. It equals no expected title, so the caller keeps
    // waiting while the screen is still being built.
    return {};
}

void set_up(engine::World& world) {
    std::error_code ignored;
    // Cleared so that a profile left by an earlier test cannot satisfy file_holds_run. The error
    // is ignored because failing to clear is not itself a test result.
    std::filesystem::remove_all(save_folder(), ignored);
    auto& store = world.resource<profile::ProfileStore>();
    // Replaces whatever store start-up made with a writable default one, then repairs it as
    // load_profile does for a missing file, before the class is chosen.
    store = profile::ProfileStore{profile::default_profile(), std::nullopt, true};
    class_progression::repair(store.data.meta);
    class_progression::select_class(store.data.meta, PLAYED_CLASS);
    if (auto* armory = world.get_resource<armory::Armory>()) armory->open = false;
    world.resource<combat::RunState>().mode = combat::RunMode::Forest;
}

// Menu tests leave the simulation to their driver: this one plays the run itself.
void play(engine::World& world) {
    // Each call advances the run by 4 steps of 1/60 second, about 0.067 seconds. Position and view
    // are read once and serve all four steps. The loop ends at death, so no tick follows it.
    auto& state = world.resource<combat::RunState>();
    const auto& config = world.resource<combat::CombatConfig>();
    const auto& motion = world.resource<physics::PlayerMotion>();
    const auto& blocks = world.resource<physics::BlockWorld>();
    const float yaw = world.resource<gameplay::ViewRig>().yaw;
    for (int step = 0; step < STEPS_PER_FRAME && !state.dead; ++step) {
        // Choices are taken at once so the run keeps moving.
        while (combat::choice_open(state) && !state.dead) forest_run::choose_offer(state, 0, config);
        combat::tick(state, config, motion.position, yaw, blocks, STEP);
    }
}

bool file_holds_run(const ResultsTest& test) {
    // Reads back through the game's own loader, so this checks the disk and not the store in
    // memory. A missing file loads as a default profile without a message, and then fails on the
    // run id.
    const profile::ProfileStore saved = profile::load_profile(save_folder() / "profile.json");
    const auto& runs = saved.data.credited_runs;
    return !saved.message && std::find(runs.begin(), runs.end(), test.run_id) != runs.end() &&
           saved.data.talent_xp == test.talent_xp && saved.data.meta.archetype == PLAYED_CLASS;
}

// Built only after the second run's checks have held, which is why `passed` can be a constant.
support::json::Node report(engine::World& world, const ResultsTest& test) {
    const auto& store = world.resource<profile::ProfileStore>();
    support::json::Node out = support::json::Node::object();
    out.set("class", PLAYED_CLASS)
        .set("credited_run", test.run_id)
        .set("passed", true)
        .set("second_run_class", world.resource<combat::RunState>().progress.class_of)
        .set("talent_xp", store.data.talent_xp)
        .sort_keys();
    return out;
}

void run_results_test(engine::World& world) {
    const auto* options = world.get_resource<launch::LaunchOptions>();
    // Leaves before the ResultsTest resource is created, so other launches and other test drivers
    // carry no trace of this script.
    if (!options || !options->menu_test || !test_protocol::selected(test_protocol::Driver::Results)) return;
    const auto* status = world.get_resource<launch::ProbeStatus>();
    const auto* icons = world.get_resource<hud::IconCache>();
    const auto* preview = world.get_resource<preview::Preview>();
    // Waits for a presented frame, the icons and the preview. This comes before the frame count,
    // so slow loading does not use up the first stage's limit.
    if (!status || !status->presented || !icons || !icons->ready || !preview || !preview->ready) return;
    auto& test = world.init_resource<ResultsTest>();
    if (test.stage == Done) return;
    // Counts first and compares afterwards: frame 2400 of a stage still runs, and frame 2401 fails
    // it.
    if (++test.frames > STAGE_FRAME_LIMIT) return fail(world, test);
    auto& state = world.resource<combat::RunState>();

    switch (test.stage) {
        case Setup:
            set_up(world);
            // The script leaves the frame here so that update_meta can carry the chosen class into
            // the waiting run; the next stage checks that it did.
            next(test, Starting);
            return;
        case Starting:
            // The waiting run has followed the profile since the last frame; Start begins it.
            if (state.progress.class_of != PLAYED_CLASS) return fail(world, test);
            // Noted before the button press, while this is surely the run about to be played. The
            // Results stage looks for the id in the receipt, and SecondRun looks for a different
            // epoch.
            test.epoch = state.epoch;
            test.run_id = state.run_id;
            press(world, hud::Action::Resume);
            next(test, Playing);
            return;
        case Playing:
            play(world);
            // An early death is no failure, since the next stage wants the player dead anyway.
            if (state.elapsed >= PLAY_SECONDS || state.dead) next(test, Falling);
            return;
        case Falling: {
            if (!state.dead) combat_calls::damage_player(state, world.resource<combat::CombatConfig>(), 1.0e9f);
            // A revive talent may catch the first blow; the script keeps falling until it stays down.
            if (!state.dead) return play(world);
            const double now = world.resource<engine::Time<>>().elapsed_secs_f64();
            // Called again each frame until `test.saved` names this run's epoch, so a save that
            // does not succeed at once is repeated within the stage's frame limit.
            forest_runtime::save_finished_run(state, state.epoch, now, world.resource<profile::ProfileStore>(),
                                              test.saved, save_folder());
            if (test.saved.saved_epoch == state.epoch) next(test, Results);
            return;
        }
        case Results: {
            const auto& store = world.resource<profile::ProfileStore>();
            const bool credited = store.data.last_receipt && store.data.last_receipt->run_id == test.run_id;
            // None of these is a failure yet: receipt, layout and title may appear on different
            // frames, so the stage waits for all three and leaves a lasting absence to the frame
            // limit.
            if (!credited || !results_shown(world) || result_text(world, run_results::ResultText::Title) != "YOU DIED")
                return;
            // Frames count only while all three conditions hold. The equality makes the checks run
            // once, on the 20th such frame, when the screen has had time to settle for the
            // picture.
            if (++test.shown == SETTLE_FRAMES) {
                // Must be set before file_holds_run, which compares the XP on disk with this
                // value.
                test.talent_xp = store.data.talent_xp;
                if (!result_text(world, run_results::ResultText::TalentHeadline).starts_with("+") ||
                    !file_holds_run(test))
                    return fail(world, test);
                test_protocol::capture(world, "results-screen.png");
                next(test, Leaving);
            }
            return;
        }
        case Leaving:
            // The results stay up until the 20th frame of this stage, so the screen does not
            // change right after the picture is requested.
            if (test.frames < SETTLE_FRAMES) return;
            press(world, hud::Action::TryAgain);
            next(test, SecondRun);
            return;
        case SecondRun:
            if (!new_run_carried(world, test)) return;
            // The second run must start alive with the same class and the results gone. Unchanged
            // XP shows that restarting did not credit the first run again.
            if (state.progress.class_of != PLAYED_CLASS || state.dead || results_shown(world) ||
                world.resource<profile::ProfileStore>().data.talent_xp != test.talent_xp)
                return fail(world, test);
            test_protocol::write_report("results-test.json", report(world, test), "Write results report");
            test_protocol::log_pass(TAG);
            // The exit is a message and this call goes on past it, so the stage is set to Done to
            // keep any further frame from repeating the report.
            world.write_message(engine::AppExit::success());
            test.stage = Done;
            return;
        case Done: return;
    }
}

}  // namespace

void add_results_test(engine::App& app) {
    // Runs in PreUpdate, ahead of the Update systems, so a press or a changed profile is there for
    // the meta update and the menus in the same frame.
    app.add_systems(engine::PreUpdate, run_results_test | engine::in_set<phases::TestDrive>());
}

}  // namespace results_test

namespace run_results {

// --- the layout self-test ----------------------------------------------------------------------

void check_inside(const engine::ComputedNode& node, const engine::UiGlobalTransform* transform, float W, float H) {
    const engine::UiScreenRect r = engine::screen_rect(node, transform);
    const glm::vec2 size = r.max - r.min;
    const glm::vec2 centre = (r.min + r.max) * 0.5f;
    const glm::vec2 half = size * 0.5f;
    TEST_CHECK_MSG(std::min(size.x, size.y) > 32.0f, "assertion failed: node.size().min_element() > 32.");
    // Centre less half is the rectangle's near edge. One pixel of slack on each side allows for
    // rounding: in a window 1280 wide, a right edge at 1281 passes and one at 1281.5 does not.
    TEST_CHECK_MSG(centre.x - half.x >= -1.0f && centre.y - half.y >= -1.0f,
                   "assertion failed: center.x - half.x >= -1. && center.y - half.y >= -1.");
    TEST_CHECK_MSG(centre.x + half.x <= W + 1.0f && centre.y + half.y <= H + 1.0f,
                   "assertion failed: center.x + half.x <= size.x + 1. && center.y + half.y <= size.y + 1.");
}

void check_results_layout(engine::World& world) {
    const auto* options = world.get_resource<launch::LaunchOptions>();
    const auto* state = world.get_resource<combat::RunState>();
    const auto* ui = world.get_resource<hud::UiState>();
    const auto* armory = world.get_resource<armory::Armory>();
    const engine::WindowSettings* window = engine::primary_window(world);
    LayoutCheck& check = world.init_resource<LayoutCheck>();
    // A menu test with a started and finished run and no armory in view: only then should the
    // results cover the window, so only then is the layout judged.
    const bool up = options && options->menu_test && ui && ui->started && state && (state->dead || state->won) &&
                    !(armory && armory->visible);
    if (!up || !window) {
        // Back to zero whenever the screen is down, so the frames counted below are consecutive
        // and each new showing gets its own time to settle.
        check.frames_up = 0;
        return;
    }
    // The first two frames are let pass while nodes and the preview get ready; from the third on,
    // every frame is checked.
    if (++check.frames_up < 3) return;
    const float W = static_cast<float>(window->resolution.physical_width());
    const float H = static_cast<float>(window->resolution.physical_height());

    for (auto [node, transform] :
         world.query<const engine::ComputedNode&, const engine::UiGlobalTransform*, engine::With<ResultCanvas>>())
        check_inside(node, transform, W, H);
    for (auto [node, transform] :
         world.query<const engine::ComputedNode&, const engine::UiGlobalTransform*, engine::With<ResultPortrait>>())
        check_inside(node, transform, W, H);

    const auto* preview = world.get_resource<preview::Preview>();
    bool camera_active = false;
    // One active preview camera is enough. With none, the portrait would have its place in the
    // layout but no current picture to show.
    for (const engine::Camera& camera : world.query<const engine::Camera&, engine::With<preview::PreviewCamera>>())
        camera_active = camera_active || camera.is_active;
    TEST_CHECK_MSG(preview && preview->ready && camera_active,
                   "assertion failed: preview && preview->ready && camera_active");

    for (const engine::Visibility& visibility : world.query<const engine::Visibility&, engine::With<hud::PlayingHud>>())
        TEST_CHECK_MSG(visibility == engine::Visibility::Hidden, "Gameplay HUD must be hidden on run results");

    for (auto [action, node, transform] :
         world.query<const hud::Action&, const engine::ComputedNode&, const engine::UiGlobalTransform*>()) {
        // The query yields every node with a HUD action; only the two buttons of the results
        // screen are measured.
        if (action.kind != hud::Action::TryAgain && action.kind != hud::Action::ResultsMainMenu) continue;
        const engine::UiScreenRect r = engine::screen_rect(node, transform);
        const glm::vec2 size = r.max - r.min;
        const float centre_y = (r.min.y + r.max.y) * 0.5f;
        TEST_CHECK_MSG(size.x > 100.0f && size.y > 20.0f,
                       "assertion failed: node.size().x > 100. && node.size().y > 20.");
        // Centre plus half the height is the bottom edge. With a window 720 high it may reach 721,
        // which catches buttons pushed off the lower end by a tall list of results.
        TEST_CHECK_MSG(centre_y + size.y * 0.5f <= H + 1.0f,
                       "assertion failed: center.y + node.size().y * 0.5 <= size.y + 1.");
    }
}

}  // namespace run_results
