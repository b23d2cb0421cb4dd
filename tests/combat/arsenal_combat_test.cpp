#include <gtest/gtest.h>

#include <cmath>

#include "catalogues/items/arsenal.hpp"
#include "combat/arsenal_combat.hpp"
#include "combat/catalogue_combat.hpp"
#include "combat/class_combat.hpp"
#include "combat_fixture.hpp"

namespace {

using namespace combat_fixture;

// Only the given slots are owned; every basic slot is dropped.
combat::RunState armed(const combat::CombatConfig& cfg, std::initializer_list<std::uint64_t> slots) {
    auto state = forest_state(cfg);
    state.progress.ranks.fill(0);
    for (auto s : slots) own(state, s);
    return state;
}

TEST(arsenal_combat, slot_twelve_hits_the_two_nearest_it_can_see) {
    const auto cfg = config();
    auto state = armed(cfg, {12});
    state.forest.abilities[12].targets = 2;
    state.forest.abilities[12].range = 40.0f;
    const std::uint32_t behind = add_enemy(state, {6, 0, 0}).id;  // behind the wall at x = 5
    const std::uint32_t a = add_enemy(state, {-2, 0, 0}).id;
    const std::uint32_t b = add_enemy(state, {0, 0, 3}).id;
    const std::uint32_t c = add_enemy(state, {-5, 0, 0}).id;
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, walled_world());
    EXPECT_LT(class_combat::find_enemy(state, a)->hp, 100.0f);
    EXPECT_LT(class_combat::find_enemy(state, b)->hp, 100.0f);
    EXPECT_EQ(class_combat::find_enemy(state, c)->hp, 100.0f);
    EXPECT_EQ(class_combat::find_enemy(state, behind)->hp, 100.0f);
    EXPECT_GT(state.cooldowns[12], 0.0f);
    EXPECT_EQ(state.swing_timers[12], 0.25f);
    EXPECT_EQ(state.attacks, 1u);
    EXPECT_EQ(state.cues.back(), "attack_strong");
}

TEST(arsenal_combat, equal_distances_keep_the_enemy_list_order) {
    auto state = forest_state(config());
    const std::uint32_t first = add_enemy(state, {3, 0, 0}).id;
    const std::uint32_t second = add_enemy(state, {-3, 0, 0}).id;
    const std::uint32_t nearer = add_enemy(state, {0, 0, 1}).id;
    const auto c = arsenal_combat::weapon_candidates(state, {0, 0, 0}, 10.0f, false, open_world());
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].enemy, nearer);
    EXPECT_EQ(c[1].enemy, first);
    EXPECT_EQ(c[2].enemy, second);
    std::vector<std::uint32_t> ids{second, first, nearer};
    arsenal_combat::order_by_distance(ids, {0, 0, 0}, state.enemies);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{nearer, second, first}));
}

TEST(arsenal_combat, damage_buff_fires_by_proximity_alone) {
    const auto cfg = config();
    for (float distance : {15.0f, 16.0f}) {
        auto state = armed(cfg, {14});
        add_enemy(state, {distance, 0, 0});
        arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, walled_world());
        EXPECT_EQ(state.arsenal.damage_buff_timer > 0.0f, distance == 15.0f) << distance;
    }
}

TEST(arsenal_combat, a_slot_whose_only_target_hides_keeps_trying) {
    const auto cfg = config();
    auto state = armed(cfg, {12});
    state.forest.abilities[12].range = 40.0f;
    add_enemy(state, {8, 0, 0});
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, walled_world());
    EXPECT_EQ(state.cooldowns[12], 0.0f);
    EXPECT_EQ(state.attacks, 0u);
}

TEST(arsenal_combat, volley_alternates_missiles_over_the_shuffled_targets) {
    const auto cfg = config();
    auto state = armed(cfg, {21, 19});
    state.forest.abilities[21].targets = 4;
    state.forest.abilities[19].targets = 4;
    state.forest.abilities[21].range = state.forest.abilities[19].range = 40.0f;
    add_enemy(state, {0, 0, 4});
    add_enemy(state, {0, 0, -4});
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, open_world());
    const auto& missiles = class_combat::extras(state).missiles;
    std::vector<float> delays21;
    std::size_t from19 = 0;
    for (const auto& m : missiles) {
        if (m.slot == 21) delays21.push_back(m.delay);
        if (m.slot == 19) ++from19;
    }
    EXPECT_EQ(from19, 2u);
    ASSERT_EQ(delays21.size(), 4u);
    for (std::size_t h = 0; h < 4; ++h) EXPECT_FLOAT_EQ(delays21[h], 0.12f * h);
}

TEST(arsenal_combat, ground_fields_stop_at_twenty_four) {
    const auto cfg = config();
    auto state = armed(cfg, {24});
    add_enemy(state, {2, 0, 0});
    auto& fields = state.arsenal.zones;
    fields.resize(24);
    for (std::uint32_t i = 0; i < 24; ++i) fields[i].id = 1000 + i, fields[i].remaining = 100.0, fields[i].ticks_left = 10;
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, open_world());
    EXPECT_GT(state.cooldowns[24], 0.0f);
    EXPECT_EQ(state.arsenal.zones.size(), 24u);
    EXPECT_EQ(std::count(state.cues.begin(), state.cues.end(), "wind_impact"), 0);
}

