// The combat scene: corpses, poofs, mob motion, the benchmark's statistics and horde.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include <glm/common.hpp>

#include "app/config_files.hpp"
#include "combat/combat_calls.hpp"
#include "engine/hierarchy.hpp"
#include "engine/query.hpp"
#include "engine/render/components.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/world.hpp"
#include "run/combat.hpp"
#include "scene/animation.hpp"
#include "scene/combat_runtime.hpp"
#include "scene/gameplay.hpp"

namespace {

using namespace combat_runtime;

// Everything not given here keeps the default of combat::Enemy, so the tests set position, yaw or
// hit fields themselves where they matter.
combat::Enemy enemy(std::uint32_t id, std::uint64_t family = 0, float size = 1.0f) {
    combat::Enemy e;
    e.id = id;
    e.family = family;
    e.size = size;
    return e;
}

// A world with ready assets (no meshes needed) and a run state, advanced by hand.
struct SceneFixture {
    engine::World world;
    SceneFixture() {
        EnemyAssets assets;
        assets.ready = true;
        // Empty handles are enough, but there must be eight, because poof_frame picks an index
        // from 0 to 7.
        for (std::size_t i = 0; i < 8; ++i) assets.poof_frames.push_back(engine::Handle<engine::StandardMaterial>{});
        world.insert_resource(std::move(assets));
        world.insert_resource(combat::RunState{});
        // No Session is inserted, and the scene then runs as unpaused. Tests that need a pause
        // insert one.
        world.insert_resource(EnemyVisuals{});
        world.insert_resource(physics::BlockWorld{});
        world.insert_resource(engine::Time<engine::Virtual>{});
    }
    combat::RunState& state() { return world.resource<combat::RunState>(); }
    EnemyVisuals& visuals() { return world.resource<EnemyVisuals>(); }
    // One frame of the scene: the virtual clock moves first, then the scene is synced with that
    // step. A step of 0.0 takes in new kills and enemies without ageing anything.
    void frame(double seconds) {
        auto& time = world.resource<engine::Time<engine::Virtual>>();
        time.advance_by(engine::duration_from_secs(seconds));
        sync_combat_scene(world);
    }
    // Counts entities in the world and not records in EnemyVisuals, so leftovers that the
    // bookkeeping has forgotten would still show.
    std::size_t count_poofs() {
        std::size_t n = 0;
        for ([[maybe_unused]] engine::Entity e : world.query<engine::Entity, engine::With<DeathPoof>>()) ++n;
        return n;
    }
    std::size_t count_models() {
        std::size_t n = 0;
        for ([[maybe_unused]] engine::Entity e : world.query<engine::Entity, engine::With<EnemyVisual>>()) ++n;
        return n;
    }
};

// A corpse lives one second. The first frame brings it to 0.25, two more to 0.75 with no poofs
// yet, and the fourth to 1.0, where the record and the model go and the poofs appear together.
TEST(combat_runtime_corpses, killed_queue_becomes_corpses_that_age_and_burst) {
    SceneFixture f;
    f.state().killed.push_back(enemy(7));
    f.state().killed.push_back(enemy(7));  // killed twice: one record
    f.frame(0.25);
    EXPECT_TRUE(f.state().killed.empty());
    ASSERT_EQ(f.visuals().corpses.size(), 1u);
    EXPECT_FLOAT_EQ(f.visuals().corpses.at(7).age, 0.25f) << "a corpse ages in the frame it is taken";
    EXPECT_EQ(f.count_models(), 1u);
    for (int i = 0; i < 2; ++i) f.frame(0.25);
    EXPECT_EQ(f.count_poofs(), 0u);
    f.frame(0.25);  // the second is over
    EXPECT_TRUE(f.visuals().corpses.empty());
    EXPECT_EQ(f.count_poofs(), POOFS_PER_CORPSE);
    EXPECT_EQ(f.count_models(), 0u);
}

TEST(combat_runtime_corpses, pause_holds_corpses_and_a_new_area_clears_everything) {
    SceneFixture f;
    f.state().killed.push_back(enemy(3));
    f.frame(0.0);
    // The first member is paused. The eight frames that follow add up to two seconds, twice a
    // corpse's life, so any ageing during the pause would show.
    f.world.insert_resource(gameplay::Session{true, false});
    for (int i = 0; i < 8; ++i) f.frame(0.25);
    EXPECT_FLOAT_EQ(f.visuals().corpses.at(3).age, 0.0f);
    f.world.resource<gameplay::Session>().paused = false;
    f.frame(0.25);
    EXPECT_FLOAT_EQ(f.visuals().corpses.at(3).age, 0.25f);

    // Corpse 3 stands at 0.25 and reaches 1.25 in the next frame, past its second, so poofs are
    // sure to exist before the area changes.
    f.state().killed.push_back(enemy(4));
    f.frame(1.0);  // 3 bursts, 4 is fresh
    EXPECT_GT(f.count_poofs(), 0u);
    f.world.resource<gameplay::Session>().paused = true;
    // A new epoch means a new area. It clears poofs, models and corpses even while paused, since
    // nothing from the old area may stay visible in the new one.
    f.state().epoch = 9;
    f.frame(0.0);
    EXPECT_EQ(f.count_poofs(), 0u);
    EXPECT_EQ(f.count_models(), 0u);
    EXPECT_TRUE(f.visuals().corpses.empty());
    EXPECT_EQ(f.visuals().area, 9u);
}

TEST(combat_runtime_corpses, cap_drops_the_oldest_without_poofs) {
    EnemyVisuals visuals;
    combat::RunState state;
    // Seventy corpses of equal age, so for all but id 50 the order of removal rests on the id
    // alone.
    for (std::uint32_t id = 0; id < 70; ++id) visuals.corpses[id] = CorpseRecord{enemy(id), 0.5f};
    visuals.corpses[50].age = 0.9f;  // the oldest goes first, then the smallest ids
    const auto bursting = update_corpses(visuals, state, 0.0f, false);
    // Corpses dropped for the cap are not handed back as bursting, so they vanish without poofs.
    EXPECT_TRUE(bursting.empty());
    // Id 50 and ids 0 to 4 go, six in all, which leaves 64 of the 70.
    ASSERT_EQ(visuals.corpses.size(), MAX_CORPSES);
    EXPECT_FALSE(visuals.corpses.contains(50));
    for (std::uint32_t id = 0; id < 5; ++id) EXPECT_FALSE(visuals.corpses.contains(id)) << id;
    EXPECT_TRUE(visuals.corpses.contains(5));
    for (const auto& [id, corpse] : visuals.corpses) EXPECT_FLOAT_EQ(corpse.enemy.hit_flash, 0.5f);
}

TEST(combat_runtime_corpses, poof_cap_limits_a_burst) {
    // The cap is 256 live poofs: with 250 present only 6 of the 12 fit, with 256 none, and with
    // none present the whole burst appears.
    for (auto [live, added] : {std::pair<std::size_t, std::size_t>{250, 6}, {256, 0}, {0, 12}}) {
        SceneFixture f;
        for (std::size_t i = 0; i < live; ++i) f.world.spawn(DeathPoof{});
        // 0.99 plus the frame's 0.05 passes one second, so the corpse bursts in this very frame.
        f.visuals().corpses[1] = CorpseRecord{enemy(1), 0.99f};
        f.frame(0.05);
        EXPECT_EQ(f.count_poofs(), live + added) << live;
    }
}

// The carried item under the item arm (kind 4) of an enemy's model, if any.
std::optional<engine::Entity> carried_item(engine::World& world, std::uint32_t id) {
    for (auto [entity, joint] : world.query<engine::Entity, const EnemyJoint&>()) {
        if (joint.id != id || joint.kind != KIND_ITEM_ARM) continue;
        const auto* children = world.get<engine::Children>(entity);
        // Both a missing Children component and an empty one mean that the arm carries nothing.
        if (!children || children->entities.empty()) return std::nullopt;
        EXPECT_EQ(children->entities.size(), 1u) << id;
        return children->entities.front();
    }
    // A missing arm is a failure of its own. Without this, the checks that an enemy carries
    // nothing would pass for an enemy that has no model.
    ADD_FAILURE() << "no item arm for " << id;
    return std::nullopt;
}

TEST(combat_runtime_models, bows_and_boss_weapons_hang_from_the_item_arm) {
    SceneFixture f;
    auto& assets = f.world.resource<EnemyAssets>();
    PartEntry head, arm;
    arm.kind = KIND_ITEM_ARM;
    // Every family gets the same two parts, one plain and one marked as item arm, so what hangs
    // from the arm depends on the enemy and not on its mesh.
    for (auto& parts : assets.parts) parts = {head, arm};
    // Fresh asset ids make these handles differ from each other and from empty ones; otherwise the
    // comparisons below would match by accident.
    assets.bow_texture = engine::Handle<engine::Image>{engine::AssetId::next()};
    for (const char* name : {"axe", "mace", "sword"})
        assets.held_items[name] = {engine::Handle<engine::Mesh>{engine::AssetId::next()},
                                   MaterialHandle{engine::AssetId::next()}};
    const auto boss = [](std::uint32_t id, std::uint64_t family, std::uint64_t row) {
        combat::Enemy e = enemy(id, family);
        e.boss_row = row;
        return e;
    };
    // Covers a plain skeleton, a skeleton boss, bosses of rows 0, 1 and 4, and a plain zombie. Ids
    // are fixed, as the checks below look models up by them.
    f.state().enemies = {enemy(1, animation::FAMILY_SKELETON), boss(2, animation::FAMILY_SKELETON, 2),
                         boss(3, FAMILY_LUMBERJACK, 0),        boss(4, animation::FAMILY_SPIDER, 1),
                         enemy(5, animation::FAMILY_ZOMBIE),   boss(6, animation::FAMILY_ZOMBIE, 4)};
    f.frame(0.0);
    ASSERT_EQ(f.count_models(), 6u);

    const auto bow = carried_item(f.world, 1);
    ASSERT_TRUE(bow);
    // The bow is marked with HeldItem and its image, whereas boss weapons are finished meshes from
    // held_items and must not have that component.
    const auto* held = f.world.get<gameplay::HeldItem>(*bow);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->image, assets.bow_texture);
    EXPECT_EQ(f.world.get<engine::MeshMaterial3d>(*bow)->handle, assets.bow_material);

