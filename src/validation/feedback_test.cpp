/*
 * Plays a timed sequence on four mobs, one of each visual family, and checks how hits, deaths,
 * pauses, clean-up and a restart are presented. Each frame the system gathers the resources into a
 * Frame, advances the fixture's timer and runs the current stage, which moves on once its wait is
 * over and its checks hold. Spawn points, a copy of one mob and earlier counts stay in the
 * FeedbackFixture, since later stages compare against them. The simulation does not tick here, so
 * this code ages the timers and triggers the attacks itself. After the last feedback stage the
 * same fixture carries on into the weapon parity stages.
 */
#include "validation/feedback_test.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>

#include <glm/gtc/quaternion.hpp>

#include "app/phases.hpp"
#include "engine/app.hpp"
#include "engine/input/input_plugin.hpp"
#include "engine/query.hpp"
#include "engine/render/components.hpp"
#include "engine/schedule.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "scene/animation.hpp"
#include "scene/combat_runtime.hpp"
#include "scene/gameplay.hpp"
#include "test_protocol/launch_options.hpp"
#include "test_protocol/test_protocol.hpp"
#include "validation/combat_tests.hpp"
#include "validation/weapon_parity.hpp"

namespace feedback_test {

namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr std::uint64_t SPIDER_FAMILY = 2;
// Has to be at least MAX_CORPSES, or stage 10 could not find the corpse list full.
constexpr std::size_t FLOOD_KILLS = 100;
// The copies get ids 10000 to 10099, far from the low ids of the few mobs spawned here.
constexpr std::uint32_t FLOOD_FIRST_ID = 10000;

std::size_t count_poofs(engine::World& world) {
    std::size_t n = 0;
    for ([[maybe_unused]] engine::Entity e : world.query<engine::Entity, engine::With<combat_runtime::DeathPoof>>())
        ++n;
    return n;
}

std::size_t count_roots(engine::World& world) {
    std::size_t n = 0;
    for ([[maybe_unused]] engine::Entity e : world.query<engine::Entity, engine::With<combat_runtime::EnemyVisual>>())
        ++n;
    return n;
}

// The scene's model root of a fixture mob, where it is drawn this frame.
glm::vec3 root_of(engine::World& world, std::uint32_t id) {
    // Reads the drawn model's transform and not the combat position, so callers can compare the
    // two. An id without a model fails the run.
    const auto& visuals = world.resource<combat_runtime::EnemyVisuals>();
    const auto found = visuals.models.find(id);
    if (found == visuals.models.end()) test_protocol::check_failed(fmt::format("no entry found for key: {}", id));
    const auto* transform = world.get<engine::Transform>(found->second);
    TEST_CHECK_MSG(transform != nullptr, "assertion failed: the mob's model root has a transform");
    return transform->translation;
}

// True only if each model is strictly farther than the given distance from the spot where its mob
// was spawned.
bool every_root_displaced(engine::World& world, const FeedbackFixture& fx, float more_than) {
    return std::ranges::all_of(
        fx.fixtures, [&](const auto& f) { return glm::length(root_of(world, f.first) - f.second) > more_than; });
}

// Ages the flash and recoil of living mobs in place of the simulation, stopping at zero: 0.01 s
// left minus a frame of 0.0167 s gives 0. Only the unpaused stages 2 and 4 call it.
void hit_timers_down(combat::RunState& state, float dt) {
    for (auto& e : state.enemies) {
        e.hit_flash = std::max(e.hit_flash - dt, 0.0f);
        e.hit_recoil = std::max(e.hit_recoil - dt, 0.0f);
    }
}

// A live mob's model part that does not wear its family's hurt skin.
bool hurt_material_missing(engine::World& world, const combat::RunState& state) {
    const auto& assets = world.resource<combat_runtime::EnemyAssets>();
    for (auto [joint, material] : world.query<const combat_runtime::EnemyJoint&, const engine::MeshMaterial3d&>()) {
        const auto enemy = std::ranges::find(state.enemies, joint.id, &combat::Enemy::id);
        // Parts whose mob is no longer in the run are skipped, so the hurt skin is only demanded
        // of mobs still alive.
        if (enemy == state.enemies.end()) continue;
        // Families beyond the last skin share the last one, which also keeps the index within the
        // array.
        const std::size_t family = std::min<std::size_t>(enemy->family, combat_runtime::FAMILY_COUNT - 1);
        if (!(material.handle == assets.skins[family].second)) return true;
    }
    return false;
}

// Picks the corpse with the lowest id, so the choice does not depend on the container's order. The
// reference points into the visuals and lasts only as long as that corpse.
const combat_runtime::CorpseRecord& first_corpse(const combat_runtime::EnemyVisuals& visuals) {
    TEST_CHECK(!visuals.corpses.empty());
    auto first = visuals.corpses.begin();
    for (auto it = visuals.corpses.begin(); it != visuals.corpses.end(); ++it)
        if (it->first < first->first) first = it;
    return first->second;
}

// A step of zero seconds: attacks that are ready strike, while no time passes for anything else.
// An attack still cooling down would not become ready through this call.
void tick_once(Frame& f) {
    const float yaw = f.world.resource<gameplay::ViewRig>().yaw;
    combat::tick(f.state, f.config, f.motion.position, yaw, f.blocks, 0.0f);
}

// Clears the field and lines up four mobs, one per family, in front of an unpaused player. Nothing
// else may spawn or attack, so every later change comes from the stages themselves.
void fixture_setup(Frame& f) {
    auto& s = f.state;
    s.enemies.clear();
    s.killed.clear();
    s.spawning = false;
    s.enemy_attacks = false;
    s.opening_spawned = true;
    // Leaves only the first rank learned, so the single attack under test is the one adjusted
    // below.
    s.progress.ranks.fill(0);
    s.progress.ranks[0] = 1;
    TEST_CHECK(!s.forest.abilities.empty());
    // One swing of the first weapon reaches all four fixtures.
    s.forest.abilities[0].targets = 4;
    // The outer mobs stand at x = 3 and x = -3 with the player at z = 4, a distance of 5, so a
    // range of 20 covers the whole row.
    s.forest.abilities[0].range = 20.0f;

    f.motion.position = f.motion.previous_position = {0.0f, 0.0f, 4.0f};
    auto& rig = f.world.resource<gameplay::ViewRig>();
    rig.yaw = 0.0f;
    rig.pitch = 0.15f;
    f.session.paused = f.session.auto_paused = false;
    auto& ui = f.world.resource<hud::UiState>();
    ui.started = ui.muted = true;

    constexpr std::array<float, 4> XS = {-3.0f, -1.0f, 1.0f, 3.0f};
    f.fx.fixtures.clear();
    for (std::uint64_t family = 0; family < XS.size(); ++family) {
        const auto& mobs = s.forest.enemies;
        // Finds the first mob definition drawn with this family; its position in the list is the
        // row that spawn_enemy takes.
        const auto row = std::ranges::find(mobs, family, &combat::MobDefinition::visual);
        TEST_CHECK_MSG(row != mobs.end(), fmt::format("No mob definition of family {}", family));
        const glm::vec3 at{XS[family], 0.0f, 0.0f};
        const std::uint32_t id =
            forest_run::spawn_enemy(s, static_cast<std::uint64_t>(row - mobs.begin()), combat::KIND_NORMAL, at);
        // The new mob is expected at the back of the list, and the id check confirms it before its
        // values are changed.
        auto& enemy = s.enemies.back();
        TEST_CHECK_EQ(enemy.id, id);
        // Enough health to survive the first swing, so that recoil and the hurt skin can be seen
        // on living mobs.
        enemy.hp = enemy.max_hp = 10000.0f;
        enemy.yaw = PI;
        // The spawn point is kept beside the id as the reference for the recoil and return checks.
        f.fx.fixtures.emplace_back(id, at);
    }
}

// Recoil belongs to the presentation: the drawn root must be more than 0.1 away from the spawn
// point while the mob's own position has not changed.
void recoil_and_hurt_checks(Frame& f) {
    for (const auto& [id, at] : f.fx.fixtures) {
        const auto enemy = std::ranges::find(f.state.enemies, id, &combat::Enemy::id);
        TEST_CHECK_MSG(enemy != f.state.enemies.end(), "assertion failed: the fixture mob is alive");
        // Compared exactly, without a tolerance, because no code should have written to the
        // position at all.
        TEST_CHECK_MSG(enemy->position.x == at.x && enemy->position.y == at.y && enemy->position.z == at.z,
                       "Visual recoil must not move the combat collider");
        TEST_CHECK_MSG(glm::length(root_of(f.world, id) - at) > 0.1f, "Recoil is not visible");
    }
    TEST_CHECK_MSG(!hurt_material_missing(f.world, f.state), "Hurt texture was not applied");
    test_protocol::capture(f.world, "feedback-hit.png");
}

// Expects the models back at their spawn points, then kills all four mobs with one more swing and
// records the totals for the check on duplicate loot.
void return_and_kill(Frame& f) {
    TEST_CHECK(std::ranges::all_of(f.fx.fixtures, [&](const auto& fixture) {
        return glm::length(root_of(f.world, fixture.first) - fixture.second) <= 0.001f;
    }));
    // Taken before the kill, which empties the enemy list. The flood stage makes its copies from
    // this one.
    f.fx.snapshot = f.state.enemies.empty() ? std::nullopt : std::optional(combat::clone_enemy(f.state.enemies[0]));
    for (auto& e : f.state.enemies) e.hp = 0.01f;
    // The first swing may have left its weapon cooling down, and a step of zero seconds would not
    // wait that out.
    f.state.cooldowns.fill(0.0f);
    tick_once(f);
    TEST_CHECK_MSG(f.state.enemies.empty(), "assertion failed: state.enemies.is_empty()");
    TEST_CHECK_EQ(f.state.killed.size(), std::size_t{4});
    // Read after the kill, so the four deaths and their drops are already included and any later
    // rise is a duplicate.
    f.fx.kills_before = f.state.kills;
    f.fx.pickups_before = f.state.pickups.size();
}

// Part way through the fall, each body must have turned by more than 0.5 radians from upright.
void fall_checks(Frame& f) {
    const auto& visuals = f.world.resource<combat_runtime::EnemyVisuals>();
    TEST_CHECK_EQ(visuals.corpses.size(), std::size_t{4});
    // The first argument is w, so this is the rotation that turns nothing.
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    for (auto [body, transform] : f.world.query<const combat_runtime::EnemyBody&, const engine::Transform&>()) {
        (void)body;
        TEST_CHECK(!rotation_near(transform.rotation, identity, 0.5f));
    }
    test_protocol::capture(f.world, "feedback-fall.png");
    // A negative age means not recorded yet; death_frozen replaces it with a real one.
    f.fx.fall = -1.0f;
}

// Lets the fall run a little, notes a corpse's age and pauses, then expects the same age once the
// timer has passed 0.3 s.
void death_frozen(Frame& f) {
    const auto& visuals = f.world.resource<combat_runtime::EnemyVisuals>();
    // The test for a negative age makes this happen once; a second reading during the pause would
    // hide any progress.
    if (f.fx.timer > 0.05f && f.fx.fall < 0.0f) {
        f.fx.fall = first_corpse(visuals).age;
        f.session.paused = f.session.auto_paused = true;
    }
    if (f.fx.timer <= 0.3f) return;
    // One recorded age serves for all corpses, because the four mobs died in the same step.
    for (const auto& [id, corpse] : visuals.corpses)
        TEST_CHECK_MSG(std::abs(corpse.age - f.fx.fall) < 0.001f, "Death animation advanced during pause");
    // Resumed here so that the fall can finish before roll_check.
    f.session.paused = f.session.auto_paused = false;
    next_stage(f.fx, 7);
}

// At rest a body lies on its side, a quarter turn about z, while the spider family lies on its
// back after a half turn. The tolerance is 0.01 radians.
void roll_check(Frame& f) {
    const auto& visuals = f.world.resource<combat_runtime::EnemyVisuals>();
    for (auto [body, transform] : f.world.query<const combat_runtime::EnemyBody&, const engine::Transform&>()) {
        const auto corpse = visuals.corpses.find(body.id);
        if (corpse == visuals.corpses.end())
            test_protocol::check_failed(fmt::format("no entry found for key: {}", body.id));
        const float roll = corpse->second.enemy.family == SPIDER_FAMILY ? PI : PI / 2.0f;
        TEST_CHECK(rotation_near(transform.rotation, animation::rotation_z(roll), 0.01f));
    }
    test_protocol::capture(f.world, "feedback-fallen.png");
}

// Takes one picture of the death particles, waits for them and the models to disappear, and then
// queues a hundred deaths at once to test the limits.
void cleanup_and_flood(Frame& f) {
    if (f.fx.timer >= 0.12f && !f.fx.poof_captured) {
        TEST_CHECK_MSG(count_poofs(f.world) > 0, "assertion failed: !poofs.is_empty()");
        test_protocol::capture(f.world, "feedback-poof.png");
        // Keeps later frames of this stage from repeating the check, which would fail once the
        // particles are gone.
        f.fx.poof_captured = true;
    }
    if (f.fx.timer <= 0.6f) return;
    TEST_CHECK_MSG(count_poofs(f.world) == 0 && count_roots(f.world) == 0, "Finished corpses or particles leaked");
    TEST_CHECK_MSG(f.state.kills == f.fx.kills_before && f.state.pickups.size() == f.fx.pickups_before,
                   "Visual death awarded duplicate loot");
    TEST_CHECK_MSG(f.fx.snapshot.has_value(), "assertion failed: the fixture kill left a snapshot");
    for (std::uint32_t i = 0; i < FLOOD_KILLS; ++i) {
        combat::Enemy copy = combat::clone_enemy(*f.fx.snapshot);
        // Corpses are looked up by id, so copies sharing one would not count as separate corpses.
        copy.id = FLOOD_FIRST_ID + i;
        copy.hp = 0.0f;
        // Goes straight to the list of killed mobs, without an attack or a change to the kill
        // count.
        f.state.killed.push_back(std::move(copy));
    }
    next_stage(f.fx, 10);
}

void write_report_and_pass() {
    const support::json::Node r = report();
    test_protocol::write_report("feedback-test.json", r, "Feedback test report");
    test_protocol::log_pass_detail("FEEDBACK_TEST", test_protocol::compact(r));
}

// Runs one stage per frame. A stage returns early until its wait is over, then does its checks and
// hands on to the next one.
void run_stage(Frame& f) {
    auto& fx = f.fx;
    const auto& visuals = f.world.resource<combat_runtime::EnemyVisuals>();
    switch (fx.stage) {
        case 0: fixture_setup(f); return next_stage(fx, 1);
        case 1:
            if (fx.timer <= 0.3f) return;
            tick_once(f);
            TEST_CHECK_MSG(f.state.hit_marks.size() == 4, "Fixture attack must actually hit every family");
            return next_stage(fx, 2);
        case 2:
            // The timers are only partly run down when the wait ends, so the recoil is still
            // visible for the checks.
            hit_timers_down(f.state, f.dt);
            if (fx.timer <= 0.11f) return;
            recoil_and_hurt_checks(f);
            return next_stage(fx, 3);
        case 3:
            if (fx.timer > 0.05f && !f.session.paused) f.session.paused = f.session.auto_paused = true;
            if (fx.timer <= 0.3f) return;
            // After the pause the models must still be displaced; had the recoil gone on, they
            // would be moving back to their spots.
            TEST_CHECK(every_root_displaced(f.world, fx, 0.1f));
            f.session.paused = f.session.auto_paused = false;
            return next_stage(fx, 4);
        case 4:
            hit_timers_down(f.state, f.dt);
            // Long enough for the recoil to end, since return_and_kill allows the models only
            // 0.001 from their spots.
            if (fx.timer <= 0.5f) return;
            return_and_kill(f);
            return next_stage(fx, 5);
        case 5:
            if (fx.timer <= 0.25f) return;
            fall_checks(f);
            return next_stage(fx, 6);
        case 6: return death_frozen(f);
        case 7:
            if (fx.timer <= 0.48f) return;
            roll_check(f);
            return next_stage(fx, 8);
        case 8:
            // Waits for an event and not for a time: the bodies are gone and their particles have
            // appeared.
            if (visuals.corpses.empty() && count_poofs(f.world) > 0) next_stage(fx, 9);
            return;
        case 9: return cleanup_and_flood(f);
        case 10:
            if (fx.timer <= 0.1f) return;
            // A hundred deaths must fill the list exactly to its limit, neither short of it nor
            // beyond.
            TEST_CHECK_EQ(visuals.corpses.size(), combat_runtime::MAX_CORPSES);
            return next_stage(fx, 11);
        case 11: {
            if (fx.timer <= 1.05f) return;
            TEST_CHECK_MSG(visuals.corpses.empty(), "assertion failed: visuals.corpses.is_empty()");
            TEST_CHECK_EQ(count_poofs(f.world), combat_runtime::MAX_POOFS);
            auto& epoch = f.world.resource<gameplay::SceneEpoch>();
            // The restart comes while particles are still alive, so stage 12 really has something
            // to find cleared.
            ++epoch.value;
            combat::reset_run(f.state, f.config, epoch.value);
            return next_stage(fx, 12);
        }
        case 12:
            if (fx.timer <= 0.15f) return;
            TEST_CHECK_MSG(count_roots(f.world) == 0 && count_poofs(f.world) == 0 && visuals.corpses.empty(),
                           "Restart did not clear presentation effects");
            write_report_and_pass();
            // The report is already written at this point; later stages fall through to the
            // default case.
            return next_stage(fx, PARITY_FIRST_STAGE);
        default: weapon_parity::run_stage(f);
    }
}

}  // namespace