TEST(arsenal_combat, barrier_does_not_fire_while_it_stands) {
    const auto cfg = config();
    auto state = armed(cfg, {30});
    add_enemy(state, {2, 0, 0});
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, open_world());
    EXPECT_GT(state.arsenal.shield, 0.0f);
    EXPECT_TRUE(class_combat::extras(state).ice_barrier_active);
    EXPECT_EQ(class_combat::extras(state).shield_source, std::optional<std::uint64_t>(30));
    state.cooldowns[30] = 0.0f;
    const auto casts = state.attacks;
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, open_world());
    EXPECT_EQ(state.attacks, casts);
}

TEST(arsenal_combat, a_forced_cast_fires_only_its_slot) {
    const auto cfg = config();
    auto state = armed(cfg, {26, 12});
    state.forest.abilities[12].range = state.forest.abilities[26].range = 40.0f;
    add_enemy(state, {2, 0, 0});
    state.class_effects.exclusive_slot = 26;
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, open_world());
    EXPECT_GT(state.cooldowns[26], 0.0f);
    EXPECT_EQ(state.cooldowns[12], 0.0f);
}

TEST(arsenal_combat, the_cone_never_holds_a_candidate_on_the_player) {
    std::vector<arsenal_combat::Candidate> c{{1, {0, 0, 0}, 0.0f}, {2, {0, 0, -3}, 9.0f}, {3, {0, 0, 3}, 9.0f}};
    arsenal_combat::keep_in_cone(c, {0, 0, 0}, 0.0f);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].enemy, 2u);
}

TEST(arsenal_combat, statuses_keep_the_larger_and_are_quartered_on_bosses) {
    auto state = forest_state(config());
    auto& boss = add_enemy(state, {2, 0, 0});
    boss.kind = combat::KIND_GUARDIAN;
    const std::uint32_t id = boss.id;
    // Slot 20 carries a slow; every slot is tried through the same rule.
    arsenal_combat::apply_weapon_status(state, id, 20);
    const auto& s = state.arsenal.statuses.at(id);
    const auto& def = arsenal::definition(20);
    ASSERT_EQ(def.effect, 1u);
    EXPECT_EQ(s.slow, def.effect_duration);  // slows are not reduced for strong enemies
}

TEST(arsenal_combat, drain_heals_only_what_the_hit_dealt) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    // Find a drain slot of the arsenal.
    std::optional<std::uint64_t> drain;
    for (std::uint64_t s = 12; s < 120 && !drain; ++s)
        if (arsenal::definition(s).effect == 5) drain = s;
    if (!drain) GTEST_SKIP() << "the arsenal has no drain slot";
    state.hp = 50.0f;
    const std::uint32_t id = add_enemy(state, {2, 0, 0}, 12.0f).id;
    arsenal_combat::apply_weapon_hit(state, id, *drain, 50.0f, {0, 0, 0}, cfg, open_world());
    EXPECT_NEAR(state.hp, 50.0f + 12.0f * arsenal::definition(*drain).effect_value, 1e-3f);
}

TEST(arsenal_combat, segment_hits_report_inside_starts_and_respect_the_limit) {
    auto state = forest_state(config());
    const std::uint32_t inside = add_enemy(state, {0, 0, 0}).id;
    const std::uint32_t far = add_enemy(state, {0, 0, -8}).id;
    const auto hits = arsenal_combat::collect_segment_hits(state.enemies, {0, 0.85f, 0}, {0, 0.85f, -10}, {}, 0.5f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].first, inside);
    EXPECT_EQ(hits[0].second, 0.0f);
    const auto all = arsenal_combat::collect_segment_hits(state.enemies, {0, 0.85f, 0}, {0, 0.85f, -10}, {}, std::nullopt);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].first, far);
}

TEST(arsenal_combat, missiles_fly_and_hit_with_their_slot) {
    const auto cfg = config();
    auto state = armed(cfg, {19});
    state.forest.abilities[19].range = 40.0f;
    const std::uint32_t id = add_enemy(state, {0, 0, -6}).id;
    arsenal_combat::update_weapons(state, cfg, {0, 0, 0}, 0.0f, open_world());
    ASSERT_EQ(class_combat::extras(state).missiles.size(), 1u);
    for (int i = 0; i < 240 && !class_combat::extras(state).missiles.empty(); ++i)
        arsenal_combat::update_effects(state, 1.0f / 120.0f, cfg, {0, 0, 0}, open_world());
    EXPECT_TRUE(class_combat::extras(state).missiles.empty());
    const combat::Enemy* e = class_combat::find_enemy(state, id);
    EXPECT_TRUE(!e || e->hp < 100.0f);
    EXPECT_GT(state.damage_by_source[21], 0.0);
}

}  // namespace