    // A boss carries its row's weapon, a skeleton boss instead of the bow; only row 0 holds "the" axe.
    for (auto [id, weapon] : {std::pair<std::uint32_t, const char*>{2, "mace"}, {3, "axe"}, {6, "sword"}}) {
        const auto item = carried_item(f.world, id);
        ASSERT_TRUE(item) << id;
        EXPECT_FALSE(f.world.has<gameplay::HeldItem>(*item)) << id;
        EXPECT_EQ(f.world.get<engine::MeshMaterial3d>(*item)->handle, assets.held_items.at(weapon).second) << id;
        EXPECT_EQ(f.world.has<EnemyHeldAxe>(*item), id == 3) << id;
    }
    EXPECT_FALSE(carried_item(f.world, 4)) << "boss row 1 carries nothing";
    EXPECT_FALSE(carried_item(f.world, 5)) << "a plain zombie carries nothing";
}

// Kills made while assets are still loading must stay in the queue. Draining it early would lose
// those corpses, because nothing could be shown for them yet.
TEST(combat_runtime_models, nothing_is_shown_or_drained_before_the_assets_are_ready) {
    SceneFixture f;
    f.world.resource<EnemyAssets>().ready = false;
    f.state().enemies = {enemy(1)};
    f.state().killed.push_back(enemy(2));
    f.frame(0.25);
    EXPECT_EQ(f.state().killed.size(), 1u);
    EXPECT_EQ(f.count_models(), 0u);
    EXPECT_TRUE(f.visuals().corpses.empty());
}

