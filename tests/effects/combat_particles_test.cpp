// Combat particles: the cache, the keyed pool and its clearing, the request
// cap, and the emitters' counts, placement and materials.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "catalogues/classes/ability_presentation.hpp"
#include "catalogues/items/arsenal.hpp"
#include "effects/combat_particles.hpp"
#include "effects/effects_fixture.hpp"

namespace {

using namespace combat_particles;
using effects_test::EffectWorld;

// Adds the empty cache that update_particles works through. It is separate from EffectWorld
// because the emitter tests below call emit_all directly and never need it. The same world comes
// back by reference, so the result must not outlive the argument.
EffectWorld& with_cache(EffectWorld& w) {
    w.world.insert_resource(Cache{});
    return w;
}

// The first slot without a presentation profile that passes the test.
template <class Test>
std::optional<std::uint64_t> plain_slot(Test test) {
    // The search order is ascending, so a given catalogue yields the same slot on each run. An
    // empty result means that no slot fits, which callers check or rule out before they
    // dereference it.
    for (std::uint64_t s = 0; s < arsenal::SLOT_COUNT; ++s)
        if (!ability_presentation::profile(s) && test(arsenal::definition(s))) return s;
    return std::nullopt;
}

std::optional<std::uint64_t> profiled_slot() {
    for (std::uint64_t s = 0; s < arsenal::SLOT_COUNT; ++s)
        if (ability_presentation::profile(s)) return s;
    return std::nullopt;
}

// Leaves the position at its default, so the distance checks below can measure from the origin.
// The remaining time is above zero so that the zone counts as running.
combat::Zone zone(std::uint64_t slot, std::uint32_t id, float radius) {
    combat::Zone z;
    z.slot = slot;
    z.id = id;
    z.radius = radius;
    z.remaining = 3.0;
    return z;
}

std::map<std::uint32_t, ParticleRequest> of_kind(const Requests& r, std::uint8_t kind) {
    std::map<std::uint32_t, ParticleRequest> out;
    for (const ParticleRequest& p : r.list)
        if (p.key.kind == kind) out.emplace(p.key.index, p);
    return out;
}

// Runs the emitters without the cache or the entity pool. The constructor builds the assets from
// the stores in w, so their handles belong to that world. Tests change w.state() and then call
// run() to see the requests for that state.
struct Emit {
    EffectWorld w;
    ParticleAssets assets;
    Emit() {
        assets = build_assets(w.world.resource<hud::IconCache>(), w.world.resource<engine::Assets<engine::Mesh>>(),
                              w.world.resource<engine::Assets<engine::StandardMaterial>>());
    }
    // Starts from an empty list on each call, so nothing carries over between two runs and the
    // request cap applies afresh. The quaternion takes w first, so it is the identity rotation.
    Requests run(float yaw = 0.0f, glm::vec3 player = glm::vec3(0.0f)) {
        Requests r;
        emit_all(EmitterFrame{w.state(), assets, glm::quat(1, 0, 0, 0), player, yaw}, r);
        return r;
    }
};

TEST(combat_particles_update, builds_once_a_camera_and_player_exist_and_shows_only_a_running_run) {
    EffectWorld w(true);
    with_cache(w);
    const auto slot = plain_slot([](const arsenal::Definition&) { return true; });
    ASSERT_TRUE(slot);
    w.state().arsenal.zones = {zone(*slot, 3, 1.0f)};

    // With the camera gone the update must neither build the assets nor spawn anything, even
    // though a zone is already waiting.
    w.world.despawn(w.camera);
    update_particles(w.world);
    EXPECT_FALSE(w.world.resource<Cache>().assets.has_value());
    EXPECT_EQ(w.count<CombatParticle>(), 0u);

    w.world.spawn(engine::Camera3d{}, engine::GlobalTransform{});
    // Counted just before the update that builds the assets, so that the difference is what the
    // build itself adds.
    const std::size_t materials_before = w.world.resource<engine::Assets<engine::StandardMaterial>>().size();
    update_particles(w.world);
    EXPECT_EQ(w.world.resource<engine::Assets<engine::StandardMaterial>>().size() - materials_before, 23u);
    // The same call that builds the assets also spawns the 24 particles of the radius 1 zone, with
    // no empty frame between.
    EXPECT_EQ(w.count<CombatParticle>(), 24u);

    w.state().dead = true;
    update_particles(w.world);
    EXPECT_EQ(w.count<CombatParticle>(), 0u);
    w.state().dead = false;
    // The particles are already gone from the death step and no update ran since. A count of zero
    // here shows that a run that has not started does not bring them back.
    w.world.resource<hud::UiState>().started = false;
    update_particles(w.world);
    EXPECT_EQ(w.count<CombatParticle>(), 0u);
}

TEST(combat_particles_update, particles_keep_their_entities_move_with_run_time_and_clear_with_a_new_area) {
    EffectWorld w;
    with_cache(w);
    const auto slot = plain_slot([](const arsenal::Definition&) { return true; });
    w.state().arsenal.zones = {zone(*slot, 3, 1.0f), zone(*slot, 4, 1.0f)};
    update_particles(w.world);
    auto& cache = w.world.resource<Cache>();
    // The key is the zone's id, the kind and the particle's index, so this follows particle 5 of
    // zone 4.
    const engine::Entity kept = cache.entities.at({4, KIND_ZONE, 5});
    const glm::vec3 before = w.world.get<engine::Transform>(kept)->translation;
    // Nothing in the state changed, so the position must match exactly: motion comes from the
    // run's elapsed time, not from how often the update runs.
    update_particles(w.world);
    EXPECT_EQ(w.world.get<engine::Transform>(kept)->translation, before) << "no frame-time dependence";
    w.state().elapsed = 0.3f;
    // Erasing zone 3 moves zone 4 to the front of the vector. The entity must survive that, which
    // holds because the key uses the zone's id and not its place in the list.
    w.state().arsenal.zones.erase(w.state().arsenal.zones.begin());
    update_particles(w.world);
    EXPECT_EQ(cache.entities.at({4, KIND_ZONE, 5}), kept);
    EXPECT_NE(w.world.get<engine::Transform>(kept)->translation, before);
    EXPECT_EQ(w.count<CombatParticle>(), 24u);

    // The zone list is unchanged and asks for the same keys. The old entity must still go, because
    // a new epoch clears the pool before the 24 particles are spawned again.
    w.state().epoch = 5;
    update_particles(w.world);
    EXPECT_FALSE(w.world.is_alive(kept));
    EXPECT_EQ(cache.area, 5u);
    EXPECT_EQ(w.count<CombatParticle>(), 24u);
}

TEST(combat_particles_emitters, zone_counts_grow_with_the_radius_and_profiled_slots_are_left_out) {
    Emit e;
    const auto slot = plain_slot([](const arsenal::Definition&) { return true; });
    // The count is 24 at radius 1 and 36 at radius 3, and stays at 96 from radius 5 to radius 9,
    // so a huge zone cannot take the whole request list.
    for (const auto& [radius, count] : {std::pair{1.0f, 24u}, {3.0f, 36u}, {5.0f, 96u}, {9.0f, 96u}}) {
        e.w.state().arsenal.zones = {zone(*slot, 1, radius)};
        const auto zones = of_kind(e.run(), KIND_ZONE);
        EXPECT_EQ(zones.size(), count) << radius;
        for (const auto& [j, p] : zones) {
            EXPECT_LE(std::hypot(p.transform.translation.x, p.transform.translation.z), radius + 1e-4f);
            EXPECT_GE(p.transform.translation.y, 0.1f - 1e-5f);
            EXPECT_LE(p.transform.translation.y, 1.0f + 1e-5f);
        }
    }
    const auto profiled = profiled_slot();
    ASSERT_TRUE(profiled);
    // The profiled slot is given to a zone, a swing timer and a link at once, so an empty list
    // shows that all three sources skip it.
    e.w.state().arsenal.zones = {zone(*profiled, 1, 3.0f)};
    e.w.state().swing_timers[*profiled] = 0.2f;
    e.w.state().arsenal.links = {forest_run::Link{*profiled, {}, {1, 0, 0}, 0.2f}};
    EXPECT_TRUE(e.run().list.empty());
}

TEST(combat_particles_emitters, mob_statuses_rise_in_nature_or_smoke_and_stunned_mobs_get_a_halo) {
    Emit e;
    auto& s = e.w.state();
    std::optional<std::uint64_t> other;
    // The loop stops at the first match because the condition also tests the optional. Slot 116 is
    // passed over although its school is FROST.
    for (std::uint64_t slot = 12; slot < arsenal::SLOT_COUNT && !other; ++slot)
        if (arsenal::definition(slot).school == arsenal::FROST && slot != 116) other = slot;
    std::optional<std::uint64_t> natural;
    for (std::uint64_t slot = 12; slot < arsenal::SLOT_COUNT && !natural; ++slot)
        if (arsenal::definition(slot).school == arsenal::NATURE) natural = slot;
    ASSERT_TRUE(other && natural);

    // The bodies stand five units apart along x, so a distance measured from one centre cannot be
    // met by particles of another.
    s.enemies = {effects_test::enemy_at(1, {0, 0, 0}), effects_test::enemy_at(2, {5, 0, 0}),
                 effects_test::enemy_at(3, {-5, 0, 0})};
    // Index 2 is the enemy with id 3. It has no dot, so its particles can come only from the
    // freeze.
    s.enemies[2].freeze = 1.0f;
    s.enemies[2].size = 1.45f;
    s.arsenal.dots = {combat::WeaponDot{*natural, 2.0, 1, 1.0f, 0.0, 3, 0.5},
                      combat::WeaponDot{*other, 2.0, 2, 1.0f, 0.0, 3, 0.5}};
    const Requests r = e.run();
    std::map<std::uint32_t, std::vector<ParticleRequest>> by_enemy;
    for (const ParticleRequest& p : r.list)
        if (p.key.kind == KIND_STATUS) by_enemy[p.key.id].push_back(p);
    // Indexing the map with a missing id creates an empty vector, so an enemy without particles
    // fails on the size and does not throw.
    ASSERT_EQ(by_enemy[1].size(), 8u);
    ASSERT_EQ(by_enemy[2].size(), 8u);
    ASSERT_EQ(by_enemy[3].size(), 4u);
    for (const auto& p : by_enemy[1]) EXPECT_EQ(p.material, e.assets.nature);
    for (const auto& p : by_enemy[2]) {
        // The smoke is animated, so a particle may hold whichever poof frame its age selects. The
        // test accepts any of them.
        const bool smoke = std::ranges::find(e.assets.poof_frames, p.material) != e.assets.poof_frames.end();
        EXPECT_TRUE(smoke);
        EXPECT_NEAR(std::hypot(p.transform.translation.x - 5.0f, p.transform.translation.z), 0.35f, 1e-4f);
    }
    for (const auto& p : by_enemy[3]) {
        EXPECT_EQ(p.material, e.assets.critical);
        // Both the halo's radius and its height scale with the body: 0.25 x 1.45 = 0.3625 across
        // and at least 2 x 1.45 = 2.9 up.
        EXPECT_NEAR(std::hypot(p.transform.translation.x + 5.0f, p.transform.translation.z), 0.25f * 1.45f, 1e-4f);
        EXPECT_GE(p.transform.translation.y, 2.0f * 1.45f - 1e-5f) << "above the elite's head";
    }
}

TEST(combat_particles_emitters, ring_streaks_widen_as_they_age) {
    Emit e;
    const auto ring = plain_slot([](const arsenal::Definition& d) { return d.kind != arsenal::KIND_CHAIN; });
    ASSERT_TRUE(ring);
    auto& links = e.w.state().arsenal.links;
    // The radius is 0.25 minus the life left: 0.1 left gives 0.15. At zero life the four streaks
    // are still drawn, at their widest.
    for (const auto& [life, radius] : {std::pair{0.25f, 0.0f}, {0.1f, 0.15f}, {0.0f, 0.25f}}) {
        links = {forest_run::Link{*ring, {0, 1, 0}, {2, 1, 2}, life}};
        const auto streak = of_kind(e.run(), KIND_STREAK);
        ASSERT_EQ(streak.size(), 4u);
        for (const auto& [j, p] : streak) {
            // The ring is centred on the link's second point, (2, 1, 2), and not on its start.
            EXPECT_NEAR(std::hypot(p.transform.translation.x - 2.0f, p.transform.translation.z - 2.0f), radius, 1e-5f);
            EXPECT_FLOAT_EQ(p.transform.translation.y, 1.0f);
        }
    }
}

TEST(combat_particles_emitters, a_full_list_drops_the_later_emitters_first) {
    Emit e;
    auto& s = e.w.state();
    const auto slot = plain_slot([](const arsenal::Definition&) { return true; });
    s.arsenal.zones = {zone(*slot, 1, 5.0f), zone(*slot, 2, 5.0f)};  // 192 particles
    s.enemies = {effects_test::enemy_at(9, {0, 0, 0})};
    s.enemies[0].freeze = 1.0f;
    // At the four streaks per link seen for ring slots, twenty links would ask for 80, more than
    // the 60 places left after 192 zone and 4 halo requests.
    s.arsenal.links.assign(20, forest_run::Link{*slot, {}, {1, 0, 0}, 0.1f});
    const Requests r = e.run();
    EXPECT_EQ(r.list.size(), MAX_REQUESTS);
    EXPECT_EQ(of_kind(r, KIND_ZONE).size(), 96u) << "indices repeat across zones";
    EXPECT_EQ(of_kind(r, KIND_STATUS).size(), 4u);
    // Counted straight from the list, since of_kind would merge streaks of different links that
    // share an index.
    std::size_t streaks = 0;
    for (const ParticleRequest& p : r.list) streaks += p.key.kind == KIND_STREAK;
    EXPECT_EQ(streaks, 256u - 192u - 4u);
    EXPECT_EQ(r.list.back().key.kind, KIND_STREAK);
}

TEST(combat_particles_emitters, boss_telegraphs_keep_their_own_key_kinds_beside_streaks) {
    Emit e;
    auto& s = e.w.state();
    combat::PendingImpact impact;
    // An id of zero makes a clash with the link's keys as likely as possible, so that the kind has
    // to tell them apart.
    impact.id = 0;
    impact.position = {3, 0, 3};
    impact.radius = 2.0f;
    impact.time_left = impact.total = 1.0f;
    s.extras.pending_impacts.push_back(impact);
    const auto ring = plain_slot([](const arsenal::Definition& d) { return d.kind != arsenal::KIND_CHAIN; });
    s.arsenal.links = {forest_run::Link{*ring, {}, {1, 0, 0}, 0.1f}};
    const Requests r = e.run();
    const auto column = of_kind(r, KIND_MARKER_BASE + 9);
    ASSERT_EQ(column.size(), 8u);
    for (const auto& [i, p] : column) {
        EXPECT_EQ(p.material, e.assets.flame);
        EXPECT_FLOAT_EQ(p.transform.scale.x, 0.25f);
    }
    EXPECT_FALSE(of_kind(r, KIND_MARKER_BASE + 6).empty()) << "the impact's ring";
    EXPECT_EQ(of_kind(r, KIND_STREAK).size(), 4u);
    // A repeated key would make two requests compete for one pooled entity. The set drops repeats,
    // so equal sizes prove that there are none.
    std::set<std::tuple<std::uint32_t, std::uint8_t, std::uint32_t>> keys;
    for (const ParticleRequest& p : r.list) keys.insert({p.key.id, p.key.kind, p.key.index});
    EXPECT_EQ(keys.size(), r.list.size()) << "no two particles share a key";
}

TEST(combat_particles_emitters, noise_is_the_stated_hash) {
    EXPECT_EQ(hash16(0), 0u);
    EXPECT_EQ(hash16(1), 51831u);
    // The high half is folded into the low half before the multiply: 0x10000 >> 16 is 1, and the
    // low 16 bits of 0x10001 x 51831 are 51831, the same as for 1.
    EXPECT_EQ(hash16(0x10000u), (((0x10000u ^ 1u) * 51831u) & 0xFFFFu));
    EXPECT_FLOAT_EQ(unit(1), 51831.0f / 65535.0f);
}

}  // namespace
