/*
 * Steps companions::update_companions over a hand-built run and reads the companion list, enemy
 * health and missiles it leaves behind. Companions come from two sources, talent effects that
 * grant a pet and queued summons, and both depend on the run's class. The first update creates the
 * pets, so tests that move or inspect one run a step before touching the list. Direct calls cover
 * the pet table, a single companion hit and the parser's failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "catalogues/items/arsenal.hpp"
#include "combat/class_combat.hpp"
#include "combat/companions.hpp"
#include "combat_fixture.hpp"

namespace {

using namespace combat_fixture;

// Code 29 marks an effect that grants a companion. The key tells grants apart: two wolves with
// keys a:0 and b:0 are two companions.
class_progression::TalentEffect grant(std::string id, std::string key) {
    auto e = effect(29, 0.0f, std::move(key));
    e.companion = std::move(id);
    return e;
}

TEST(companions, the_pet_table_holds_the_seven_kinds) {
    EXPECT_EQ(companions::pet(0).projectile_spell, 116u);
    EXPECT_EQ(companions::pet(3).raw_damage, 35.5f);
    EXPECT_EQ(companions::pet(6).raw_damage, 28.0f);
    EXPECT_FALSE(companions::pet_name_for_source(121));
    EXPECT_FALSE(companions::pet_name_for_source(129));
    EXPECT_EQ(companions::pet_name_for_source(128), companions::pet(6).name);
}

TEST(companions, the_missile_pets_shoot_slots_20_and_19_with_reach_15) {
    const auto& forest = combat::embedded_forest();
    // Half of the slot's range is the pet's reach, so both slots need a range of 30. The imp test
    // uses the same 15 to work out how long a shot lives.
    for (const auto& [kind, slot] : {std::pair<companions::CompanionKind, std::uint64_t>{0, 20}, {3, 19}}) {
        EXPECT_EQ(arsenal::slot_of_spell(companions::pet(kind).projectile_spell), slot) << kind;
        EXPECT_EQ(forest.abilities[slot].range * 0.5f, 15.0f) << slot;
    }
}

TEST(companions, classes_without_companions_lose_them_all) {
    const auto cfg = config();
    for (std::uint64_t cls : {0u, 1u, 3u}) {
        auto state = forest_state(cfg);
        state.progress.class_of = cls;
        set_effects(state, {grant("wolf", "a:0")});
        // A summon is queued beside the grant, so the test covers both ways a companion can
        // arrive.
        state.arsenal.summons.push_back({1, 5.0f});
        companions::update_companions(state, 0.1f, cfg, {0, 0, 0}, open_world());
        EXPECT_TRUE(state.arsenal.companions.empty());
        EXPECT_TRUE(state.arsenal.summons.empty());
    }
}

TEST(companions, duplicate_grants_keep_two_and_the_later_goes_first) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.progress.class_of = 4;
    set_effects(state, {grant("wolf", "a:0"), grant("wolf", "b:0")});
    companions::update_companions(state, 0.1f, cfg, {0, 0, 0}, open_world());
    auto& list = state.arsenal.companions;
    ASSERT_EQ(list.size(), 2u);
    const std::uint32_t first = list[0].id;
    set_effects(state, {grant("wolf", "a:0")});
    companions::update_companions(state, 0.1f, cfg, {0, 0, 0}, open_world());
    ASSERT_EQ(state.arsenal.companions.size(), 1u);
    // Both pets are wolves, so the id is what shows that the older one stayed and the later one
    // left.
    EXPECT_EQ(state.arsenal.companions[0].id, first);
}

TEST(companions, summons_stop_at_sixteen_and_expire) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.progress.class_of = 4;
    // Fifteen companions leave one free place for two summons. The first becomes the sixteenth and
    // the second is refused. The count for kind 1 ends at 1, so it does not include the fifteen
    // placed by hand.
    for (int i = 0; i < 15; ++i) state.arsenal.companions.push_back({1, 100.0f, 2, 900u + i});
    state.arsenal.summons = {{1, 5.0f}, {1, 5.0f}};
    companions::update_companions(state, 0.1f, cfg, {0, 0, 0}, open_world());
    EXPECT_EQ(state.arsenal.companions.size(), 16u);
    EXPECT_EQ(state.arsenal.companion_counts[1], 1u);
    // With 0.1 s left and a step of 0.1 s, time runs out exactly at zero, which already counts as
    // expired.
    state.arsenal.companions = {{1, 0.1f, 2, 1}};
    companions::update_companions(state, 0.1f, cfg, {0, 0, 0}, open_world());
    EXPECT_TRUE(state.arsenal.companions.empty());
}

TEST(companions, a_wolf_follows_and_bites_only_when_close) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.progress.class_of = 4;
    set_effects(state, {grant("wolf", "a:0")});
    const std::uint32_t target = add_enemy(state, {4, 0, 0}, 10000.0f).id;
    companions::update_companions(state, 1.0f / 120.0f, cfg, {0, 0, 0}, open_world());
    EXPECT_EQ(combat::find_enemy(state, target)->hp, 10000.0f);
    // The first step was too short for the wolf to get from the player to a target 4 units away.
    // These 240 steps give it two seconds, and 10000 health keeps the target alive throughout.
    for (int i = 0; i < 240; ++i) companions::update_companions(state, 1.0f / 120.0f, cfg, {0, 0, 0}, open_world());
    EXPECT_LT(combat::find_enemy(state, target)->hp, 10000.0f);
    EXPECT_GT(state.damage_by_source[123], 0.0);
}

TEST(companions, a_far_companion_is_placed_on_its_formation_point) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.progress.class_of = 4;
    set_effects(state, {grant("raptor", "a:0")});
    companions::update_companions(state, 0.1f, cfg, {0, 0, 0}, open_world());
    // Walking back 28.5 units within one 0.1 s step would take 285 units per second, so arriving
    // at x = 1.5 shows the pet was placed there.
    state.arsenal.companions[0].position = {30, 0, 0};
    companions::update_companions(state, 0.1f, cfg, {0, 0, 0}, open_world());
    EXPECT_NEAR(state.arsenal.companions[0].position.x, 1.5f, 1e-5f);
}

TEST(companions, a_critical_chance_above_one_raises_the_multiplier) {
    auto cfg = config();
    cfg.player.crit_chance = 1.3f;
    auto state = forest_state(cfg);
    const std::uint32_t id = add_enemy(state, {1, 0, 0}, 1000.0f).id;
    companions::companion_hit(state, 1, id, 10.0f, 0, 0, cfg, open_world());
    // A chance of 1.3 makes the critical hit certain, and the 0.3 left over is added to the
    // multiplier: 10 * (0.3 + 1.5) = 18 damage.
    EXPECT_NEAR(1000.0f - combat::find_enemy(state, id)->hp, 10.0f * (0.3f + 1.5f), 1e-3f);
}

TEST(companions, an_imp_shoots_the_focus_from_its_place_and_loses_shots_to_a_full_sky) {
    const auto cfg = config();
    for (const bool full : {false, true}) {
        auto state = forest_state(cfg);
        state.progress.class_of = 4;
        set_effects(state, {grant("imp", "a:0")});
        add_enemy(state, {3, 0, 0}, 1000.0f);  // nearer, but not the focus
        const std::uint32_t focus = add_enemy(state, {0, 0, 12}, 1000.0f).id;
        class_combat::extras(state).companion_focus = focus;
        auto& missiles = class_combat::extras(state).missiles;
        // 160 missiles is the limit. The shot is then dropped, yet the cooldown restarts, so the
        // imp does not try again on the next step.
        if (full) missiles.resize(160);
        companions::update_companions(state, 1.0f / 120.0f, cfg, {0, 0, 0}, open_world());
        ASSERT_EQ(state.arsenal.companions.size(), 1u);
        const auto& imp = state.arsenal.companions[0];
        EXPECT_NEAR(imp.cooldown, companions::pet(3).attack_interval, 1e-5f) << "the cooldown restarts either way";
        if (full) {
            EXPECT_EQ(missiles.size(), 160u);
            continue;
        }
        ASSERT_EQ(missiles.size(), 1u);
        const auto& shot = missiles[0];
        EXPECT_EQ(shot.companion, std::optional<std::uint64_t>{3});
        EXPECT_EQ(shot.slot, 19u);
        // The nearer enemy lies along x and the focus along z, so the sign of z tells which one
        // was chosen.
        EXPECT_GT(shot.velocity.z, 0.0f) << "toward the focus";
        EXPECT_NEAR(std::hypot(shot.velocity.x, shot.velocity.y, shot.velocity.z), 12.0f, 1e-3f);
        // Reach divided by speed plus a quarter second of slack: 15 / 12 + 0.25 = 1.5 s.
        EXPECT_NEAR(shot.life, 15.0f / 12.0f + 0.25f, 1e-4f);
    }
}

TEST(companions, a_broken_pet_table_stops_with_its_name) {
    // The parser ends the process with status 3 instead of returning an error, so the call runs in
    // a death test. The pattern accepts earlier output before the message and whatever line and
    // column numbers are reported.
    EXPECT_EXIT(companions::parse_pets(R"({"digest": "x"})"), testing::ExitedWithCode(3),
                "(^|\n)Original pet records: missing field `companions` at line [0-9]+ column [0-9]+\n");
}

}  // namespace