TEST(combat_runtime_models, a_pause_holds_live_facing_while_corpses_keep_turning) {
    SceneFixture f;
    f.state().enemies = {enemy(1)};
    f.state().killed.push_back(enemy(2));
    // Builds both models facing yaw 0, before the pause begins and the target yaws change.
    f.frame(0.0);
    f.world.insert_resource(gameplay::Session{true, false});
    f.state().enemies.front().yaw = 1.0f;
    f.visuals().corpses.at(2).enemy.yaw = 1.0f;
    f.frame(0.1);
    const auto rotation = [&](std::uint32_t id) {
        return f.world.get<engine::Transform>(f.visuals().models.at(id))->rotation;
    };
    EXPECT_EQ(rotation(1), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)) << "a live mob keeps its facing while paused";
    // A turn by a about y has y = sin(a / 2) and w = cos(a / 2), so twice the arctangent gives the
    // angle back.
    const float turned = 2.0f * std::atan2(rotation(2).y, rotation(2).w);
    // Turning closes the gap exponentially at rate 12: after 0.1 s about 0.70 of the way to yaw 1
    // is done. The share depends on elapsed time, so smaller frames give the same path.
    EXPECT_NEAR(turned, 1.0f - std::exp(-12.0f * 0.1f), 1e-4f) << "a corpse turns on toward its last facing";
    f.world.resource<gameplay::Session>().paused = false;
    f.frame(0.1);
    EXPECT_GT(rotation(1).y, 0.0f) << "unpaused, the live mob turns again";
}

