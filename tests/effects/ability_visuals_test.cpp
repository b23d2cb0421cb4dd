// Ability visuals without a window: budgets and frame picks of the batch, the families on
// small run states, and the keyed reconciliation and its lifetime rules on a small world.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>

#include <glm/gtc/quaternion.hpp>

#include "catalogues/classes/ability_presentation.hpp"
#include "combat/combat_calls.hpp"
#include "effects/ability_visuals.hpp"
#include "engine/query.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/components.hpp"
#include "engine/transform.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "run/combat.hpp"
#include "scene/gameplay.hpp"

namespace {

using namespace ability_visuals;
constexpr float PI = std::numbers::pi_v<float>;

// Each call draws its own id from AssetId::next(), so a test can tell which asset a request picked
// by comparing handles. No mesh or material data is loaded behind them.
template <class T>
engine::Handle<T> fresh() {
    return engine::Handle<T>(engine::AssetId::next());
}

// A built cache of stand-in handles: every profile slot with eight frames, every model key the
// families ask for, and a bee of nine parts.
Cache fixture_cache() {
    Cache cache;
    cache.quad = fresh<engine::Mesh>();
    for (int i = 0; i < 8; ++i) cache.sweep_frames.push_back(fresh<engine::StandardMaterial>());
    // Two explosion sets, keyed 0 and 1, of sixteen frames each. That is twice the sweep's eight,
    // so the same fraction of a lifetime lands on a different index in each list.
    for (std::uint8_t flag : {0, 1})
        for (int i = 0; i < 16; ++i) cache.explosion_frames[flag].push_back(fresh<engine::StandardMaterial>());
    // A set, so a model key that a profile also names is merged with the one listed here and gets
    // a single mesh and material pair.
    std::set<std::string> keys = {"fx_piston_head",   "fx_magma",
                                  "class_potion",     "fx_roots",
                                  "fx_oak_leaves",    "fx_ice",
                                  "amethyst",         "arrow",
                                  "fire_charge",      "fx_slimeball",
                                  "fx_glowstone",     "class_sugar",
                                  "class_iron_sword", "class_lightning_rod"};
    for (const auto& profile : *ability_presentation::PROFILES) {
        // Starting from an empty list keeps the count at exactly eight, even if two profiles were
        // to share a slot.
        cache.slot_frames[profile.slot] = {};
        for (int i = 0; i < 8; ++i) cache.slot_frames[profile.slot].push_back(fresh<engine::StandardMaterial>());
        if (!profile.model.empty()) keys.insert(profile.model);
        // Flying models get a key built from the slot number, such as "projectile_20", so two
        // slots have separate handles whatever model their profiles name.
        if (!profile.projectile.empty()) keys.insert("projectile_" + std::to_string(profile.slot));
        if (profile.cast == "beacon") cache.beam_materials[profile.slot] = fresh<engine::StandardMaterial>();
    }
    for (const std::string& key : keys)
        cache.model_assets[key] = {fresh<engine::Mesh>(), fresh<engine::StandardMaterial>()};
    // 20 to 28 inclusive gives the nine parts that the bee counts below multiply by. Each part has
    // its own key, "bee_20" to "bee_28", and keeps its number beside its transform.
    for (std::uint64_t n = 20; n <= 28; ++n) {
        const std::string key = "bee_" + std::to_string(n);
        cache.model_assets[key] = {fresh<engine::Mesh>(), fresh<engine::StandardMaterial>()};
        cache.bee_parts.push_back({engine::Transform::from_xyz(0.0f, 0.1f, 0.0f), key, n});
    }
    return cache;
}

// Returns the first request with this key, or nullptr if there is none. The pointer leads into
// batch.requests, so it must not be kept across a further push to the same batch.
const VisualRequest* find(const Batch& batch, VisualKey key) {
    for (const auto& r : batch.requests)
        if (r.key == key) return &r;
    return nullptr;
}

// Counts by kind alone, across all owners and parts, so it suits checks on a whole batch; use
// find() to look at one particular request.
std::size_t count_kind(const Batch& batch, std::uint8_t kind) {
    std::size_t n = 0;
    for (const auto& r : batch.requests) n += r.key.kind == kind ? 1 : 0;
    return n;
}

// An hp of 10 makes the enemy count as living. Tests that need a dead one set hp to 0 afterwards.
combat::Enemy enemy_at(std::uint32_t id, glm::vec3 position, float size = 1.0f) {
    combat::Enemy e;
    e.id = id;
    e.position = position;
    e.hp = 10.0f;
    e.size = size;
    return e;
}

// The serial is fixed at 7, and the event tests look requests up with 7 as the key's owner. A test
// that puts two events in one run has to change one serial to keep their keys apart. With a life
// of 0.4, the default age of 0.1 is a quarter of the way through.
ability_presentation::Event event_of(std::uint64_t slot, ability_presentation::Phase phase, glm::vec3 from,
                                     glm::vec3 to, float age = 0.1f) {
    ability_presentation::Event e;
    e.slot = slot;
    e.serial = 7;
    e.origin = from;
    e.target = to;
    e.age = age;
    e.life = 0.4f;
    e.phase = phase;
    return e;
}

// --- the batch ----------------------------------------------------------------------------------

TEST(ability_visuals_batch, particle_budget_keeps_the_first_requests_and_models_have_their_own) {
    const Cache cache = fixture_cache();
    Batch batch;
    batch.cache = &cache;
    // Pushes 800 particles against a limit of 768: indexes 0 to 767 are kept in push order and the
    // last 32 are dropped. Each has its own owner, so the owner at an index shows which push
    // survived.
    for (std::uint32_t i = 0; i < 800; ++i) batch.push_particle({i, ZONE_PARTICLE, 0}, glm::vec3(0.0f), 0, 0.5f, 0.1f);
    for (std::uint32_t i = 0; i < 100; ++i)
        batch.push_model({i, ZONE_MODEL, 0}, glm::vec3(0.0f), "arrow", glm::quat(1, 0, 0, 0), 1.0f);
    EXPECT_EQ(batch.particles, PARTICLE_LIMIT);
    EXPECT_EQ(batch.models, MODEL_LIMIT);
    EXPECT_EQ(batch.requests.size(), PARTICLE_LIMIT + MODEL_LIMIT);
    // Index 767 holds the last accepted particle and 768 the first model, which shows that a spent
    // particle budget does not block models and that requests stay in the order they were pushed.
    EXPECT_EQ(batch.requests[767].key.owner, 767u);
    EXPECT_EQ(batch.requests[768].key.kind, ZONE_MODEL);

    // An unknown model key and a slot without frames add no request at all, so a caller cannot
    // assume that a push produced one.
    Batch misses;
    misses.cache = &cache;
    misses.push_model({1, ZONE_MODEL, 0}, glm::vec3(0.0f), "no_such_model", glm::quat(1, 0, 0, 0), 1.0f);
    misses.push_particle({1, ZONE_PARTICLE, 0}, glm::vec3(0.0f), 9999, 0.5f, 0.1f);
    EXPECT_TRUE(misses.requests.empty());
}

TEST(ability_visuals_batch, animation_fraction_picks_frames_once_through_and_clamps) {
    const Cache cache = fixture_cache();
    const auto& frames = cache.slot_frames.at(0);
    struct Case {
        float u;
        std::size_t frame;
    };
    // With eight frames the index is the whole part of u * 8, held to 0..7: 0.124 gives 0.992 and
    // frame 0, 0.125 gives exactly 1, 0.99 gives 7.92 and frame 7. A u of 3.0 would be 24 and
    // stays on 7, and -1.0 stays on 0; the animation does not wrap round.
    for (const Case c :
         {Case{-1.0f, 0}, Case{0.0f, 0}, Case{0.124f, 0}, Case{0.125f, 1}, Case{0.99f, 7}, Case{3.0f, 7}}) {
        Batch batch;
        batch.cache = &cache;
        batch.push_particle({0, 0, 0}, glm::vec3(0.0f), 0, c.u, 0.2f);
        ASSERT_EQ(batch.requests.size(), 1u);
        EXPECT_EQ(batch.requests[0].material, frames[c.frame]) << c.u;
        EXPECT_EQ(batch.requests[0].transform.scale, glm::vec3(0.2f));
    }
}

// --- families --------------------------------------------------------------------------------------

TEST(ability_visuals_zones, models_face_the_nearest_living_enemy) {
    const Cache cache = fixture_cache();
    struct Case {
        const char* what;
        std::vector<combat::Enemy> enemies;
        // Yaw 0 looks along -Z, which is north here, and turning to +X is a negative yaw of a
        // quarter turn.
        float yaw;
    };
    const Case cases[] = {
        {"no enemy", {}, 0.0f},
        {"north", {enemy_at(1, {0, 0, -4})}, 0.0f},
        {"east", {enemy_at(1, {4, 0, 0})}, -PI / 2.0f},
        {"a dead one nearer is passed over",
         {[] {
              // Dead but only 1 away, against 4 for the living enemy to the east. Were it not
              // skipped, the model would face north and the yaw would be 0 instead of -PI / 2.
              auto e = enemy_at(1, {0, 0, -1});
              e.hp = 0.0f;
              return e;
          }(),
          enemy_at(2, {4, 0, 0})},
         -PI / 2.0f},
    };
    for (const Case& c : cases) {
        combat::RunState run;
        run.arsenal.zones.push_back({.slot = 78, .position = {0, 0, 0}, .radius = 2.0f, .id = 5});
        run.enemies = c.enemies;
        Batch batch;
        batch.cache = &cache;
        emit_zones(batch, run);
        // The key is made of the zone's id, the kind and a part number, so the zone with id 5 has
        // its model at part 0.
        const VisualRequest* model = find(batch, {5, ZONE_MODEL, 0});
        ASSERT_NE(model, nullptr) << c.what;
        const glm::vec3 forward = model->transform.rotation * glm::vec3(0, 0, -1);
        // Recovers the yaw from the turned forward vector: east gives forward (1, 0, 0) and so
        // atan2(-1, 0), which is -PI / 2. Comparing directions avoids depending on the sign of the
        // quaternion.
        EXPECT_NEAR(std::atan2(-forward.x, -forward.z), c.yaw, 1e-5f) << c.what;
        EXPECT_FLOAT_EQ(model->transform.translation.y, 0.65f / 2.0f) << c.what;
    }
}

TEST(ability_visuals_zones, persistent_styles_replace_particles_with_models) {
    const Cache cache = fixture_cache();
    struct Case {
        std::uint64_t slot;
        std::size_t models;     // kind 4 replacements
        std::size_t particles;  // kind 4 particles
    };
    // leaves: every third is a leaf; ghast rain: every fourth a fire charge; arrows: all arrows.
    for (const Case c : {Case{101, 8, 16}, Case{91, 6, 18}, Case{47, 24, 0}, Case{83, 0, 8}}) {
        // The first three slots make 24 requests of this kind, split between models and quads: 8 +
        // 16, 6 + 18 and 24 + 0. Slot 83 makes only 8, all of them quads.
        combat::RunState run;
        run.arsenal.zones.push_back({.slot = c.slot, .position = {1, 0, 1}, .radius = 3.0f, .id = 9});
        Batch batch;
        batch.cache = &cache;
        emit_zones(batch, run);
        std::size_t models = 0;
        std::size_t particles = 0;
        for (const auto& r : batch.requests) {
            if (r.key.kind != ZONE_PARTICLE) continue;
            // Replacement models keep the ZONE_PARTICLE kind in their key, so the kind cannot
            // separate them from particles. The shared quad mesh can, since particles are drawn on
            // it.
            if (r.mesh == *cache.quad) {
                ++particles;
                // Horizontal distance from the zone's centre at (1, 1). Particles may spread over
                // the zone's radius of 3, except those of slot 83, which stay within 0.45; the
                // small slack absorbs float rounding.
                EXPECT_LE(glm::length(glm::vec2(r.transform.translation.x - 1, r.transform.translation.z - 1)),
                          c.slot == 83 ? 0.45f + 1e-5f : 3.0f + 1e-5f);
            } else {
                ++models;
            }
        }
        EXPECT_EQ(models, c.models) << c.slot;
        EXPECT_EQ(particles, c.particles) << c.slot;
    }
}

TEST(ability_visuals_zones, a_firing_machine_presses_its_model_for_a_moment) {
    const Cache cache = fixture_cache();
    // At 0.1 after the pulse the model is still pressed, 0.025 below the 0.72 it shows at 0.2. The
    // age is written straight into the event, so no clock has to run.
    for (const auto& [age, scale] : {std::pair{0.1f, 0.695f}, std::pair{0.2f, 0.72f}}) {
        combat::RunState run;
        run.arsenal.zones.push_back({.slot = 83, .position = {0, 0, 0}, .radius = 2.0f, .id = 3});
        run.presentation.events.push_back(event_of(83, ability_presentation::Phase::Pulse, {}, {}, age));
        Batch batch;
        batch.cache = &cache;
        emit_zones(batch, run);
        const VisualRequest* model = find(batch, {3, ZONE_MODEL, 0});
        ASSERT_NE(model, nullptr);
        EXPECT_FLOAT_EQ(model->transform.scale.x, scale) << age;
        EXPECT_EQ(find(batch, {3, ZONE_MODEL, 1}), nullptr);  // the magma slab is slot 82's
    }
}

TEST(ability_visuals_marks, orbits_scale_with_size_drains_reach_the_player_and_bees_are_capped) {
    const Cache cache = fixture_cache();
    combat::RunState run;
    // Enemy 1 is twice the usual size and stands at the origin, so its particles' x and z are
    // directly their offsets from it. Enemies 2 to 4 live, and 5 is dead but still in the list.
    run.enemies = {enemy_at(1, {0, 0, 0}, 2.0f), enemy_at(2, {5, 0, 0}), enemy_at(3, {-5, 0, 0}),
                   enemy_at(4, {0, 0, 5}), [] {
                       auto e = enemy_at(5, {9, 0, 9});
                       e.hp = 0.0f;
                       return e;
                   }()};
    run.arsenal.dots.push_back({.slot = 74, .remaining = 2.0, .enemy = 1});  // siphon
    // The dead enemy gets a running mark too, so its absence from the batch comes from its hp and
    // not from a lack of marks.
    for (std::uint32_t id : {2u, 3u, 4u, 5u}) run.arsenal.dots.push_back({.slot = 102, .remaining = 2.0, .enemy = id});
    Batch batch;
    batch.cache = &cache;
    // The frame carries the player's position, here the same spot as enemy 4.
    const Frame frame{{0, 0, 5}, 0.0f};
    emit_marks(batch, run, frame);

    // Six orbiting and six draining particles on the large enemy, none on the dead one.
    std::size_t orbit = 0;
    std::size_t drain = 0;
    for (const auto& r : batch.requests) {
        if (r.key.kind != MARK_PARTICLE || r.key.owner != 1) continue;
        // Drain particles share kind and owner with the orbiting ones, so their part numbers start
        // at 10000 to keep the keys distinct. Reusing a low part number would make two requests
        // claim one key.
        if (r.key.part >= 10000) {
            ++drain;
        } else {
            ++orbit;
            // 0.72 is the orbit's radius for an enemy of size 2.
            EXPECT_NEAR(glm::length(glm::vec2(r.transform.translation.x, r.transform.translation.z)), 0.72f, 1e-5f);
        }
    }
    EXPECT_EQ(orbit, 6u);
    EXPECT_EQ(drain, 6u);
    // Marks use the enemy's id as the key's owner, so this covers requests of every kind that the
    // dead enemy might have caused.
    for (const auto& r : batch.requests) EXPECT_NE(r.key.owner, 5u);

    // Three living bee-marked enemies, two bees each: six groups of nine parts.
    EXPECT_EQ(count_kind(batch, MARK_BEE), 6u * 9u);

    // A bee that would pass the model budget is left out whole.
    Batch full;
    full.cache = &cache;
    // Ninety models leave fewer than nine places in the model budget, so not even one bee fits. If
    // parts were pushed one by one until the budget ran out, some of them would show up in the
    // count below.
    for (std::uint32_t i = 0; i < 90; ++i)
        full.push_model({i, ZONE_MODEL, 0}, glm::vec3(0), "arrow", glm::quat(1, 0, 0, 0), 1.0f);
    emit_marks(full, run, frame);
    EXPECT_EQ(count_kind(full, MARK_BEE), 0u);
}

TEST(ability_visuals_marks, status_models_follow_the_root_and_overhead_particles_the_hex_or_fear) {
    const Cache cache = fixture_cache();
    struct Case {
        const char* name;
        combat::Status status;
        // Seconds left as a sheep; a positive value is entered in mark_times, while 0 leaves the
        // entry out altogether.
        float sheep;
        std::uint64_t class_of;
        const char* model;                      // the three status models, or none
        std::optional<std::uint64_t> overhead;  // the slot of the overhead particles
    };
    // The rows fix the precedence. A root shows models by its source or school, and only while its
    // time is above 0: the row with a root run out has both 116 and 3 set and still shows none.
    // Overhead, the sheep's slot 31 wins over fear, and fear shows slot 73 for class 6 but 96 for
    // class 0.
    const std::vector<Case> cases = {
        {"rooted by the slime", {.root_source = 116, .root = 1.0f}, 0.0f, 0, "fx_slimeball", std::nullopt},
        {"rooted by nature", {.root_source = 103, .root_school = 3, .root = 1.0f}, 0.0f, 0, "fx_roots", std::nullopt},
        {"rooted by frost", {.root_source = 22, .root_school = 4, .root = 1.0f}, 0.0f, 0, nullptr, std::nullopt},
        {"a root run out", {.root_source = 116, .root_school = 3, .root = 0.0f, .hold = 1.0f}, 0.0f, 0, nullptr, 96},
        {"slowed", {.slow = 2.0f, .slow_amount = 0.5f}, 0.0f, 0, nullptr, std::nullopt},
        {"afraid", {.hold = 1.0f}, 0.0f, 0, nullptr, 96},
        {"afraid of a priest", {.hold = 1.0f}, 0.0f, 6, nullptr, 73},
        {"a sheep that is also afraid", {.hold = 1.0f}, 4.0f, 0, nullptr, 31},
        {"a sheep without other statuses", {}, 4.0f, 0, nullptr, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        combat::RunState run;
        run.progress.class_of = c.class_of;
        run.enemies = {enemy_at(1, {0, 0, 0})};
        // Statuses are looked up by enemy id, so the index has to match the enemy made above.
        run.arsenal.statuses[1] = c.status;
        if (c.sheep > 0.0f) run.extras.mark_times[1] = c.sheep;
        Batch batch;
        batch.cache = &cache;
        emit_statuses(batch, run);
        if (c.model) {
            ASSERT_EQ(count_kind(batch, STATUS_MODEL), 3u);
            // Part 2 is the last of the three models. The count asserted before it makes it
            // reasonable to dereference the result of find() here.
            EXPECT_EQ(find(batch, {1, STATUS_MODEL, 2})->mesh, cache.model_assets.at(c.model).first);
        } else {
            EXPECT_EQ(count_kind(batch, STATUS_MODEL), 0u);
        }
        if (c.overhead) {
            ASSERT_EQ(count_kind(batch, STATUS_PARTICLE), 4u);
            // Expects the first frame of the chosen slot's list, so the material alone shows which
            // slot was picked.
            EXPECT_EQ(find(batch, {1, STATUS_PARTICLE, 0})->material, cache.slot_frames.at(*c.overhead)[0]);
        } else {
            EXPECT_EQ(count_kind(batch, STATUS_PARTICLE), 0u);
        }
    }
}

TEST(ability_visuals_marks, head_markers_pick_one_look) {
    const Cache cache = fixture_cache();
    combat::RunState run;
    run.enemies = {enemy_at(1, {0, 0, 0}), enemy_at(2, {3, 0, 0}), enemy_at(3, {6, 0, 0})};
    // Enemy 2 keeps its spores through both halves of the test; only the target moves, from enemy
    // 3 to enemy 2.
    run.extras.faerie_marks.push_back({2, 1.0f});
    Batch batch;
    batch.cache = &cache;
    // The single target wears the hunter's marker over its head.
    run.arsenal.mark = {true, 3, 0.1f};
    emit_statuses(batch, run);
    const VisualRequest* marker = find(batch, {3, HEAD_MARKER, 0});
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->mesh, cache.model_assets.at(ability_presentation::profile(53)->model).first);
    // For an enemy of size 1 standing at height 0.
    EXPECT_FLOAT_EQ(marker->transform.translation.y, 2.25f);
    // Spores win over the target, and their profile has no marker model.
    Batch spored;
    spored.cache = &cache;
    run.arsenal.mark = {true, 2, 0.1f};
    emit_statuses(spored, run);
    // A count over the whole batch: enemy 3 has lost the target and so its marker, and enemy 2
    // gets none either, since the spores' look does not fall back to the target's.
    EXPECT_EQ(count_kind(spored, HEAD_MARKER), 0u);
}

TEST(ability_visuals_orbits, twins_and_shells_follow_the_shown_player) {
    const Cache cache = fixture_cache();
    combat::RunState run;
    run.elapsed = 0.5f;
    run.arsenal.buffs.push_back({.slot = 81, .seconds_left = 3.0f});  // coil
    run.arsenal.buffs.push_back({.slot = 1, .seconds_left = 3.0f});   // hands
    // A second buff of the same slot must not double the visuals. Both would ask for the same
    // keys, so the two swords counted below stay two.
    run.arsenal.buffs.push_back({.slot = 1, .seconds_left = 2.0f});
    run.arsenal.buffs.push_back({.slot = 61, .seconds_left = 0.0f});  // spent
    Batch batch;
    batch.cache = &cache;
    // Off the origin on all three axes, so an orbit drawn round the world's centre instead of the
    // player would fail the position checks.
    const glm::vec3 player{10, 2, -3};
    emit_orbits(batch, run, {player, 0.0f});
    EXPECT_EQ(count_kind(batch, AURA_PARTICLE), 16u);
    EXPECT_EQ(count_kind(batch, TWIN_MODEL), 2u);
    EXPECT_EQ(count_kind(batch, SHELL_MODEL), 4u);
    // The swords spin at 4 rad/s, opposite each other.
    const VisualRequest* sword = find(batch, {1, TWIN_MODEL, 0});
    ASSERT_NE(sword, nullptr);
    // Elapsed 0.5 at 4 rad/s is an angle of 2 rad, and cos(2) is about -0.416, which puts the
    // sword near x = 9.75.
    EXPECT_NEAR(sword->transform.translation.x, player.x + 0.6f * std::cos(2.0f), 1e-5f);
    const VisualRequest* rod = find(batch, {81, SHELL_MODEL, 1});
    ASSERT_NE(rod, nullptr);
    EXPECT_NEAR(rod->transform.translation.y, player.y + 0.75f, 1e-5f);
    // Rod 1 of four stands a quarter turn round from rod 0, and the whole ring is at 0.35 rad at
    // this moment. The sine is about 0.939, so z is near -3 + 0.592 = -2.408.
    EXPECT_NEAR(rod->transform.translation.z, player.z + 0.63f * std::sin(PI / 2.0f + 0.35f), 1e-5f);
}

TEST(ability_visuals_orbits, active_slots_follow_timers_the_orbit_and_the_channel) {
    struct Case {
        const char* name;
        float orbit;
        combat::Channel channel;
        // Compared as a whole vector, so order and duplicates matter: slots come in ascending
        // order and each appears once, although the buffs are pushed as 40, 33, 20.
        std::vector<std::uint64_t> expected;
    };
    // Buffs: slot 40 kind 8, slot 33 an absorb shield (kind 7), slot 20 spent.
    const std::vector<Case> cases = {
        {"idle", 0.0f, {}, {33, 40}},
        {"orbit", 0.5f, {}, {14, 33, 40}},
        {"channel of the shield's slot", 0.0f, {1.0f, true, 33}, {33, 40}},
        {"channel of another slot", 0.0f, {1.0f, true, 70}, {33, 40, 70}},
        {"channel run out", 0.0f, {0.0f, true, 70}, {33, 40}},
        {"channel without a slot", 0.0f, {1.0f, false, 70}, {33, 40}},
        {"orbit and channel of a buffed slot", 0.1f, {2.0f, true, 40}, {14, 33, 40}},
    };
    for (const Case& c : cases) {
        combat::RunState run;
        run.arsenal.buffs.push_back({.slot = 40, .kind = 8, .seconds_left = 3.0f});
        run.arsenal.buffs.push_back({.slot = 33, .kind = 7, .seconds_left = 3.0f});
        run.arsenal.buffs.push_back({.slot = 20, .kind = 8, .seconds_left = 0.0f});
        // A running orbit timer adds slot 14 without any buff for it.
        run.orbit_timer = c.orbit;
        // The channel holds its remaining time, whether it has a slot, and the slot. Its slot
        // joins the list only when the time is above 0 and the flag is set; with either missing,
        // 70 stays out, and a slot that is already buffed is not listed twice.
        run.channel = c.channel;
        EXPECT_EQ(active_slots(run), c.expected) << c.name;
    }
}

TEST(ability_visuals_projectiles, models_turn_along_the_flight_and_wait_for_their_delay) {
    const Cache cache = fixture_cache();
    combat::RunState run;
    // Appends to the run captured by reference, so back() right after a call is the missile just
    // made. The companion assignments below depend on that order.
    auto shot = [&](std::uint64_t slot, std::uint32_t id, glm::vec3 position, glm::vec3 velocity, float delay = 0.0f) {
        combat::Missile m;
        m.slot = slot;
        m.id = id;
        m.position = position;
        m.velocity = velocity;
        m.delay = delay;
        run.extras.missiles.push_back(m);
    };
    shot(43, 1, {0, 1, 0}, {5, 0, 0});
    shot(43, 2, {0, 0, 0}, {5, 0, 0}, 0.2f);
    // Zero velocity has no direction to turn toward, so this shot checks that no rotation or trail
    // offset is computed from a zero-length vector.
    shot(43, 3, {2, 1, 2}, {0, 0, 0});
    shot(29, 4, {0, 0, 0}, {0, 0, 1});
    // The golem's ice shot and the sprite's fire charge fly like any other.
    shot(20, 5, {0, 1, 0}, {0, 0, -3});
    run.extras.missiles.back().companion = 0;
    shot(19, 6, {0, 1, 0}, {0, 0, -3});
    run.extras.missiles.back().companion = 3;
    Batch batch;
    batch.cache = &cache;
    emit_projectiles(batch, run);
    const VisualRequest* arrow = find(batch, {1, PROJECTILE_MODEL, 0});
    ASSERT_NE(arrow, nullptr);
    const glm::vec3 forward = arrow->transform.rotation * glm::vec3(0, 0, -1);
    EXPECT_NEAR(forward.x, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(arrow->transform.scale.x, 0.9f);
    // A delayed missile is already in the list but has no model until its delay has run out.
    EXPECT_EQ(find(batch, {2, PROJECTILE_MODEL, 0}), nullptr);
    // Standing still: unturned, its trail in one spot.
    const VisualRequest* still = find(batch, {3, PROJECTILE_MODEL, 0});
    ASSERT_NE(still, nullptr);
    // Takes the absolute value because q and -q are the same rotation; a w of 1 or -1 both mean
    // unturned.
    EXPECT_NEAR(std::abs(still->transform.rotation.w), 1.0f, 1e-6f);
    EXPECT_EQ(find(batch, {3, TRAIL_PARTICLE, 3})->transform.translation, glm::vec3(2, 1, 2));
    EXPECT_FLOAT_EQ(find(batch, {4, PROJECTILE_MODEL, 0})->transform.scale.x, 0.95f);
    // The trail's first particle is 0.12 of the profile's scale, read from the profile so that
    // retuning the scale does not break the test.
    const float trail = ability_presentation::profile(43)->scale * 0.12f;
    EXPECT_FLOAT_EQ(find(batch, {1, TRAIL_PARTICLE, 0})->transform.scale.x, trail);
    ASSERT_NE(find(batch, {5, PROJECTILE_MODEL, 0}), nullptr);
    // The mesh is compared with the slot's own projectile key, which shows that a companion's shot
    // is looked up by slot like the player's.
    EXPECT_EQ(find(batch, {5, PROJECTILE_MODEL, 0})->mesh, cache.model_assets.at("projectile_20").first);
    EXPECT_NE(find(batch, {6, PROJECTILE_MODEL, 0}), nullptr);
}

TEST(ability_visuals_events, styles_draw_their_parts) {
    using ability_presentation::Phase;
    const Cache cache = fixture_cache();
    struct Case {
        const char* what;
        ability_presentation::Event event;
        std::size_t sweeps, particles, models;
    };
    // Totals per style. Counts that come from tuning data are read from the profile, and the
    // literal ones belong to the style itself. A retracted event stays in the list and draws none
    // of the three kinds.
    const Case cases[] = {
        {"retracted", event_of(0, Phase::Retract, {0, 0, 0}, {0, 0, -3}), 0, 0, 0},
        {"slash hit", event_of(0, Phase::Hit, {0, 0, 0}, {0, 0, -3}), 1, 12, 0},
        {"kind 6 pulse is four stars", event_of(16, Phase::Pulse, {0, 0, 0}, {2, 0, 0}), 0, 4, 0},
        {"arched hit is the arc alone", event_of(109, Phase::Hit, {0, 0, 0}, {4, 0, 0}), 0, 24, 0},
        {"twins cast swings two blades", event_of(56, Phase::Cast, {0, 0, 0}, {0, 0, -3}), 2,
         ability_presentation::profile(56)->count, 2},
        {"piston", event_of(78, Phase::Cast, {0, 0, 0}, {0, 0, -3}), 0, ability_presentation::profile(78)->count, 2},
    };
    for (const Case& c : cases) {
        combat::RunState run;
        run.presentation.events.push_back(c.event);
        Batch batch;
        batch.cache = &cache;
        emit_events(batch, run, {});
        // Explosion sprites have a kind of their own, EVENT_EXPLOSION, and do not enter these
        // three counts.
        EXPECT_EQ(count_kind(batch, EVENT_SWEEP), c.sweeps) << c.what;
        EXPECT_EQ(count_kind(batch, EVENT_PARTICLE), c.particles) << c.what;
        EXPECT_EQ(count_kind(batch, EVENT_MODEL), c.models) << c.what;
    }
}

TEST(ability_visuals_events, slash_particles_spread_across_and_toward_the_camera) {
    using ability_presentation::Phase;
    const Cache cache = fixture_cache();
    combat::RunState run;
    // A target due north puts the side vector along +X.
    run.presentation.events.push_back(event_of(0, Phase::Hit, {0, 0, 0}, {0, 0, -3}));
    Batch batch;
    batch.cache = &cache;
    emit_events(batch, run, {});
    const VisualRequest* first = find(batch, {7, EVENT_PARTICLE, 0});
    // Slot 0 makes twelve particles on a hit, so part 11 is the last one.
    const VisualRequest* last = find(batch, {7, EVENT_PARTICLE, 11});
    ASSERT_TRUE(first && last);
    EXPECT_NEAR(first->transform.translation.x, -1.1f, 1e-5f);
    // Particle i sits at 1.1 * (2i / 12 - 1) along the side vector. Part 0 gives -1.1 and part 11
    // gives about 0.917, so the row stops one step short of +1.1.
    EXPECT_NEAR(last->transform.translation.x, 1.1f * (22.0f / 12.0f - 1.0f), 1e-5f);
    // Identity billboard: the camera lies toward +Z.
    EXPECT_NEAR(first->transform.translation.z, -3.0f - 0.8f + 0.5f, 1e-5f);
}

TEST(ability_visuals_events, frames_run_over_the_lifetime_and_hold_at_the_end) {
    using ability_presentation::Phase;
    const Cache cache = fixture_cache();
    struct Case {
        float age;
        std::size_t sweep;
        std::size_t explosion;
    };
    // With a life of 0.4, age 0.2 is half way: frame 4 of 8 and frame 8 of 16. Age 0.39 is 0.975,
    // giving 7.8 and 15.6, so 7 and 15. At 0.5 the event has outlived its life and holds the last
    // frames instead of indexing past the end.
    for (const Case c : {Case{0.0f, 0, 0}, Case{0.2f, 4, 8}, Case{0.39f, 7, 15}, Case{0.5f, 7, 15}}) {
        combat::RunState run;
        run.presentation.events.push_back(event_of(0, Phase::Hit, {}, {0, 0, -1}, c.age));
        run.presentation.events.push_back(event_of(82, Phase::Hit, {}, {0, 0, -1}, c.age));
        // Both events come with serial 7; a different one keeps the sweep's and the explosion's
        // keys under separate owners.
        run.presentation.events.back().serial = 8;
        Batch batch;
        batch.cache = &cache;
        emit_events(batch, run, {});
        EXPECT_EQ(find(batch, {7, EVENT_SWEEP, 0})->material, cache.sweep_frames[c.sweep]) << c.age;
        EXPECT_EQ(find(batch, {8, EVENT_EXPLOSION, 0})->material, cache.explosion_frames.at(0)[c.explosion]) << c.age;
    }
}

TEST(ability_visuals_events, piston_head_goes_out_holds_and_returns) {
    using ability_presentation::Phase;
    const Cache cache = fixture_cache();
    struct Case {
        float age;
        float extension;
    };
    // The head moves out over the first 0.1, is still fully out at 0.17, half way back at 0.26 and
    // home at 0.34, before the event's life of 0.4 ends.
    for (const Case c :
         {Case{0.05f, 0.5f}, Case{0.1f, 1.0f}, Case{0.17f, 1.0f}, Case{0.26f, 0.5f}, Case{0.34f, 0.0f}}) {
        combat::RunState run;
        run.presentation.events.push_back(event_of(78, Phase::Cast, {0, 0, 0}, {0, 0, -3}, c.age));
        Batch batch;
        batch.cache = &cache;
        emit_events(batch, run, {});
        const VisualRequest* head = find(batch, {7, EVENT_MODEL, 1});
        ASSERT_NE(head, nullptr);
        // The target lies toward -Z, so the sign is flipped to read the distance travelled. Full
        // reach is 0.72; at half extension the head is 0.36 out.
        EXPECT_NEAR(-head->transform.translation.z, 0.72f * c.extension, 1e-4f) << c.age;
    }
}

TEST(ability_visuals_events, a_nearly_full_budget_keeps_the_first_burst_particles_and_skips_the_sprite) {
    using ability_presentation::Phase;
    const Cache cache = fixture_cache();
    combat::RunState run;
    run.presentation.events.push_back(event_of(91, Phase::Hit, {0, 0, 0}, {3, 0, 0}));  // 24, "burst"
    Batch batch;
    batch.cache = &cache;
    // Fills 760 of the 768 places, leaving 8 for a burst that wants 24. Kind and owners differ
    // from the event's, so the filler is neither counted nor found below.
    for (std::uint32_t i = 0; i < 760; ++i)
        batch.push_particle({1000 + i, ZONE_PARTICLE, 0}, glm::vec3(0), 0, 0.0f, 0.1f);
    emit_events(batch, run, {});
    EXPECT_EQ(count_kind(batch, EVENT_PARTICLE), 8u);
    // Part 7 being there, with a count of 8, shows that the kept particles are the first of the
    // burst, parts 0 to 7. They use up the budget, so the explosion sprite finds no place.
    EXPECT_NE(find(batch, {7, EVENT_PARTICLE, 7}), nullptr);
    EXPECT_EQ(count_kind(batch, EVENT_EXPLOSION), 0u);
}

// --- the scene ----------------------------------------------------------------------------------

struct Scene {
    // Holds the resources and entities that update_ability_visuals works from: a started game,
    // ready icons, one player and exactly one camera. Tests change one of these at a time to see
    // what stops the drawing.
    engine::World world;
    Scene() {
        world.insert_resource(fixture_cache());
        world.insert_resource(RenderStats{});
        world.insert_resource(combat::RunState{});
        hud::IconCache icons;
        icons.ready = true;
        world.insert_resource(std::move(icons));
        hud::UiState ui;
        ui.started = true;
        world.insert_resource(ui);
        world.spawn(gameplay::PlayerRoot{}, engine::Transform::from_xyz(0, 0, 5));
        world.spawn(engine::Camera3d{}, engine::GlobalTransform{});
    }
    combat::RunState& run() { return world.resource<combat::RunState>(); }
    // Counts the entities really present in the world, not the entries in the cache's key map, so
    // one left behind after its key was dropped would still be seen.
    std::size_t shown() {
        std::size_t n = 0;
        for (engine::Entity e : world.query<engine::Entity, engine::With<AbilityObject>>()) {
            (void)e;
            ++n;
        }
        return n;
    }
    // Throws if the key has no entity, so call it only after an update that should have drawn it.
    engine::Entity entity_of(VisualKey key) { return world.resource<Cache>().entities.at(key); }
};

TEST(ability_visuals_scene, keys_keep_their_entities_and_lose_them_when_missing_for_a_frame) {
    Scene scene;
    scene.run().arsenal.zones.push_back({.slot = 78, .position = {0, 0, 0}, .radius = 2.0f, .id = 5});
    update_ability_visuals(scene.world);
    const std::size_t first = scene.shown();
    EXPECT_EQ(first, 25u);  // the model and 24 particles
    const engine::Entity model = scene.entity_of({5, ZONE_MODEL, 0});
    // Moving the clock changes what the particles should look like, which makes the second update
    // a real one; the entities must be updated in place and not replaced.
    scene.run().elapsed = 0.5f;
    update_ability_visuals(scene.world);
    EXPECT_EQ(scene.entity_of({5, ZONE_MODEL, 0}), model);
    EXPECT_EQ(scene.shown(), first);

    auto zones = std::move(scene.run().arsenal.zones);
    // A moved-from vector is only promised to be in some valid state, so it is cleared explicitly
    // to be sure the next update sees no zones.
    scene.run().arsenal.zones.clear();
    update_ability_visuals(scene.world);
    EXPECT_EQ(scene.shown(), 0u);
    EXPECT_FALSE(scene.world.is_alive(model));
    scene.run().arsenal.zones = zones;
    update_ability_visuals(scene.world);
    // The zone returns with the same id and so the same key, but one frame's absence already
    // destroyed the entity, and a new one is spawned. Code that holds such an entity must not keep
    // it across frames without checking it.
    EXPECT_NE(scene.entity_of({5, ZONE_MODEL, 0}), model);

    const auto& stats = scene.world.resource<RenderStats>();
    // The figures describe the latest update alone, not a sum over the four made here.
    EXPECT_EQ(stats.particles, 24u);
    EXPECT_EQ(stats.models, 1u);
}

TEST(ability_visuals_scene, a_new_area_respawns_everything_and_an_ended_run_clears_the_scene) {
    Scene scene;
    scene.run().arsenal.zones.push_back({.slot = 78, .position = {0, 0, 0}, .radius = 2.0f, .id = 5});
    update_ability_visuals(scene.world);
    const engine::Entity before = scene.entity_of({5, ZONE_MODEL, 0});
    // Only the epoch changes; the zone and its keys stay as they were. Without the epoch check,
    // reconciliation would find the same keys and keep the old entities.
    scene.run().epoch = 2;
    update_ability_visuals(scene.world);
    EXPECT_FALSE(scene.world.is_alive(before));
    EXPECT_EQ(scene.shown(), 25u);

    scene.run().dead = true;
    update_ability_visuals(scene.world);
    EXPECT_EQ(scene.shown(), 0u);
    const auto& stats = scene.world.resource<RenderStats>();
    EXPECT_EQ(stats.particles, 0u);
    // The current counts fall to 0 with the cleared scene while the peaks stay. The peak is 24 and
    // not 48, so the old and new entities of the respawn are not added together.
    EXPECT_EQ(stats.peak_particles, 24u);
    EXPECT_EQ(stats.peak_models, 1u);
}

TEST(ability_visuals_scene, nothing_changes_before_the_icons_are_ready_or_without_one_camera) {
    Scene scene;
    scene.run().arsenal.zones.push_back({.slot = 78, .position = {0, 0, 0}, .radius = 2.0f, .id = 5});
    scene.world.resource<hud::IconCache>().ready = false;
    update_ability_visuals(scene.world);
    EXPECT_EQ(scene.shown(), 0u);
    // With the icons ready again, the second camera is the only thing left that can hold the
    // update back.
    scene.world.resource<hud::IconCache>().ready = true;
    scene.world.spawn(engine::Camera3d{}, engine::GlobalTransform{});
    update_ability_visuals(scene.world);
    EXPECT_EQ(scene.shown(), 0u);
    // A skipped update leaves the peak untouched as well, so the zone was not even counted.
    EXPECT_EQ(scene.world.resource<RenderStats>().peak_particles, 0u);
}

TEST(ability_visuals_scene, a_key_repeated_in_one_frame_keeps_the_first_on_a_fresh_entity) {
    Scene scene;
    Cache& cache = scene.world.resource<Cache>();
    const MaterialHandle a = fresh<engine::StandardMaterial>();
    const MaterialHandle b = fresh<engine::StandardMaterial>();
    const VisualKey key{1, ZONE_MODEL, 0};
    engine::Transform near = engine::Transform::from_xyz(1, 0, 0);
    engine::Transform far = engine::Transform::from_xyz(9, 0, 0);
    // The key has no entity yet. The first request spawns one and the repeat is ignored, so x
    // stays 1 and not 9.
    reconcile(scene.world, cache, {{near, *cache.quad, a, key}, {far, *cache.quad, b, key}});
    const engine::Entity entity = cache.entities.at(key);
    EXPECT_EQ(scene.world.get<engine::Transform>(entity)->translation.x, 1.0f);
    // An entity from an earlier frame takes the later request.
    reconcile(scene.world, cache, {{near, *cache.quad, a, key}, {far, *cache.quad, b, key}});
    EXPECT_EQ(scene.world.get<engine::Transform>(entity)->translation.x, 9.0f);
    EXPECT_EQ(scene.world.get<engine::MeshMaterial3d>(entity)->handle, b);
}

// --- the arena's clock ---------------------------------------------------------------------------

TEST(ability_visuals_lifetime, arena_steps_age_and_retire_presentation_events) {
    const combat::CombatConfig config{};
    combat::RunState run = combat::new_run_state(config, combat_calls::table());
    run.mode = combat::RunMode::Arena;
    // Spawning and automatic attacks are switched off so that the hand-made event is the only one
    // in the list and the size checks refer to it alone.
    run.spawning = false;
    run.auto_attack = false;
    run.presentation.events.push_back(event_of(0, ability_presentation::Phase::Hit, {}, {}, 0.0f));
    const physics::BlockWorld world{};
    // 24 steps of 1/120 s make 0.2 s, half of the event's life of 0.4.
    for (int i = 0; i < 24; ++i) combat::tick(run, config, {0, 0, 0}, 0.0f, world, 1.0f / 120.0f);
    ASSERT_EQ(run.presentation.events.size(), 1u);
    EXPECT_NEAR(run.presentation.events[0].age, 0.2f, 1e-4f);
    // 26 more steps bring the total to 50, about 0.417 s. Step 48 would land right on 0.4, where
    // float rounding could decide either way, so two extra steps carry the age clearly past the
    // end.
    for (int i = 0; i < 26; ++i) combat::tick(run, config, {0, 0, 0}, 0.0f, world, 1.0f / 120.0f);
    EXPECT_TRUE(run.presentation.events.empty());
}

}  // namespace