// Compares rotations by the angle between them, 2 * acos(d). The absolute value is needed because
// q and -q are the same rotation, and the cap at 1 because rounding could push d above it and make
// acos return NaN. For a quarter turn against none, d is 0.7071 and the angle 1.5708, so a limit
// of 0.5 gives false.
bool rotation_near(const glm::quat& found, const glm::quat& expected, float radians) {
    const float d = std::min(std::abs(glm::dot(glm::normalize(found), glm::normalize(expected))), 1.0f);
    return 2.0f * std::acos(d) <= radians;
}

// Apart from the two limits the values are constants, so the report holds only once stage 12 has
// passed, which is when it is written.
support::json::Node report() {
    support::json::Node r = support::json::Node::object();
    r.set("actual_hits_all_families", true)
        .set("corpse_limit", static_cast<std::uint64_t>(combat_runtime::MAX_CORPSES))
        .set("corpses_removed", true)
        .set("death_roll_90_spider_180", true)
        .set("hurt_materials", true)
        .set("no_duplicate_loot", true)
        .set("pause_freezes_effects", true)
        .set("poof_cleanup", true)
        .set("poof_limit", static_cast<std::uint64_t>(combat_runtime::MAX_POOFS))
        .set("recoil_without_collider_movement", true)
        .set("restart_clears_effects", true)
        .set("return_to_origin", true);
    return r;
}