TEST(combat_runtime_poofs, pattern_scale_and_frames) {
    // Id 0 gives its first puff the low end of every range, which makes the numbers easy to check:
    // the height starts at 0.55 plus 0.18 * 0.45, or 0.631.
    const auto zero = poof_pattern(enemy(0));
    ASSERT_EQ(zero.size(), 12u);
    EXPECT_NEAR(zero[0].velocity.x, -0.45f, 1e-6f);
    EXPECT_NEAR(zero[0].velocity.y, 0.18f, 1e-6f);
    EXPECT_NEAR(zero[0].velocity.z, -0.45f, 1e-6f);
    EXPECT_NEAR(zero[0].translation.y, 0.55f + 0.18f * 0.45f, 1e-6f);
    // The pattern depends on the enemy alone: the same id repeats exactly, and a neighbouring id
    // differs.
    EXPECT_EQ(poof_pattern(enemy(42))[3].velocity, poof_pattern(enemy(42))[3].velocity);
    EXPECT_NE(poof_pattern(enemy(42))[3].velocity, poof_pattern(enemy(43))[3].velocity);
    // Puff size follows the enemy's size within 0.75 to 2.0, so 1.45 passes while 3.0 and 0.5 are
    // cut to the limits.
    for (auto [size, scale] : {std::pair{1.45f, 1.45f}, {3.0f, 2.0f}, {0.5f, 0.75f}})
        EXPECT_FLOAT_EQ(poof_pattern(enemy(1, 0, size))[0].size, scale);
    // Eight frames spread over half a second, 0.0625 s each: 0.49 / 0.0625 is 7.84, which rounds
    // down to the last frame, 7.
    EXPECT_EQ(poof_frame(0.0f), 0u);
    EXPECT_EQ(poof_frame(0.0625f), 1u);
    EXPECT_EQ(poof_frame(0.49f), 7u);
}

