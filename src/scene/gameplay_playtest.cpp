// The movement playtest of the smoke test.
#include "scene/gameplay.hpp"

#include <algorithm>
#include <cmath>

#include <spdlog/spdlog.h>

#include "app/probe_status.hpp"
#include "hud/hud.hpp"
#include "scene/combat_runtime.hpp"
#include "test_protocol/launch_options.hpp"
#include "test_protocol/test_protocol.hpp"

namespace gameplay {

// Picks the first box shaped like a trunk: an obstacle exactly 1 by 1 across, standing on y = 0,
// taller than 3 and centred less than 40 from the origin on x and z. The sizes are compared
// exactly, so a box 1.01 wide is passed over. Stage 5 needs a result to go on.
std::optional<std::size_t> find_test_tree(const physics::BlockWorld& world) {
    for (std::size_t i = 0; i < world.boxes.size(); ++i) {
        const auto& box = world.boxes[i];
        const glm::vec3 size = box.max - box.min;
        const bool trunk = box.obstacle && size.x == 1.0f && size.z == 1.0f;
        const glm::vec3 centre = (box.min + box.max) * 0.5f;
        if (trunk && box.min.y == 0.0f && box.max.y > 3.0f && std::abs(centre.x) < 40.0f && std::abs(centre.z) < 40.0f)
            return i;
    }
    return std::nullopt;
}

// Stricter than all_solid: a box that is solid but in another state than its initial one also
// fails.
bool blocks_restored(const physics::BlockWorld& world) {
    return std::ranges::all_of(world.boxes,
                               [](const auto& box) { return box.solid && box.state == box.initial_state; });
}

// The check names and the pass are fixed text, not results, so this may be called only at the end
// of stage 9, which a failed stage never lets the script reach.
support::json::Node m1_report(const physics::BlockWorld& world) {
    auto checks = support::json::Node::array();
    for (const char* check : {"mining_removed", "walked_start_path", "jump", "landing", "reset", "camera_collision",
                              "pause_freezes_simulation"})
        checks.push(check);
    auto report = support::json::Node::object();
    report.set("active_colliders", static_cast<std::uint64_t>(world.boxes.size()))
        .set("blocked_cells", static_cast<std::uint64_t>(world.blocked_cells.size()))
        .set("checks", std::move(checks))
        .set("milestone", "M1")
        .set("passed", true)
        .sort_keys();
    return report;
}

namespace {

const glm::vec3 START_POSITION(0.0f, 0.0f, 2.0f);
constexpr const char* M1_TAG = "M1_PLAYTEST";

// Borrowed references for one step, built anew by step_m1_playtest after its null checks, so the
// stages need none.
struct M1Context {
    Playtest& test;
    Controls& controls;
    physics::PlayerMotion& motion;
    physics::BlockWorld& blocks;
    ViewRig& rig;
    Session& session;
    engine::World& world;
};

void fail_m1(engine::World& world, std::uint8_t stage) {
    // Fixed steps run on until the frame ends; the failure is told once.
    world.resource<Playtest>().failed = true;
    test_protocol::fail_stage(world, M1_TAG, stage);
}

void move_input(Controls& controls, float forward) {
    controls.move_x = 0.0f;
    controls.move_y = forward;
}

// Compares exactly: the slightest drift from the start counts as having moved.
bool at_start(const physics::PlayerMotion& motion) { return motion.position == START_POSITION; }

bool all_solid(const physics::BlockWorld& world) {
    return std::ranges::all_of(world.boxes, [](const auto& box) { return box.solid; });
}

// One step of the script's current stage.
void run_m1_stage(M1Context& m) {
    auto& test = m.test;
    const std::uint8_t stage = test.stage;
    // Steps to wait before each stage acts, indexed by stage. The lookup comes before the switch,
    // so its default case guards nothing here: a new stage needs its own entry.
    static constexpr std::uint32_t WAITS[10] = {70, 180, 70, 25, 100, 0, 60, 0, 60, 0};
    // Set before the wait check, so stage 0 asks for forward on every step; later stages set the
    // input once and let it stand.
    if (stage == 0) move_input(m.controls, 1.0f);
    if (test.frames < WAITS[stage]) return;
    const glm::vec3 p = m.motion.position;
    switch (stage) {
        case 0:
            move_input(m.controls, 0.0f);
            test_protocol::next_stage(test);
            return;
        case 1: {
            // Reads initial_state, not state: this tests how the blocks were set up, not what has
            // happened to them since.
            const bool ok =
                std::ranges::all_of(m.blocks.boxes, [](const auto& b) { return b.solid && b.initial_state == 0; });
            spdlog::info("M1_PLAYTEST mining_removed={}", ok);
            move_input(m.controls, 1.0f);
            test_protocol::next_stage(test);
            if (!ok) fail_m1(m.world, test.stage);
            return;
        }
        case 2: {
            // The start is at z = 2, so passing means more than 3 units gained towards -z. The
            // walk of stage 0 counts too, since the script does not put the body back in between.
            const bool ok = p.z < -1.0f;
            spdlog::info("M1_PLAYTEST walked_start_path={} position=Vec3({}, {}, {})", ok, p.x, p.y, p.z);
            move_input(m.controls, 0.0f);
            m.controls.jump = true;
            test_protocol::next_stage(test);
            if (!ok) fail_m1(m.world, test.stage);
            return;
        }
        case 3: {
            const bool ok = p.y > 0.5f;
            spdlog::info("M1_PLAYTEST jump={}", ok);
            test_protocol::next_stage(test);
            if (!ok) fail_m1(m.world, test.stage);
            return;
        }
        case 4: {
            // Both parts are needed: a body resting on top of a block is on the ground, but not at
            // y = 0.
            const bool ok = m.motion.on_ground && std::abs(p.y) < 0.001f;
            spdlog::info("M1_PLAYTEST landed={}", ok);
            // Stage 5 waits 0 steps, so the movement step must carry out this request before the
            // playtest runs again.
            m.controls.restart = true;
            test_protocol::next_stage(test);
            if (!ok) fail_m1(m.world, test.stage);
            return;
        }
        case 5: {
            const bool ok = at_start(m.motion) && blocks_restored(m.blocks);
            spdlog::info("M1_PLAYTEST reset={}", ok);
            if (!ok) return fail_m1(m.world, stage);
            const auto tree = find_test_tree(m.blocks);
            // The dereference below relies on this call not returning.
            if (!tree) test_protocol::check_failed("Test tree");
            const auto& trunk = m.blocks.boxes[*tree];
            // Half a unit in front of the trunk's low z face, centred on x: a trunk over x 4 to 5
            // and z 10 to 11 gives (4.5, 0, 9.5). With yaw 0 the view faces -z, so the trunk
            // stands right behind the body, in the camera's way.
            const glm::vec3 spot((trunk.min.x + trunk.max.x) * 0.5f, 0.0f, trunk.min.z - 0.5f);
            m.motion.position = spot;
            m.motion.previous_position = spot;
            m.rig.yaw = 0.0f;
            m.rig.pitch = 0.0f;
            test_protocol::next_stage(test);
            return;
        }
        case 6: {
            // The trunk's face is 0.5 behind the body, so a camera pulled in front of it must show
            // less than 0.6 instead of the usual 4.
            const bool ok = m.rig.shown_distance < 0.6f;
            spdlog::info("M1_PLAYTEST camera_collision={} distance={}", ok, m.rig.shown_distance);
            m.controls.restart = true;
            test_protocol::next_stage(test);
            if (!ok) fail_m1(m.world, test.stage);
            return;
        }
        case 7:
            if (!at_start(m.motion) || !all_solid(m.blocks)) return fail_m1(m.world, stage);
            // Forward and jump are asked for during the pause, so that a simulation that still ran
            // would move the body off the start and fail stage 8.
            m.session.paused = true;
            move_input(m.controls, 1.0f);
            m.controls.jump = true;
            test_protocol::next_stage(test);
            return;
        case 8: {
            const bool ok = at_start(m.motion) && std::ranges::all_of(m.blocks.boxes, [](const auto& b) {
                                return b.state == b.initial_state;
                            });
            spdlog::info("M1_PLAYTEST pause_freezes_simulation={}", ok);
            m.session.paused = false;
            m.controls.restart = true;
            // The count is already 60 or more and stage 9 waits 0, so it acts on the next step. A
            // failure here is reported as stage 9.
            ++test.stage;  // the count runs on
            if (!ok) fail_m1(m.world, test.stage);
            return;
        }
        case 9:
            if (!at_start(m.motion) || !all_solid(m.blocks)) return fail_m1(m.world, stage);
            m.rig.yaw = 0.35f;
            test.done = true;
            test_protocol::write_report("m1-playtest.json", m1_report(m.blocks), "Write test report");
            test_protocol::log_pass(M1_TAG);
            return;
        default: return;
    }
}

void step_m1_playtest(engine::World& world) {
    auto* test = world.get_resource<Playtest>();
    const auto* options = world.get_resource<launch::LaunchOptions>();
    const auto* status = world.get_resource<launch::ProbeStatus>();
    if (!test || !options || !options->smoke_test || !status || !status->ready || test->done || test->failed) return;
    auto* controls = world.get_resource<Controls>();
    auto* motion = world.get_resource<physics::PlayerMotion>();
    auto* blocks = world.get_resource<physics::BlockWorld>();
    auto* rig = world.get_resource<ViewRig>();
    auto* session = world.get_resource<Session>();
    if (!controls || !motion || !blocks || !rig || !session) return;
    // True only on the first step, before the count below goes up. The session starts paused, so
    // the script has to lift that itself.
    if (test->stage == 0 && test->frames == 0) {
        auto& ui = world.init_resource<hud::UiState>();
        ui.started = true;
        ui.muted = true;
        session->paused = false;
    }
    ++test->frames;
    M1Context context{*test, *controls, *motion, *blocks, *rig, *session, world};
    run_m1_stage(context);
}

}  // namespace

// The hold is called every time, also when the playtest is over or was never asked for.
void run_m1_playtest(engine::World& world) {
    step_m1_playtest(world);
    combat_runtime::hold_for_smoke_test(world);
}

}  // namespace gameplay
