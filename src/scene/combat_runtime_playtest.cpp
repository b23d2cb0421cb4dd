// The combat playtest of the smoke test.
#include "scene/combat_runtime.hpp"

#include <spdlog/spdlog.h>

#include "scene/gameplay.hpp"
#include "scene/simulation_hold.hpp"
#include "support/stop.hpp"
#include "test_protocol/launch_options.hpp"
#include "test_protocol/test_protocol.hpp"
#include "world/geometry.hpp"

namespace combat_runtime {

// --- the combat playtest --------------------------------------------------------------------

namespace {

constexpr const char* M2_TAG = "M2_PLAYTEST";

// Lives for a single step. Everything but the epoch is a reference into the world; the epoch is a
// copy, so a restart shows up only in the next step's context.
struct M2Context {
    CombatPlaytest& test;
    combat::RunState& state;
    combat::CombatConfig& config;
    const physics::BlockWorld& blocks;
    physics::PlayerMotion& motion;
    gameplay::ViewRig& rig;
    gameplay::Session& session;
    gameplay::Controls& controls;
    std::uint64_t epoch = 0;
    engine::World& world;
};

void fail_m2(engine::World& world, std::uint8_t stage) {
    // Fixed steps run on until the frame ends; the failure is told once.
    world.resource<CombatPlaytest>().failed = true;
    test_protocol::fail_stage(world, M2_TAG, stage);
}

// The previous position moves along, because pose_player draws the player between the two and
// would otherwise show a slide across the arena. The height stays as it was.
void place_player(physics::PlayerMotion& motion, float x, float z) {
    motion.position.x = x;
    motion.position.z = z;
    motion.previous_position = motion.position;
}

// Twelve zombies in three rows before the player, for the closing capture.
void build_closing_scene(M2Context& m) {
    place_player(m.motion, -3.0f, 4.0f);
    m.rig.yaw = 0.25f;
    m.state.spawning = false;
    m.state.enemy_attacks = false;
    // Column i % 4 gives x = -6, -4, -2 or 0 and row i / 4 gives z = -1, -3 or -5, so i = 5 stands
    // at (-4, -3). Blocked places are left out, so there can be fewer than twelve.
    for (int i = 0; i < 12; ++i) {
        const float x = static_cast<float>(i % 4) * 2.0f - 6.0f;
        const float z = -1.0f - 2.0f * static_cast<float>(i / 4);
        if (std::abs(x) >= 71.7f || std::abs(z) >= 71.7f || footprint_blocked(m.blocks, x, z)) continue;
        combat::spawn_arena_zombie(m.state, m.config, glm::vec3(x, 0.0f, z));
    }
    // strike_progress turns this into 0.2, so the capture shows a strike that has just begun.
    m.state.swing = 0.8f;
}

// Each stage judges what the one before it set up, then prepares the next. A failure sets the
// failed flag, after which step_m2_playtest no longer gets here, so stage 5 is reached only if all
// earlier checks held.
void run_m2_stage(M2Context& m) {
    CombatPlaytest& test = m.test;
    auto& s = m.state;
    switch (test.stage) {
        case 0:
            combat::reset_run(s, m.config, m.epoch);
            s.mode = combat::RunMode::Arena;
            s.spawning = false;
            s.enemy_attacks = false;
            place_player(m.motion, -4.0f, 3.0f);
            m.rig.yaw = 0.0f;
            // At yaw 0 the player looks towards negative z, so the three stand 1.5 ahead, side by
            // side with 0.6 between them.
            for (float x : {-4.6f, -4.0f, -3.4f}) combat::spawn_arena_zombie(s, m.config, glm::vec3(x, 0.0f, 1.5f));
            test_protocol::next_stage(test);
            return;
        case 1: {
            // Waits for the kills instead of a fixed step, and gives up once 900 steps are
            // counted.
            if (s.kills < 3) {
                if (test.frames >= 900) fail_m2(m.world, 1);
                return;
            }
            spdlog::info("M2_PLAYTEST automatic_weapon_kills=true attacks={}", s.attacks);
            s.enemies.clear();
            // The weapon is switched off so that the next zombie lives to strike, and with 0.1
            // health left a single hit should kill.
            s.auto_attack = false;
            s.enemy_attacks = true;
            s.hp = 0.1f;
            // The shipped regeneration of 12 a second would heal the player far above a
            // zombie's hit during its wind-up; this stage's arena has none.
            test.saved_regeneration = m.config.player.regeneration;
            m.config.player.regeneration = 0.0f;
            const glm::vec3 p = m.motion.position;
            combat::spawn_arena_zombie(s, m.config, glm::vec3(p.x, 0.0f, p.z - 0.8f));
            test_protocol::next_stage(test);
            return;
        }
        case 2: {
            // Damage this early would mean that the zombie struck without a wind-up. The death
            // itself is judged once, at step 120.
            if (test.frames == 6 && s.damage_taken > 0.0f) return fail_m2(m.world, 2);
            if (test.frames != 120) return;
            const bool ok = s.dead && s.hp == 0.0f;
            spdlog::info("M2_PLAYTEST telegraph_and_player_death={}", ok);
            // Restored before the result is judged, so that a failed check doesn't leave the
            // shared config without regeneration.
            m.config.player.regeneration = test.saved_regeneration;
            // move_player picks this up even though the player is dead, and restart_run then
            // raises the epoch. Stage 3 checks what came of it.
            m.controls.restart = true;
            test_protocol::next_stage(test);
            if (!ok) fail_m2(m.world, test.stage);
            return;
        }
        case 3: {
            const bool ok =
                !s.dead && s.hp == m.config.player.hp && s.elapsed == 0.0f && s.enemies.empty() && s.kills == 0;
            spdlog::info("M2_PLAYTEST restart_clears_combat={}", ok);
            if (!ok) return fail_m2(m.world, 3);
            s.spawning = false;
            combat::spawn_arena_zombie(s, m.config, glm::vec3(0.0f, 0.0f, -5.0f));
            // The zombie and the saved time are set up in the same step as the pause, so any
            // simulation that still ran would move one of them away from the values that stage 4
            // compares exactly.
            m.session.paused = true;
            test.saved_elapsed = s.elapsed;
            test_protocol::next_stage(test);
            return;
        }
        case 4: {
            if (test.frames != 60) return;
            const bool ok = s.elapsed == test.saved_elapsed && !s.enemies.empty() &&
                            s.enemies.front().position == glm::vec3(0.0f, 0.0f, -5.0f) && s.hp == m.config.player.hp;
            spdlog::info("M2_PLAYTEST pause_freezes_combat={}", ok);
            // The pause must be lifted along with the request, because move_player returns on a
            // paused session before it looks at restart.
            m.session.paused = false;
            m.controls.restart = true;
            test_protocol::next_stage(test);
            if (!ok) fail_m2(m.world, test.stage);
            return;
        }
        case 5:
            if (!s.enemies.empty() || s.dead) return fail_m2(m.world, 5);
            build_closing_scene(m);
            // run_m2_playtest sets the hold right after this step, and a finished test counts
            // there, so the closing scene is held from the same call on.
            test.done = true;
            test_protocol::mark_final_capture_ready(m.world);
            test_protocol::write_report("m2-playtest.json", m2_report(), "M2-Write test report");
            test_protocol::log_pass(M2_TAG);
            return;
        default: return;
    }
}

}  // namespace

// The content is fixed and takes nothing from the run, so it may be written only after every stage
// has passed.
support::json::Node m2_report() {
    auto checks = support::json::Node::array();
    for (const char* check : {"automatic_cleave_three_kills", "contact_telegraph", "player_death",
                              "restart_clears_combat", "pause_freezes_combat"})
        checks.push(check);
    auto report = support::json::Node::object();
    report.set("checks", std::move(checks))
        .set("milestone", "M2")
        .set("passed", true)
        .set("reference_config", "config/combat.json")
        .sort_keys();
    return report;
}

namespace {

// Waits until the first playtest is done. Frames are counted only while all resources are there,
// so a missing one delays the stages instead of using up their limits.
void step_m2_playtest(engine::World& world) {
    auto* test = world.get_resource<CombatPlaytest>();
    const auto* options = world.get_resource<launch::LaunchOptions>();
    const auto* m1 = world.get_resource<gameplay::Playtest>();
    if (!test || !options || !options->smoke_test || !m1 || !m1->done || test->done || test->failed) return;
    auto* state = world.get_resource<combat::RunState>();
    auto* config = world.get_resource<combat::CombatConfig>();
    const auto* blocks = world.get_resource<physics::BlockWorld>();
    auto* motion = world.get_resource<physics::PlayerMotion>();
    auto* rig = world.get_resource<gameplay::ViewRig>();
    auto* session = world.get_resource<gameplay::Session>();
    auto* controls = world.get_resource<gameplay::Controls>();
    const auto* epoch = world.get_resource<gameplay::SceneEpoch>();
    if (!state || !config || !blocks || !motion || !rig || !session || !controls || !epoch) return;
    ++test->frames;
    M2Context context{*test, *state, *config, *blocks, *motion, *rig, *session, *controls, epoch->value, world};
    run_m2_stage(context);
}

}  // namespace

void run_m2_playtest(engine::World& world) {
    step_m2_playtest(world);
    hold_for_smoke_test(world);
}

void hold_for_smoke_test(engine::World& world) {
    const auto* options = world.get_resource<launch::LaunchOptions>();
    auto* hold = world.get_resource<simulation_hold::SimulationHold>();
    if (!options || !options->smoke_test || !hold) return;
    const auto* m1 = world.get_resource<gameplay::Playtest>();
    const auto* m2 = world.get_resource<CombatPlaytest>();
    // The hold covers the time until the first playtest is done, and then any freeze or the end of
    // the second; in between the simulation must run for the stages to get anywhere. It is worked
    // out anew on each call, so it also lifts itself. A missing first playtest counts as not done.
    hold->set(simulation_hold::SMOKE_TEST, !m1 || !m1->done || (m2 && (m2->freeze || m2->done)),
              m1 && m1->done && m2 && m2->freeze);
}

}  // namespace combat_runtime