TEST(combat_runtime_poofs, a_burst_spreads_over_the_whole_range) {
    // The puffs of one burst must fill their ranges (x and z within +-0.45, y within 0.18 to
    // 0.83) as a cloud, not sit in a narrow chain.
    for (std::uint32_t id : {0u, 1u, 2u, 7u, 42u, 255u, 1000u, 65537u, 4000000000u}) {
        // The ids mix small neighbours, values at and just past the 8-bit and 16-bit edges, and
        // one near the top of 32 bits, so a pattern that uses only some bits of the id is likely
        // to show.
        const auto puffs = poof_pattern(enemy(id));
        // Starts low above and high below any velocity, so the first puff sets both.
        glm::vec3 low(1e9f), high(-1e9f);
        for (const PoofSeed& puff : puffs) {
            low = glm::min(low, puff.velocity);
            high = glm::max(high, puff.velocity);
            EXPECT_GE(puff.velocity.y, 0.18f - 1e-6f);
            EXPECT_LE(puff.velocity.y, 0.83f + 1e-6f);
            EXPECT_LE(std::abs(puff.velocity.x), 0.45f + 1e-6f);
        }
        // The full widths are 0.9 in x and z and 0.65 in y. Each burst must cover somewhat less
        // than half of that, which leaves room for chance with only twelve puffs.
        EXPECT_GT(high.x - low.x, 0.4f) << id;
        EXPECT_GT(high.z - low.z, 0.4f) << id;
        EXPECT_GT(high.y - low.y, 0.3f) << id;
        // Neighbouring puffs must not creep along a line: each jumps a good way from the last.
        float step_x = 0.0f, step_z = 0.0f;
        for (std::size_t j = 1; j < puffs.size(); ++j) {
            step_x += std::abs(puffs[j].velocity.x - puffs[j - 1].velocity.x);
            step_z += std::abs(puffs[j].velocity.z - puffs[j - 1].velocity.z);
        }
        // Twelve puffs have eleven steps between them. Evenly random values over a width of 0.9
        // would differ by 0.3 on average, so the limit asks for half of that.
        EXPECT_GT(step_x / 11.0f, 0.15f) << id;
        EXPECT_GT(step_z / 11.0f, 0.15f) << id;
    }
}

TEST(combat_runtime_motion, interpolation_recoil_and_wall) {
    combat::Enemy e = enemy(1);
    e.previous = {0.0f, 0.0f, 0.0f};
    e.position = {1.0f, 0.0f, 0.0f};
    EXPECT_EQ(interpolated_position(e, 0.0f), e.previous);
    EXPECT_EQ(interpolated_position(e, 1.0f), e.position);
    combat::RunState state;
    // The fraction is the timer's share of a 1/15 s step, and a full timer gives exactly 1, the
    // current position.
    state.separation_timer = 1.0f / 15.0f;
    EXPECT_FLOAT_EQ(step_fraction(state), 1.0f);

    EXPECT_FLOAT_EQ(recoil_distance(0.0f), 0.0f);
    // hit_recoil counts down from 0.5, so 0.5 - 0.11 is 0.11 s after the hit, where the shove
    // peaks at 0.16. At 0.2 left the mob is already back in place.
    EXPECT_NEAR(recoil_distance(0.5f - 0.11f), 0.16f, 1e-6f);
    EXPECT_FLOAT_EQ(recoil_distance(0.2f), 0.0f);

    physics::BlockWorld walls;
    e.position = e.previous = {0.0f, 0.0f, 0.0f};
    e.hit_recoil = 0.5f - 0.11f;
    e.hit_dir = {1.0f, 0.0f, 0.0f};
    EXPECT_NEAR(root_position(e, std::nullopt, 1.0f, walls).x, 0.16f, 1e-6f);
    physics::BlockBox wall;
    // The wall's near face is at x = 0.2, in the direction of the shove. A blocked shove is
    // dropped whole and not shortened, so the mob is drawn exactly at its position.
    wall.min = {0.2f, 0.0f, -2.0f};
    wall.max = {1.2f, 3.0f, 2.0f};
    wall.obstacle = true;
    wall.solid = true;
    walls.boxes.push_back(wall);
    walls.rebuild();
    EXPECT_EQ(root_position(e, std::nullopt, 1.0f, walls), e.position);
}

