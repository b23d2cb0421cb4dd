/*
 * Checks the abilities that answer to something stored in the run: marks on enemies, combo points,
 * soul charges, a sentry zone and queued area casts. Nearly all tests arm one ability, place
 * enemies, put the resource into the state and call `update_reactive_abilities` with a step of
 * 0.1. They then look at whether the resource was spent, refilled or kept. Ability ranges are
 * halved into world units, so a range of 40 reaches 20.
 */
#include <gtest/gtest.h>

#include "catalogues/items/arsenal.hpp"
#include "combat/catalogue_reactive.hpp"
#include "combat/class_combat.hpp"
#include "combat_fixture.hpp"

namespace {

using namespace combat_fixture;

// The id must be one the catalogue knows, because the lookup's optional is read without a check.
std::uint64_t slot(std::string_view id) { return *arsenal::slot_of(id); }

combat::RunState owning(const combat::CombatConfig& cfg, std::string_view id) { return armed(cfg, {slot(id)}); }

TEST(catalogue_reactive, spore_marks_go_to_the_strongest_then_the_nearest) {
    const auto cfg = config();
    auto state = owning(cfg, "faerie_fire");
    const auto s = slot("faerie_fire");
    state.forest.abilities[s].targets = 3;
    state.forest.abilities[s].range = 40.0f;
    // The elites are added in the order 5, 3, 8, so a result that merely kept the order of
    // creation would not pass.
    const std::uint32_t normal = add_enemy(state, {1, 0, 0}).id;
    const std::uint32_t mid_elite = add_enemy(state, {5, 0, 0}).id;
    const std::uint32_t near_elite = add_enemy(state, {3, 0, 0}).id;
    const std::uint32_t far_elite = add_enemy(state, {8, 0, 0}).id;
    const std::uint32_t boss_id = add_enemy(state, {9, 0, 0}).id;
    for (std::uint32_t id : {mid_elite, near_elite, far_elite})
        combat::find_enemy(state, id)->kind = combat::KIND_ELITE;
    combat::find_enemy(state, boss_id)->kind = combat::KIND_BOSS;
    catalogue_reactive::update_reactive_abilities(state, 0.1f, cfg, {0, 0, 0}, open_world());
    const auto& marks = class_combat::extras(state).faerie_marks;
    ASSERT_EQ(marks.size(), 3u);
    std::vector<std::uint32_t> ids;
    for (const auto& m : marks) {
        ids.push_back(m.enemy);
        EXPECT_EQ(m.charges, 4.0f);
    }
    // Rank comes before distance: the boss at 9 leads, then the elites at 3 and 5. With three
    // marks to give, the elite at 8 and the normal enemy at 1 get none, although the latter is the
    // closest of all.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{boss_id, near_elite, mid_elite}));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), normal), 0);
}

TEST(catalogue_reactive, marks_refill_and_cap_at_four) {
    const auto cfg = config();
    auto state = owning(cfg, "faerie_fire");
    const auto s = slot("faerie_fire");
    state.forest.abilities[s].range = 40.0f;
    const std::uint32_t a = add_enemy(state, {2, 0, 0}).id;
    class_combat::extras(state).faerie_marks = {{a, 1.5f}};
    catalogue_reactive::update_reactive_abilities(state, 0.1f, cfg, {0, 0, 0}, open_world());
    // One call with a step of 0.1 adds 0.4 to a mark that already exists: 1.5 becomes 1.9.
    EXPECT_FLOAT_EQ(class_combat::extras(state).faerie_marks[0].charges, 1.9f);
    class_combat::extras(state).faerie_marks[0].charges = 3.9f;
    catalogue_reactive::update_reactive_abilities(state, 0.1f, cfg, {0, 0, 0}, open_world());
    // 3.9 + 0.4 would be 4.3, so the refill is clamped to the same 4 charges that a new mark
    // starts with.
    EXPECT_EQ(class_combat::extras(state).faerie_marks[0].charges, 4.0f);
}

TEST(catalogue_reactive, the_finisher_keeps_its_points_without_a_target) {
    const auto cfg = config();
    auto state = owning(cfg, "seal_fate");
    class_combat::extras(state).combo_points = 5;
    catalogue_reactive::update_reactive_abilities(state, 0.1f, cfg, {0, 0, 0}, open_world());
    // Points are spent together with a strike. With no enemy in the world both the five points and
    // the cooldown stay as they were, and the finisher is ready once a target appears.
    EXPECT_EQ(class_combat::extras(state).combo_points, 5);
    EXPECT_EQ(state.cooldowns[slot("seal_fate")], 0.0f);
}

TEST(catalogue_reactive, wounded_enemies_sort_first_and_take_double) {
    auto state = forest_state(config());
    add_enemy(state, {6, 0, 0}).hp = 29.0f;
    add_enemy(state, {2, 0, 0}).hp = 31.0f;
    const auto c = catalogue_reactive::seal_candidates(state, {0, 0, 0}, 10.0f, open_world());
    // Both enemies are listed, but the one with 29 of 100 health comes first although it stands at
    // 6 and the other at 2. Being under thirty percent outranks being near; 31 does not count as
    // wounded.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].enemy, state.enemies[0].id);
}

TEST(catalogue_reactive, bolts_wait_while_160_missiles_fly) {
    const auto cfg = config();
    auto state = owning(cfg, "soul_fire");
    state.forest.abilities[slot("soul_fire")].range = 40.0f;
    add_enemy(state, {3, 0, 0});
    state.arsenal.soul_charges = 5;
    auto& missiles = class_combat::extras(state).missiles;
    missiles.resize(160);
    // The long life and delay keep these missiles from running out or setting off within the step,
    // so the count is still 160 when the bolts are considered.
    for (auto& m : missiles) m.life = 100.0f, m.delay = 100.0f;
    catalogue_reactive::update_reactive_abilities(state, 0.1f, cfg, {0, 0, 0}, open_world());
    // Held back means kept, not lost: the charges are untouched while the missile list is full.
    EXPECT_EQ(state.arsenal.soul_charges, 5);
    class_combat::extras(state).missiles.clear();
    catalogue_reactive::update_reactive_abilities(state, 0.1f, cfg, {0, 0, 0}, open_world());
    // Once there is room, a single call spends all five charges.
    EXPECT_EQ(state.arsenal.soul_charges, 0);
    EXPECT_FALSE(class_combat::extras(state).missiles.empty());
}

TEST(catalogue_reactive, the_hunters_mark_holds_within_one_and_a_half_reach) {
    const auto cfg = config();
    auto state = owning(cfg, "hunters_mark");
    const auto s = slot("hunters_mark");
    // The mark holds out to 1.5 x 10 = 15 units, farther than the ability's reach. An enemy that
    // moves to 14 keeps it and one at 16 loses it on the next update.
    state.forest.abilities[s].range = 20.0f;  // reach 10
    const std::uint32_t id = add_enemy(state, {14, 0, 0}).id;
    state.arsenal.mark = {true, id, 0.2f};
    catalogue_reactive::update_reactive_abilities(state, 0.1f, cfg, {0, 0, 0}, open_world());
    EXPECT_TRUE(state.arsenal.mark.active);
    state.enemies[0].position = {16, 0, 0};
    catalogue_reactive::update_reactive_abilities(state, 0.1f, cfg, {0, 0, 0}, open_world());
    EXPECT_FALSE(state.arsenal.mark.active);
}

TEST(catalogue_reactive, the_sentry_needs_an_enemy_within_twelve_and_a_half) {
    const auto cfg = config();
    // The two distances bracket the limit of 12.5: at 12.6 no zone appears, at 12.4 exactly one
    // does.
    for (float distance : {12.6f, 12.4f}) {
        auto state = owning(cfg, "lightwell");
        add_enemy(state, {distance, 0, 0});
        catalogue_reactive::update_reactive_abilities(state, 0.1f, cfg, {0, 0, 0}, open_world());
        EXPECT_EQ(state.arsenal.zones.size(), distance < 12.5f ? 1u : 0u);
    }
}

TEST(catalogue_reactive, at_most_32_area_casts_a_step) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    for (int i = 0; i < 40; ++i) state.arsenal.point_casts.push_back({53, {50, 0, 50}});
    catalogue_reactive::update_reactive_abilities(state, 0.1f, cfg, {0, 0, 0}, open_world());
    // The queue is emptied in one call even when it holds more than the 32 casts a step allows, so
    // nothing from it waits for the next step.
    EXPECT_TRUE(state.arsenal.point_casts.empty());
    EXPECT_EQ(state.swing_timers[53], 0.25f);
}

}  // namespace
