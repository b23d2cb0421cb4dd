/*
 * Tests the special abilities of bosses and guardians: the tables they are loaded from, the
 * casting itself and the labels and ground markers drawn from it. A typical test builds a forest
 * state, spawns one caster, makes its countdowns infinite and sets the wanted one to zero, so that
 * the next bosses::update_bosses call casts exactly that ability. Later effects such as a charge
 * or a delayed impact stay in the run state and move on with further update calls, which the tests
 * make in bounded loops. The label and marker functions read that same state, so some tests write
 * the state directly and skip the update.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "combat/arsenal_combat.hpp"
#include "combat/bosses.hpp"
#include "combat/class_combat.hpp"
#include "combat/guardians.hpp"
#include "combat_fixture.hpp"
#include "support/embedded_documents.hpp"

namespace {

using namespace combat_fixture;
// One simulation step at 30 per second; durations below turn into step counts through it, for
// example 1.5 s is 45 steps.
constexpr float STEP = 1.0f / 30.0f;

// Returns the enemy just appended to state.enemies. An update can append more enemies, so tests
// take values they need later, such as damage or id, beforehand and look the boss up again as
// state.enemies[0] afterwards.
combat::Enemy& add_boss(combat::RunState& state, std::uint64_t row, glm::vec3 at) {
    forest_run::spawn_boss(state, row, at);
    return state.enemies.back();
}

// Infinity minus any step is still infinity, so an ability left like this cannot come due however
// long a test runs. The enemy must carry boss data, since e.boss is dereferenced without a check.
void never_due(combat::Enemy& e) { e.boss->countdowns.fill(std::numeric_limits<double>::infinity()); }

// Ability rows 0 to 4 belong to the five bosses. Rows 5 and 7 return the same data pointer,
// because guardians share one ability table instead of having one each.
TEST(bosses, tables_hold_the_bosses_and_guardian_abilities) {
    const auto& data = bosses::boss_records();
    ASSERT_EQ(data.bosses.size(), 5u);
    EXPECT_EQ(data.bosses[4].name, "The Forest Warden");
    EXPECT_EQ(bosses::ability_rows(4).size(), 4u);
    EXPECT_EQ(bosses::ability_rows(4)[2].label, "Emberfall");
    EXPECT_EQ(bosses::ability_rows(5).data(), bosses::ability_rows(7).data());
    ASSERT_EQ(bosses::ability_rows(5).size(), 3u);
    EXPECT_EQ(bosses::ability_rows(5)[1].label, "Shockwave");
    const auto& g = guardians::guardian_reference();
    EXPECT_EQ(g.sites[3].name, "Pack Alpha");
    EXPECT_EQ(g.sites[3].species, 10u);
    EXPECT_EQ(g.initial_timers, (std::array<double, 3>{4.5, 3.5, 8.0}));
}

// EXPECT_EXIT runs the statement in a child process, so the parser may end the program there
// without ending the test run. It checks both exit code 3 and that the error output matches the
// given text.
TEST(bosses, broken_documents_stop_on_first_use) {
    EXPECT_EXIT(bosses::parse_boss_records(R"({"bosses": []})"), testing::ExitedWithCode(3), "found 0");
    EXPECT_EXIT(bosses::parse_boss_records(R"({"bosses": 3})"), testing::ExitedWithCode(3), "Boss records");
    EXPECT_EXIT(guardians::parse_guardian_reference(R"({"count": 3})"), testing::ExitedWithCode(3),
                "Guardian reference");
}

// A matcher turns a JSON key into the index of its declared field and gives an empty optional for
// a key it does not know.
TEST(bosses, key_matchers_know_the_declared_fields) {
    EXPECT_EQ(bosses::match_ability_field("kind"), std::optional<std::size_t>(0));
    EXPECT_EQ(bosses::match_ability_field("label"), std::optional<std::size_t>(8));
    EXPECT_FALSE(bosses::match_ability_field("reference_sha256"));
    EXPECT_EQ(guardians::match_data_field("sites"), std::optional<std::size_t>(7));
    EXPECT_FALSE(guardians::match_data_field("constants"));
}

// The first ability lists its fields in reverse and carries an unknown array, and the document
// ends with an unknown object. Reading label "A" and kind 4 from that ability shows that fields
// are matched by key and unknown values are skipped whole, nested ones included.
TEST(bosses, extra_keys_and_reordered_fields_change_nothing) {
    const auto data = bosses::parse_boss_records(R"({"bosses": [
      {"abilities": [{"label": "A", "cooldown": 7, "damage": 2, "windup": 0, "radius": 4.5, "count": 0,
                      "impact_spell": 0, "spell": 1, "kind": 4, "extra": [1, 2]},
                     {"kind": 2, "spell": 0, "impact_spell": 0, "count": 5, "radius": 5, "windup": 0, "damage": 0,
                      "cooldown": 14, "label": "B"}], "name": "n", "reference": "r"},
      {"reference": "r", "name": "n", "abilities": [
        {"kind": 3, "spell": 1, "impact_spell": 0, "count": 0, "radius": 8, "windup": 0, "damage": 1.2, "cooldown": 7, "label": "C"},
        {"kind": 2, "spell": 0, "impact_spell": 0, "count": 7, "radius": 5, "windup": 0, "damage": 0, "cooldown": 14, "label": "D"}]},
      {"reference": "r", "name": "n", "abilities": [
        {"kind": 3, "spell": 1, "impact_spell": 0, "count": 0, "radius": 9, "windup": 0, "damage": 1.8, "cooldown": 7, "label": "E"},
        {"kind": 4, "spell": 1, "impact_spell": 0, "count": 0, "radius": 4.5, "windup": 0, "damage": 2, "cooldown": 9, "label": "F"},
        {"kind": 2, "spell": 0, "impact_spell": 0, "count": 8, "radius": 5, "windup": 0, "damage": 0, "cooldown": 14, "label": "G"}]},
      {"reference": "r", "name": "n", "abilities": [
        {"kind": 4, "spell": 1, "impact_spell": 0, "count": 0, "radius": 4.5, "windup": 0, "damage": 2, "cooldown": 8, "label": "H"},
        {"kind": 3, "spell": 1, "impact_spell": 0, "count": 0, "radius": 9, "windup": 0, "damage": 1.8, "cooldown": 6, "label": "I"},
        {"kind": 2, "spell": 0, "impact_spell": 0, "count": 10, "radius": 5, "windup": 0, "damage": 0, "cooldown": 13, "label": "J"}]},
      {"reference": "r", "name": "n", "abilities": [
        {"kind": 4, "spell": 1, "impact_spell": 0, "count": 0, "radius": 4.5, "windup": 0, "damage": 2, "cooldown": 6, "label": "K"},
        {"kind": 3, "spell": 1, "impact_spell": 0, "count": 0, "radius": 8, "windup": 0, "damage": 2, "cooldown": 7, "label": "L"},
        {"kind": 0, "spell": 1, "impact_spell": 2, "count": 0, "radius": 9, "windup": 1.5, "damage": 2.6, "cooldown": 5, "label": "M"},
        {"kind": 2, "spell": 0, "impact_spell": 0, "count": 12, "radius": 5, "windup": 0, "damage": 0, "cooldown": 11, "label": "N"}]}
    ], "constants": {"enrage_threshold": 0.9}})");
    EXPECT_EQ(data.bosses[0].abilities[0].label, "A");
    EXPECT_EQ(data.bosses[0].abilities[0].kind, 4);
}

TEST(bosses, reinforcements_spawn_around_the_caster_every_third_of_row_one) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    // This reference is only used before the update; the twelve wolves appended by the call may
    // move the enemies in memory.
    auto& boss = add_boss(state, 4, {0, 0, 0});
    never_due(boss);
    boss.boss->countdowns[3] = 0.0;  // call reinforcements, count 12
    const auto world = open_world();
    bosses::update_bosses(state, cfg, {30, 0, 30}, world, STEP);
    // The caster plus 12 reinforcements make 13.
    ASSERT_EQ(state.enemies.size(), 13u);
    // Indexes 2, 5, 8 and 11 are of row 1 and the other eight of row 0. The caster keeps index 0,
    // so the newcomers start at 1.
    for (std::size_t j = 0; j < 12; ++j) EXPECT_EQ(state.enemies[1 + j].row, j % 3 == 2 ? 1u : 0u) << j;
    const auto& x = class_combat::extras(state);
    ASSERT_EQ(x.blast_rings.size(), 1u);
    EXPECT_EQ(x.blast_rings[0].style, 2);
    ASSERT_FALSE(state.sounds.empty());
    EXPECT_EQ(state.sounds.back().cue, "wolf_ambient");
}

TEST(bosses, reinforcements_stop_at_the_enemy_cap_but_ring_and_cue_remain) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.options.density = 200;
    auto& boss = add_boss(state, 4, {0, 0, 0});
    never_due(boss);
    boss.boss->countdowns[3] = 0.0;
    // The boss and these 163 fillers make 164 enemies, so the call of 12 finds no room and adds
    // none. The fillers stand in a line far from the boss.
    for (int i = 0; i < 163; ++i) add_enemy(state, {40.0f, 0, -40.0f + 0.1f * i});
    bosses::update_bosses(state, cfg, {30, 0, 30}, open_world(), STEP);
    EXPECT_EQ(state.enemies.size(), 164u);
    // The ring does not depend on whether a reinforcement could be placed.
    EXPECT_EQ(class_combat::extras(state).blast_rings.size(), 1u);
}

TEST(bosses, enrage_stays_with_bosses_but_not_guardians) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    auto& boss = add_boss(state, 0, {0, 0, 0});
    never_due(boss);
    // A fifth of full health is low enough to enrage the boss on the next update.
    boss.hp = 0.2f * boss.max_hp;
    bosses::update_bosses(state, cfg, {30, 0, 30}, open_world(), STEP);
    EXPECT_TRUE(state.enemies[0].boss->enraged);
    // Full health again must not clear the flag: for a boss enrage is one-way. The guardian side
    // is checked at the end of enraged_bosses_hit_harder_but_enraged_guardians_do_not.
    state.enemies[0].hp = state.enemies[0].max_hp;
    bosses::update_bosses(state, cfg, {30, 0, 30}, open_world(), STEP);
    EXPECT_TRUE(state.enemies[0].boss->enraged);
}

// The player is only 0.3 away, so the travel time falls below the floor and the charge takes the
// minimum of 1.1 s instead.
TEST(bosses, charge_toward_a_close_player_lasts_the_minimum_and_lands) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    auto& boss = add_boss(state, 0, {0, 0, 0});
    never_due(boss);
    boss.boss->countdowns[0] = 0.0;
    const float damage = boss.damage;
    state.enemy_attacks = true;
    bosses::update_bosses(state, cfg, {0.3f, 0, 0}, open_world(), STEP);
    ASSERT_TRUE(bosses::charging(*state.enemies[0].boss));
    EXPECT_FLOAT_EQ(state.enemies[0].boss->charge_time, 1.1f);
    EXPECT_EQ(bosses::bar_label(state, state.enemies[0].id), "Charge impact: 1.1s");
    const float hp = state.hp;
    // 1.1 s is 33 steps, so 40 leaves a little slack and still ends the loop if the charge never
    // lands.
    for (int i = 0; i < 40 && bosses::charging(*state.enemies[0].boss); ++i)
        bosses::update_bosses(state, cfg, {0.3f, 0, 0}, open_world(), STEP);
    EXPECT_FALSE(bosses::charging(*state.enemies[0].boss));
    // Landing has to remove the entry kept under the enemy id as well, or the charge would still
    // count as running.
    EXPECT_FALSE(state.extras.charges.contains(state.enemies[0].id));
    EXPECT_LT(state.hp, hp);
    // Exactly one impact at twice the boss's damage; a second hit during the run or on landing
    // would break the equality.
    EXPECT_FLOAT_EQ(hp - state.hp, 2.0f * damage);
}

TEST(bosses, charge_toward_a_player_behind_a_wall_stops_short) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    auto& boss = add_boss(state, 0, {0, 0, 0});
    never_due(boss);
    boss.boss->countdowns[0] = 0.0;
    // The player stands at x = 10 beyond the wall, so the target has to come from the sweep
    // against the world and not from the player's position.
    const auto world = walled_world();
    bosses::update_bosses(state, cfg, {10, 0, 0}, world, STEP);
    const auto& b = *state.enemies[0].boss;
    ASSERT_TRUE(bosses::charging(b));
    // The swept box (half-width 0.35) meets the wall at x = 4.15; the charge ends 0.5 short.
    EXPECT_NEAR(b.charge_target.x, 3.65f, 1e-4f);
}

TEST(bosses, a_rooted_charge_waits_and_goes_on_when_the_root_wears_off) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    auto& boss = add_boss(state, 0, {0, 0, 0});
    never_due(boss);
    boss.boss->countdowns[0] = 0.0;
    const glm::vec3 player{8, 0, 0};
    bosses::update_bosses(state, cfg, player, open_world(), STEP);
    ASSERT_TRUE(bosses::charging(*state.enemies[0].boss));
    const std::uint32_t id = state.enemies[0].id;
    // Statuses are keyed by enemy id, and indexing creates the entry if there is none.
    state.arsenal.statuses[id].root = 0.5f;
    const glm::vec3 held = state.enemies[0].position;
    // Only update_bosses runs here, so nothing counts the root down and it holds for all ten
    // steps. The boss must stay put without losing its charge.
    for (int i = 0; i < 10; ++i) bosses::update_bosses(state, cfg, player, open_world(), STEP);
    EXPECT_EQ(state.enemies[0].position, held);
    ASSERT_TRUE(bosses::charging(*state.enemies[0].boss));
    for (int i = 0; i < 120 && bosses::charging(*state.enemies[0].boss); ++i) {
        // Effects are updated before bosses, so a root that ends in this step frees the charge in
        // the same step. The 0.5 s root takes about 15 steps; 120 steps leave room for the rest of
        // the charge.
        arsenal_combat::update_effects(state, STEP, cfg, player, open_world());
        bosses::update_bosses(state, cfg, player, open_world(), STEP);
    }
    EXPECT_FALSE(bosses::charging(*state.enemies[0].boss));
    // An expired root leaves no empty status entry behind.
    EXPECT_FALSE(state.arsenal.statuses.contains(id));
    EXPECT_NE(state.enemies[0].position, held);
}

TEST(bosses, emberfall_lands_where_the_player_stood_unless_the_caster_dies) {
    const auto cfg = config();
    // The same cast runs twice, once with the caster alive and once with it killed during the
    // wind-up.
    for (bool kill : {false, true}) {
        auto state = forest_state(cfg);
        state.enemy_attacks = true;
        auto& boss = add_boss(state, 4, {0, 0, 0});
        never_due(boss);
        boss.boss->countdowns[2] = 0.0;
        bosses::update_bosses(state, cfg, {3, 0, 0}, open_world(), STEP);
        const auto& x = class_combat::extras(state);
        ASSERT_EQ(x.pending_impacts.size(), 1u);
        EXPECT_TRUE(x.pending_impacts[0].wind_up);
        EXPECT_TRUE(bosses::bar_label(state, state.enemies[0].id).starts_with("Emberfall: 1.5s"));
        if (kill) state.enemies[0].hp = 0.0f;
        int steps = 0;
        // The impact leaves the pending list either by landing or by being dropped with its dead
        // caster, so the loop ends in both cases; 100 steps is only a guard.
        while (!class_combat::extras(state).pending_impacts.empty() && steps < 100) {
            bosses::update_bosses(state, cfg, {3, 0, 0}, open_world(), STEP);
            ++steps;
        }
        // 230 is the player's starting health here: it must fall if the caster lives and stay
        // untouched if it dies.
        EXPECT_EQ(state.hp < 230.0f, !kill);
        if (!kill) {
            // The wind-up of 1.5 s is 45 steps, so an earlier landing would mean the casting step
            // had already used up some of it.
            EXPECT_GE(steps, 45);
        }
    }
}

TEST(bosses, impact_behind_a_wall_deals_nothing_but_rings) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    // Attacks are switched on so that the missing damage can only be due to the wall.
    state.enemy_attacks = true;
    auto& boss = add_boss(state, 1, {3, 0, 0});
    never_due(boss);
    boss.boss->countdowns[0] = 0.0;  // venom burst, radius 4 units
    // The player is 3.5 away, inside the radius of 4, with the wall between them.
    bosses::update_bosses(state, cfg, {6.5f, 0, 0}, walled_world(), STEP);
    EXPECT_EQ(state.hp, 230.0f);
    ASSERT_EQ(class_combat::extras(state).blast_rings.size(), 1u);
    EXPECT_EQ(class_combat::extras(state).blast_rings[0].style, 3);
    EXPECT_EQ(state.sounds.back().cue, "mace_smash");
}

TEST(bosses, blast_rings_keep_at_most_128) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    auto& boss = add_boss(state, 1, {0, 0, 0});
    never_due(boss);
    auto& x = class_combat::extras(state);
    // Fills the list to its limit with ids 1000 to 1127, so the ring that drops out can be told by
    // its id.
    for (std::uint32_t i = 0; i < 128; ++i) x.blast_rings.push_back({0, 1000 + i, {}, 1.0f, 0.5f, 0.55f, 3});
    state.enemies[0].boss->countdowns[0] = 0.0;
    // With a step of zero the existing rings do not age, so none expires by itself, while a
    // countdown of zero is still due. The new ring therefore pushes out exactly the oldest, id
    // 1000.
    bosses::update_bosses(state, cfg, {30, 0, 30}, open_world(), 0.0f);
    ASSERT_EQ(x.blast_rings.size(), 128u);
    EXPECT_EQ(x.blast_rings.front().id, 1001u);
}

TEST(bosses, labels_and_telegraphs_follow_the_state) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    auto& boss = add_boss(state, 2, {0, 0, 0});
    never_due(boss);
    const std::uint32_t id = boss.id;
    // Infinite countdowns are not imminent, so the label is empty and there are no markers.
    EXPECT_EQ(bosses::bar_label(state, id), "");
    EXPECT_TRUE(bosses::telegraph_markers(state).empty());
    state.enemies[0].boss->enraged = true;
    EXPECT_EQ(bosses::bar_label(state, id), "Enraged");
    state.enemies[0].boss->countdowns[0] = 0.6;
    EXPECT_EQ(bosses::bar_label(state, id), "Enraged | Bone smash: 0.6s");
    const auto markers = bosses::telegraph_markers(state);
    // One circle of 40 markers at the radius of the burst; the first lies on the x axis, hence x =
    // 4.5.
    ASSERT_EQ(markers.size(), 40u);
    EXPECT_EQ(markers[0].kind, 4);
    EXPECT_NEAR(markers[0].position.x, 4.5f, 1e-5f);
    // An overdue ability beats the one due in 0.6 s, and its negative time is reported as 0 so
    // that no label shows a time below zero.
    state.enemies[0].boss->countdowns[1] = -0.2;
    const auto next = bosses::imminent_ability(*state.enemies[0].boss, 2);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->ability, 1u);
    EXPECT_EQ(next->seconds, 0.0);
}

TEST(bosses, blast_ring_marker_grows_and_thins) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    // With both times at 0.55 the first marker sits at 0.75, which is 0.3 of the ring's radius of
    // 2.5.
    class_combat::extras(state).blast_rings.push_back({0, 7, {0, 0, 0}, 2.5f, 0.55f, 0.55f, 2});
    const auto markers = bosses::telegraph_markers(state);
    ASSERT_EQ(markers.size(), 40u);
    EXPECT_NEAR(markers[0].position.x, 0.75f, 1e-5f);
    EXPECT_NEAR(markers[0].size, 0.43f, 1e-5f);
    EXPECT_EQ(markers[0].tint, 4);
}

TEST(bosses, enraged_bosses_hit_harder_but_enraged_guardians_do_not) {
    const auto cfg = config();
    struct Case {
        bool guardian;
        std::size_t ability;  // the area burst of the caster row
        float factor;         // burst damage of the row
        float enrage;
    };
    // Both casters have a burst with a 7 s cooldown. Enraged, the boss deals damage * 1.2 * 1.4,
    // while the guardian stays at damage * 1.4 * 1.0.
    for (const Case& c : {Case{false, 0, 1.2f, 1.4f}, Case{true, 1, 1.4f, 1.0f}}) {
        auto state = forest_state(cfg);
        state.enemy_attacks = true;
        combat::Enemy* e = nullptr;
        if (c.guardian) {
            forest_run::spawn_guardian(state, 0);
            e = &state.enemies.back();
            e->engaged = true;
        } else {
            e = &add_boss(state, 1, {0, 0, 0});  // the spider queen
        }
        const glm::vec3 at = e->position;
        never_due(*e);
        e->boss->countdowns[c.ability] = 0.0;
        // Health is lowered before the first update, and that same update must already cast with
        // the enraged reload and damage, so enrage is decided before abilities are cast.
        e->hp = 0.2f * e->max_hp;
        const float damage = e->damage;
        bosses::update_bosses(state, cfg, at + glm::vec3(1, 0, 0), open_world(), STEP);
        const auto& b = *state.enemies[0].boss;
        EXPECT_TRUE(b.enraged) << c.guardian;
        // 7.0 * 0.7 = 4.9 s. The shorter reload applies to both kinds of caster, unlike the damage
        // bonus.
        EXPECT_NEAR(b.countdowns[c.ability], 7.0 * 0.7, 1e-6) << "an enraged caster reloads faster";
        EXPECT_NEAR(230.0f - state.hp, damage * c.factor * c.enrage, 1e-3f) << c.guardian;
        // Healed above the threshold a guardian calms down; a boss stays enraged.
        state.enemies[0].hp = state.enemies[0].max_hp;
        bosses::update_bosses(state, cfg, at + glm::vec3(30, 0, 0), open_world(), STEP);
        EXPECT_EQ(state.enemies[0].boss->enraged, !c.guardian);
    }
}

TEST(bosses, two_abilities_due_together_both_cast_in_order) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    state.enemy_attacks = true;
    auto& boss = add_boss(state, 2, {0, 0, 0});  // bone smash, crushing charge
    never_due(boss);
    boss.boss->countdowns[0] = 0.0;
    boss.boss->countdowns[1] = 0.0;
    const float damage = boss.damage;
    bosses::update_bosses(state, cfg, {3, 0, 0}, open_world(), STEP);
    const auto& b = *state.enemies[0].boss;
    // A running charge does not hold back the burst, nor the burst the charge: both countdowns are
    // reloaded in one step.
    EXPECT_TRUE(bosses::charging(b));
    EXPECT_NEAR(b.countdowns[0], 7.0, 1e-6);
    EXPECT_NEAR(b.countdowns[1], 9.0, 1e-6);
    // The player is 3 away, inside the radius of 4.5. The charge has not landed yet, so the loss
    // is the burst's alone.
    EXPECT_NEAR(230.0f - state.hp, 1.8f * damage, 1e-3f) << "the burst lands in its own step";
    const auto& x = class_combat::extras(state);
    ASSERT_EQ(x.blast_rings.size(), 1u);
    EXPECT_EQ(x.blast_rings[0].style, 3);
    EXPECT_FLOAT_EQ(x.blast_rings[0].radius, 4.5f);
    // The burst was recorded first: its ring took the first object id, the charge cue came after.
    ASSERT_GE(state.sounds.size(), 2u);
    EXPECT_EQ(state.sounds[0].cue, "attack_strong");
    // The burst's sound belongs to its landing, which follows the casting of both abilities, so it
    // comes after the cue of the charge.
    EXPECT_EQ(state.sounds[1].cue, "mace_smash");
}

TEST(bosses, a_charge_due_during_a_charge_waits_and_fires_as_it_lands) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    auto& boss = add_boss(state, 0, {0, 0, 0});
    never_due(boss);
    boss.boss->countdowns[0] = 0.0;
    const glm::vec3 player{6, 0, 0};
    bosses::update_bosses(state, cfg, player, open_world(), STEP);
    ASSERT_TRUE(bosses::charging(*state.enemies[0].boss));
    // Less than one step of about 0.033 s, so the next update brings the charge due while the
    // first is still running.
    state.enemies[0].boss->countdowns[0] = 0.01;
    bosses::update_bosses(state, cfg, player, open_world(), STEP);
    // The countdown stops at zero instead of going negative or reloading, which keeps the second
    // charge due until the caster is free.
    EXPECT_EQ(state.enemies[0].boss->countdowns[0], 0.0);
    const auto held = bosses::imminent_ability(*state.enemies[0].boss, 0);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->seconds, 0.0);
    // The running charge takes precedence over the waiting ability in the label.
    EXPECT_TRUE(bosses::bar_label(state, state.enemies[0].id).starts_with("Charge impact: "));
    int steps = 0;
    // A ring appears only when the first charge lands, so the first one marks that step.
    while (class_combat::extras(state).blast_rings.empty() && steps++ < 100)
        bosses::update_bosses(state, cfg, player, open_world(), STEP);
    // The step that landed the first charge started the next one at once.
    EXPECT_TRUE(bosses::charging(*state.enemies[0].boss));
    // A full 7 s shows that the waiting charge was cast in the landing step itself: landing is
    // handled before casting.
    EXPECT_NEAR(state.enemies[0].boss->countdowns[0], 7.0, 1e-6);
}

TEST(bosses, a_charge_with_nowhere_to_go_strikes_where_it_stands) {
    const auto cfg = config();
    struct Case {
        glm::vec3 boss, player;
        bool walled;
    };
    // Beyond the edge of the glade; and onto a low block that the charge passes over but cannot end in.
    for (const Case& c : {Case{{71, 0, 0}, {75, 0, 0}, false}, Case{{0, 0, 0}, {5, 0, 0}, true}}) {
        auto state = forest_state(cfg);
        physics::BlockWorld world;
        if (c.walled) {
            physics::BlockBox low;
            low.min = {4.0f, 0.0f, -1.0f};
            low.max = {6.0f, 0.5f, 1.0f};
            low.solid = low.obstacle = true;
            world.boxes.push_back(low);
        }
        // The boxes must be in place before the rebuild, which comes before the world is used; in
        // the first case it stays empty.
        world.rebuild();
        auto& boss = add_boss(state, 0, c.boss);
        never_due(boss);
        boss.boss->countdowns[0] = 0.0;
        bosses::update_bosses(state, cfg, c.player, world, STEP);
        const auto& b = *state.enemies[0].boss;
        ASSERT_TRUE(bosses::charging(b));
        // The target falls back to the caster's own position exactly, and a distance of zero again
        // gives the minimum time of 1.1 s.
        EXPECT_EQ(b.charge_target, c.boss);
        EXPECT_FLOAT_EQ(b.charge_time, 1.1f);
    }
}

TEST(bosses, emberfall_dots_sink_onto_the_spot) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    auto& boss = add_boss(state, 4, {0, 0, 0});
    never_due(boss);
    boss.boss->countdowns[2] = 0.0;
    bosses::update_bosses(state, cfg, {3, 0, 2}, open_world(), STEP);
    auto markers = bosses::telegraph_markers(state);
    std::size_t circle = 0, dots = 0;
    for (const auto& m : markers) {
        if (m.kind == 6) {
            ++circle;
            EXPECT_EQ(m.tint, 3);
        }
        if (m.kind != 9) continue;
        ++dots;
        // Right after the cast the full wind-up is left, and the dots hang 5 above their final
        // height of 0.3.
        EXPECT_NEAR(m.position.y, 5.3f, 1e-4f);
        // The eight dots form a small ring of radius 0.45 around the spot where the player stood,
        // x = 3 and z = 2.
        EXPECT_NEAR(std::hypot(m.position.x - 3.0f, m.position.z - 2.0f), 0.45f, 1e-4f);
    }
    EXPECT_EQ(circle, 40u);
    EXPECT_EQ(dots, 8u);
    // Setting the remaining time by hand is enough, since markers are worked out from the state at
    // each call. At zero the dots have sunk from 5.3 to 0.3.
    class_combat::extras(state).pending_impacts[0].time_left = 0.0f;
    std::size_t landed = 0;
    for (const auto& m : bosses::telegraph_markers(state)) {
        if (m.kind == 9) {
            ++landed;
            EXPECT_NEAR(m.position.y, 0.3f, 1e-4f);
        }
    }
    EXPECT_EQ(landed, 8u);
}

TEST(bosses, bar_labels_of_charging_and_returning_casters) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    auto& boss = add_boss(state, 0, {0, 0, 0});
    never_due(boss);
    boss.boss->enraged = true;
    // Low health keeps the enrage flag consistent with the update that follows.
    boss.hp = 0.1f * boss.max_hp;
    boss.boss->countdowns[0] = 0.0;
    bosses::update_bosses(state, cfg, {20, 0, 0}, open_world(), STEP);
    // The label takes its seconds from this entry, so overwriting it gives an exact text to
    // compare.
    class_combat::extras(state).charges[state.enemies[0].id].left = 0.7f;
    EXPECT_EQ(bosses::bar_label(state, state.enemies[0].id), "Enraged | Charge impact: 0.7s");
    forest_run::spawn_guardian(state, 1);
    auto& g = state.enemies.back();
    g.returning = true;
    g.engaged = false;
    // Enraged and with an ability due in 0.1 s, the guardian would have two other things to show;
    // returning must override both.
    g.boss->enraged = true;
    g.boss->countdowns[0] = 0.1;
    EXPECT_EQ(bosses::bar_label(state, g.id), "Returning to lair");
    // An id that matches no enemy gives an empty label instead of failing.
    EXPECT_EQ(bosses::bar_label(state, 999999u), "");
}

}  // namespace