TEST(combat_runtime_motion, corpses_tip_lift_and_shadows_shrink) {
    const float pi = std::numbers::pi_v<float>;
    // Family 2 tips by a half turn, onto its back, and is lifted by 1.0 to stay above the ground.
    // Family 0 falls by a quarter turn and needs only 0.12.
    const float spider = corpse_tip(1.0f, 2);
    EXPECT_FLOAT_EQ(spider, pi);
    EXPECT_NEAR(corpse_lift(spider, 2), 1.0f, 1e-5f);
    const float zombie = corpse_tip(1.0f, 0);
    EXPECT_FLOAT_EQ(zombie, pi / 2.0f);
    EXPECT_NEAR(corpse_lift(zombie, 0), 0.12f, 1e-6f);
    // At 0.05 s a corpse is still upright; tipping starts after that.
    EXPECT_FLOAT_EQ(corpse_tip(0.05f, 0), 0.0f);
    // A corpse's shadow shrinks evenly with age, 1 - 0.6 * age for family 0: 0.7 at half a second
    // and 0.4 at the end. An empty age means a living mob, which has the full shadow of its
    // family.
    EXPECT_FLOAT_EQ(shadow_scale(0, 1.0f), 0.4f);
    EXPECT_FLOAT_EQ(shadow_scale(2, std::nullopt), 1.5f);
    EXPECT_FLOAT_EQ(shadow_scale(0, 0.5f), 0.7f);
}

TEST(combat_runtime_motion, walk_amplitude_and_head_pitch) {
    combat::Enemy e = enemy(1, 0, 1.45f);
    e.previous = {0.0f, 0.0f, 0.0f};
    // A step of about 0.209 between previous and position gives the full amplitude for a mob of
    // size 1.45. No step means no swing.
    e.position = {4.317f * 1.45f / 30.0f, 0.0f, 0.0f};
    EXPECT_NEAR(walk_amplitude_target(e), 1.0f, 1e-5f);
    e.position = e.previous;
    EXPECT_FLOAT_EQ(walk_amplitude_target(e), 0.0f);

    combat::Enemy near = enemy(2);
    // The horizontal distance counts as at least 0.1, so a target straight above gives atan2(1,
    // 0.1), about 1.47, and not a full quarter turn.
    EXPECT_FLOAT_EQ(head_pitch(near, {0.05f, 0.0f, 0.0f}), std::atan2(0.0f, 0.1f));
    EXPECT_FLOAT_EQ(head_pitch(near, {0.0f, 1.0f, 0.0f}), std::atan2(1.0f, 0.1f));
    // A mob on its way back no longer looks at the player and holds its head level.
    near.returning = true;
    EXPECT_FLOAT_EQ(head_pitch(near, {0.0f, 1.0f, 0.0f}), 0.0f);
}

TEST(combat_runtime_motion, arm_raise_by_action_and_weapons_by_row) {
    // While charging, progress is the part already used up: 1 - 0.5 / 2.0 = 0.75.
    ActionRecord charge{1, 2.0f, 0.5f, 0.0f, nullptr};
    EXPECT_FLOAT_EQ(arm_raise_progress(charge, 0), 0.75f);
    // In recovery the arm comes down with the time left, and 0.225 is halfway. A record with
    // neither charge nor recovery gives 0, an arm at rest.
    ActionRecord recovering{0, 0.0f, 0.0f, 0.225f, nullptr};
    EXPECT_FLOAT_EQ(arm_raise_progress(recovering, 0), 0.5f);
    EXPECT_FLOAT_EQ(arm_raise_progress(ActionRecord{}, 0), 0.0f);
    EXPECT_EQ(boss_weapon(0), "axe");
    EXPECT_EQ(boss_weapon(1), std::nullopt);
    EXPECT_EQ(boss_weapon(2), "mace");
    EXPECT_EQ(boss_weapon(3), "axe");
    EXPECT_EQ(boss_weapon(4), "sword");
}

