/*
 * Stages a motionless arena fight, checks that the listed effect kinds have objects, and captures
 * two screenshots. run_effects_test is called over and over and moves one step at a time through
 * CaptureState: request a new run, stage it, let it settle, check and capture, alter the fields,
 * capture again, report and exit. Each step returns early, so the next one sees a world that has
 * been updated in between. The run state is edited directly, and the effect and particle caches
 * are only read.
 */
#include "effects/effects_test.hpp"

#include <fmt/format.h>

#include "app/probe_status.hpp"
#include "catalogues/classes/ability_presentation.hpp"
#include "effects/combat_particles.hpp"
#include "effects/vanilla_effects.hpp"
#include "engine/app.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/time.hpp"
#include "engine/world.hpp"
#include "hud/ui_state.hpp"
#include "run/physics.hpp"
#include "scene/gameplay_state.hpp"
#include "test_protocol/test_protocol.hpp"

namespace effects_test {

namespace {

constexpr float SETTLE_SECONDS = 1.5f;
constexpr float SECOND_SHOT_SECONDS = 3.0f;

// An epoch of 0 means that no new run has been requested yet. shots goes from 0 to 3, where 3
// means that the result has been reported.
struct CaptureState {
    float clock = 0.0f;
    std::uint64_t epoch = 0;  // the new run the fight is staged in
    std::uint8_t shots = 0;
    bool staged = false;
};

// fuse is stored as arming, and the origin is always set 4 units along +z from the position.
forest_run::Field field(std::uint64_t kind, std::uint32_t id, glm::vec3 at, double life, float fuse, float radius) {
    forest_run::Field f;
    f.kind = kind;
    f.id = id;
    f.position = at;
    f.origin = at + glm::vec3(0.0f, 0.0f, 4.0f);
    f.life = life;
    f.arming = fuse;
    f.radius = radius;
    return f;
}

void stage(combat::RunState& run, const combat::CombatConfig& config) {
    run.mode = combat::RunMode::Arena;
    run.spawning = false;
    run.auto_attack = false;
    run.enemy_attacks = false;
    run.opening_spawned = true;

    const std::uint32_t burning = combat::spawn_arena_zombie(run, config, {-2.5f, 0.0f, -4.0f});
    const std::uint32_t stunned = combat::spawn_arena_zombie(run, config, {2.6f, 0.0f, -5.0f});
    for (combat::Enemy& e : run.enemies) {
        // With equal previous and current positions, any interpolation between them stays on the
        // spawn point.
        e.previous = e.position;
        // Far longer than the roughly 3.5 seconds the test runs, so the freeze is still there in
        // both shots.
        if (e.id == stunned) e.freeze = 30.0f;
    }
    (void)burning;
    // The staged objects carry distinct ids from 9001 to 9007, so keys built from an id cannot
    // collide between them.
    run.fields.push_back(field(vanilla_effects::FIELD_FIRE, 9001, {-2.5f, 0.0f, -4.0f}, 3.0, 0.0f, 1.6f));
    run.fields.push_back(field(vanilla_effects::FIELD_POTION, 9002, {-1.3f, 0.0f, -0.9f}, 3.88, 0.0f, 2.0f));
    run.fields.push_back(field(vanilla_effects::FIELD_TNT, 9003, {-0.8f, 0.0f, -6.5f}, 5.0, 0.9f, 3.0f));
    run.fields.push_back(field(vanilla_effects::FIELD_WIND, 9004, {3.4f, 0.0f, -2.4f}, 0.45, 0.0f, 2.0f));
    forest_run::Projectile charge;
    charge.row = vanilla_effects::PROJECTILE_WIND;
    charge.id = 9005;
    charge.position = {1.2f, 1.6f, -1.6f};
    run.projectiles.push_back(charge);
    run.explosions.push_back({9006, {1.6f, 0.0f, -7.5f}, 0.12f, 4.0f});
    // a ground zone of a plain weapon slot, drawn by the combat particles
    for (std::uint64_t slot = 0; slot < 120; ++slot) {
        // emit_zones skips profiled slots, so a zone with such a slot would draw no squares. The
        // first slot without a profile is enough, and the loop ends there.
        if (ability_presentation::profile(slot)) continue;
        combat::Zone zone;
        zone.slot = slot;
        zone.id = 9007;
        zone.position = {4.5f, 0.0f, -7.0f};
        zone.radius = 1.8f;
        zone.remaining = 30.0;
        run.arsenal.zones.push_back(zone);
        break;
    }
}

std::size_t count_of_kind(const vanilla_effects::EffectCache& cache, std::uint8_t kind) {
    std::size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& [key, entity] : cache.objects) n += key.kind == kind;
    return n;
}

}  // namespace