void run_feedback_test(engine::World& world) {
    const auto* options = world.get_resource<launch::LaunchOptions>();
    if (!options || !options->scene_test || !test_protocol::selected(test_protocol::Driver::Feedback)) return;
    if (!combat_tests::scene_shown(world)) return;
    auto* state = world.get_resource<combat::RunState>();
    const auto* config = world.get_resource<combat::CombatConfig>();
    const auto* blocks = world.get_resource<physics::BlockWorld>();
    auto* motion = world.get_resource<physics::PlayerMotion>();
    auto* session = world.get_resource<gameplay::Session>();
    if (!state || !config || !blocks || !motion || !session || !world.get_resource<gameplay::ViewRig>() ||
        !world.get_resource<hud::UiState>() || !world.get_resource<gameplay::SceneEpoch>() ||
        !world.get_resource<combat_runtime::EnemyVisuals>())
        return;
    auto& fx = world.init_resource<FeedbackFixture>();
    // Test runs advance game time a sixtieth a frame, so the hit, pause and poof
    // windows (a few hundredths of a second) each span several frames.
    const auto& clock = world.resource<engine::Time<engine::Virtual>>();
    const float dt = clock.delta_secs();
    // Advances during a pause as well; otherwise the stages that pause the session would never
    // reach the end of their wait.
    fx.timer += dt;
    // The simulation does not tick in this mode; its clocks run here so the scene moves on.
    if (!session->paused) {
        state->elapsed += dt;
        for (float& t : state->swing_timers) t = std::max(t - dt, 0.0f);
        // Falls by 1 in 0.3 s, so at a sixtieth of a second by about 0.056 a frame, or 18 frames
        // from 1 to 0.
        state->swing = std::max(state->swing - dt / 0.3f, 0.0f);
    }
    // Built anew each frame from references; whatever must outlast the frame belongs in fx.
    Frame f{world, *state, *config, *blocks, *motion, *session, fx, dt};
    run_stage(f);
}

void add_feedback_test(engine::App& app) {
    app.add_systems(engine::PreUpdate, run_feedback_test | engine::in_set<phases::TestDrive>());
}

}  // namespace feedback_test