TEST(combat_runtime_assets, hurt_tint_of_white_black_and_grey) {
    // White keeps its red and loses some green and blue, while black gains red only, so dark skins
    // show the tint too. Alpha must come back as 77, because changing it would alter the skin's
    // transparent parts.
    for (auto [in, out] : {std::pair<std::uint8_t, std::array<std::uint8_t, 3>>{255, {255, 218, 218}},
                           {0, {149, 0, 0}},
                           {128, {179, 108, 108}}}) {
        std::array<std::uint8_t, 4> pixel{in, in, in, 77};
        tint_hurt_pixel(pixel.data());
        EXPECT_EQ(pixel[0], out[0]) << int(in);
        EXPECT_EQ(pixel[1], out[1]) << int(in);
        EXPECT_EQ(pixel[2], out[2]) << int(in);
        EXPECT_EQ(pixel[3], 77);
    }
}

TEST(combat_runtime_benchmark, quantiles_and_stage_counts) {
    // The index is (n - 1) * q rounded down, with no blending between neighbours: 3 * 0.5 = 1.5
    // picks index 1, and 3 * 0.95 = 2.85 picks index 2. The input need not be sorted.
    EXPECT_DOUBLE_EQ(quantile({4.0, 1.0, 3.0, 2.0}, 0.5), 2.0);
    EXPECT_DOUBLE_EQ(quantile({1.0, 2.0, 3.0, 4.0}, 0.95), 3.0);
    EXPECT_DOUBLE_EQ(quantile({1.0, 2.0, 3.0, 4.0}, 0.99), 3.0);
    EXPECT_DOUBLE_EQ(quantile({}, 0.5), 0.0);
    // A plain less-than gives no valid sort order once a NaN is present. The sign of the NaN
    // decides which end it goes to, so results stay the same whatever order the samples came in.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_DOUBLE_EQ(quantile({nan, 1.0, 2.0}, 0.0), 1.0) << "positive NaN sorts last";
    EXPECT_DOUBLE_EQ(quantile({-nan, 1.0, 2.0}, 1.0), 2.0) << "negative NaN sorts first";

    HordeBenchmark bench;
    // Exactly 16.7 is not over the limit, so 16.8 and 40.0 make two frames, and only 40.0 is over
    // 33.3. The NaN is counted in neither and does not become the maximum.
    bench.frame_ms = {16.7, 16.8, 40.0, nan};
    const auto result = stage_result(bench, StageFacts{100, "AutoNoVsync", false, 1280, 720, 0});
    const std::string text = support::json::write(result);
    EXPECT_NE(text.find("\"frames_over_16_7ms\": 2"), std::string::npos) << text;
    EXPECT_NE(text.find("\"frames_over_33_3ms\": 1"), std::string::npos) << text;
    EXPECT_NE(text.find("\"frame_ms_max\": 40"), std::string::npos) << text;
    EXPECT_NE(text.find("\"vsync\": false"), std::string::npos) << text;
}

TEST(combat_runtime_benchmark, horde_fills_the_grid_around_a_free_circle) {
    const combat::CombatConfig config = *config_files::load_combat_config();
    combat::RunState state = combat::new_run_state(config, combat_calls::table());
    physics::BlockWorld open;
    // Fills the grid from the corner at -22, -22 and leaves out places within 4 of the origin,
    // where the player stands.
    spawn_horde(state, config, open, 500);
    ASSERT_EQ(state.enemies.size(), 500u);
    EXPECT_EQ(state.enemies.front().position, glm::vec3(-22.0f, 0.0f, -22.0f));
    // All three are switched off so that the number of enemies stays at the size being measured,
    // with no new arrivals and no kills on either side.
    EXPECT_FALSE(state.spawning);
    EXPECT_FALSE(state.auto_attack);
    EXPECT_FALSE(state.enemy_attacks);
    for (const auto& e : state.enemies) EXPECT_GT(std::hypot(e.position.x, e.position.z), 4.0f);

    physics::BlockBox box;
    // A block right on the first grid place. rebuild comes after the push, so that the lookups
    // below work with the new box.
    box.min = {-22.5f, 0.0f, -22.5f};
    box.max = {-21.5f, 2.0f, -21.5f};
    box.obstacle = true;
    box.solid = true;
    open.boxes.push_back(box);
    open.rebuild();
    EXPECT_TRUE(footprint_blocked(open, -22.0f, -22.0f));
    // The block ends at x = -21.5, so a footprint centred 0.3 further out just clears it. Counting
    // a mere touch as blocked would lose places right beside walls.
    EXPECT_FALSE(footprint_blocked(open, -21.2f + 0.0001f, -22.0f)) << "touching within the tolerance is free";
    // Replaces the old horde: its first enemy stood on the corner, so front can only differ if the
    // list was cleared and the blocked place passed over.
    spawn_horde(state, config, open, 1);
    EXPECT_NE(state.enemies.front().position, glm::vec3(-22.0f, 0.0f, -22.0f));
}

}  // namespace