void run_effects_test(engine::World& world) {
    if (!test_protocol::selected(test_protocol::Driver::Effects)) return;
    const auto* probe = world.get_resource<launch::ProbeStatus>();
    auto* run = world.get_resource<combat::RunState>();
    const auto* config = world.get_resource<combat::CombatConfig>();
    auto* motion = world.get_resource<physics::PlayerMotion>();
    auto* rig = world.get_resource<gameplay::ViewRig>();
    auto* ui = world.get_resource<hud::UiState>();
    // Nothing is staged until a frame has been presented and every resource exists; until then
    // each call simply tries again.
    if (!probe || !probe->presented || !run || !config || !motion || !rig || !ui) return;
    // the hidden test window has no focus; keep the fight on screen, not behind the pause menu
    if (auto* session = world.get_resource<gameplay::Session>()) session->paused = session->auto_paused = false;
    auto& state = world.init_resource<CaptureState>();
    const float dt = world.resource<engine::Time<engine::Virtual>>().delta_secs();

    if (state.epoch == 0) {
        // a new run, so that the fight starts from an empty arena
        auto* epoch = world.get_resource<gameplay::SceneEpoch>();
        if (!epoch) return;
        // The increment comes first, so the stored value is the epoch the new run will carry and
        // no longer 0, which keeps this step from repeating.
        state.epoch = ++epoch->value;
        return;
    }
    if (!state.staged) {
        // The old run may still be in place for a while. Staging it would be wasted, since the
        // fight belongs in the run with the requested epoch.
        if (run->epoch != state.epoch) return;
        stage(*run, *config);
        // Setting the previous position as well keeps the player from gliding in from the old
        // place. The shown distance below is set for the same reason.
        motion->position = motion->previous_position = glm::vec3(0.9f, 0.0f, 2.5f);
        rig->yaw = 0.0f;
        rig->pitch = 0.42f;
        rig->distance = rig->shown_distance = 5.5f;
        ui->started = true;
        state.staged = true;
        return;
    }
    // Counts only from the update after staging, so both waiting times are measured from the
    // finished scene.
    state.clock += dt;
    run->elapsed += dt;  // the fire strips animate while the fight stands still

    const auto* effects = world.get_resource<vanilla_effects::EffectCache>();
    const auto* particles = world.get_resource<combat_particles::Cache>();
    if (state.shots == 0 && state.clock >= SETTLE_SECONDS) {
        // These checks come before the loop because it dereferences effects.
        TEST_CHECK(effects && effects->assets.has_value());
        TEST_CHECK(particles && particles->assets.has_value());
        for (std::uint8_t kind :
             {vanilla_effects::KIND_BODY_FIRE, vanilla_effects::KIND_GROUND_FIRE, vanilla_effects::KIND_POTION_PARTICLE,
              vanilla_effects::KIND_POTION_SHARD, vanilla_effects::KIND_TNT_FACE, vanilla_effects::KIND_EXPLOSION,
              vanilla_effects::KIND_WIND_MODEL, vanilla_effects::KIND_GUST})
            TEST_CHECK_MSG(count_of_kind(*effects, kind) > 0, fmt::format("no effect object of kind {}", kind));
        test_protocol::capture(world, "effects-fight-1.png");
        // the second shot: the splash has become a cloud, the blast has spread, the fuse is nearly out
        for (forest_run::Field& f : run->fields) {
            // The new values are written once, as shots changes in the same branch, and then have
            // 1.5 seconds to show before the second capture.
            if (f.kind == vanilla_effects::FIELD_POTION) f.life = 2.5;
            if (f.kind == vanilla_effects::FIELD_TNT) f.arming = 0.15f;
            if (f.kind == vanilla_effects::FIELD_WIND) f.life = 0.62;
        }
        for (forest_run::Explosion& e : run->explosions) e.age = 0.3f;
        state.shots = 1;
        return;
    }
    if (state.shots == 1 && state.clock >= SECOND_SHOT_SECONDS) {
        test_protocol::capture(world, "effects-fight-2.png");
        state.shots = 2;
        return;
    }
    // The extra half second keeps the exit out of the update that requested the second capture.
    if (state.shots == 2 && state.clock >= SECOND_SHOT_SECONDS + 0.5f) {
        test_protocol::log_pass(TAG, fmt::format("objects={} particles={}", effects ? effects->objects.size() : 0,
                                                 particles ? particles->entities.size() : 0));
        world.write_message(engine::AppExit::success());
        // No branch matches 3, so the pass line and the exit message are sent only once even if
        // further updates follow.
        state.shots = 3;
    }
}

}  // namespace effects_test