namespace {

TEST(combat_runtime_assets, mob_skins_are_flat_and_poof_frames_follow_their_table) {
    engine::World world;
    engine::CommandQueue queue;
    // The queue is never applied here; the checks read only the returned assets and the material
    // store.
    engine::Commands commands(world, queue);
    engine::Assets<engine::Mesh> meshes;
    engine::Assets<engine::StandardMaterial> materials;
    texture_lookup::Textures textures;
    // Each key gets its own id, so a material that took the wrong texture is noticed. All keys
    // must be set before the assets are built.
    for (const char* key : MOB_SKINS) textures.set(key, engine::Handle<engine::Image>{engine::AssetId::next()});
    for (const char* key : {"bow", "axe", "shadow"})
        textures.set(key, engine::Handle<engine::Image>{engine::AssetId::next()});
    for (int n = 0; n < 8; ++n)
        textures.set("poof_" + std::to_string(n), engine::Handle<engine::Image>{engine::AssetId::next()});
    const EnemyAssets assets = build_enemy_assets(commands, meshes, materials, textures);

    for (std::size_t family = 0; family < FAMILY_COUNT; ++family) {
        const auto& [normal, hurt] = assets.skins[family];
        // The normal and hurt skins share every setting and the same texture; only the base colour
        // below tells them apart.
        for (const auto& handle : {normal, hurt}) {
            const engine::StandardMaterial& m = *materials.get(handle);
            EXPECT_TRUE(m.unlit) << family;
            // No cull mode means both sides of a face are drawn.
            EXPECT_FALSE(m.cull_mode.has_value()) << family;
            EXPECT_EQ(m.base_color_texture, texture_lookup::require(textures, MOB_SKINS[family]));
            EXPECT_FLOAT_EQ(m.perceptual_roughness, 1.0f);
            EXPECT_FLOAT_EQ(m.reflectance, 0.0f);
        }
        EXPECT_TRUE(materials.get(normal)->base_color == engine::Color::white());
        EXPECT_TRUE(materials.get(hurt)->base_color == engine::Color::srgb(1.0f, 0.15f, 0.12f));
    }
    ASSERT_EQ(assets.poof_frames.size(), 8u);
    for (std::size_t n = 0; n < 8; ++n) {
        const engine::StandardMaterial& m = *materials.get(assets.poof_frames[n]);
        // Frame n must sit at index n, because poof_frame returns a position in this list.
        EXPECT_EQ(m.base_color_texture, texture_lookup::require(textures, "poof_" + std::to_string(n)));
        EXPECT_FALSE(m.unlit);
        EXPECT_FLOAT_EQ(m.perceptual_roughness, 0.5f);
        EXPECT_FLOAT_EQ(m.reflectance, 0.5f);
        // Masked, not blended: a texel is either drawn or dropped at alpha 0.15, so overlapping
        // puffs need no sorting.
        EXPECT_TRUE(m.alpha_mode == engine::AlphaMode::mask(0.15f));
    }
    // Building the assets does not mark them ready, so the scene stays empty until a later step
    // sets the flag, and held_items is also still to be filled.
    EXPECT_FALSE(assets.ready);
    EXPECT_TRUE(assets.held_items.empty());
}

}  // namespace
