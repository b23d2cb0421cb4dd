/*
 * Checks what one hit does to a mob in a forest run: lost health, damage totals per source,
 * popups, knockback and voices, then the amulet effects that follow a hit. Tests that need a run
 * build a fresh config and state from the shared fixture, call the damage or hit-effect function
 * directly and read the changes back from the state. Weapon slots and damage sources are two
 * numberings, so a 12 can be a slot in one place and a source in another. The reset and shield
 * tests take their row and expected values from the catalogue, so they do not depend on row order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include "catalogues/items/amulets.hpp"
#include "combat/class_combat.hpp"

#include "combat/amulet_combat.hpp"
#include "combat_fixture.hpp"

namespace {

using namespace combat_fixture;

TEST(amulet_combat, overkill_counts_only_the_health_left_and_hands_the_mob_over) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    const std::uint32_t id = add_enemy(state, {3, 0, 0}, 30.0f).id;
    // The hit of 100 meets 30 health, so the total, the popup and the mob's loss must all use 30.
    // The last argument is the damage source, the index into damage_by_source.
    amulet_combat::damage_mob(state, id, 100.0f, 0, 0, cfg, 0, 14);
    EXPECT_EQ(state.damage_by_source[14], 30.0);
    ASSERT_EQ(state.hit_popups.size(), 1u);
    EXPECT_EQ(state.hit_popups[0].amount, 30.0f);
    EXPECT_TRUE(state.enemies.empty());  // the kill handling removed it
    // A killing hit must not also queue the hurt voice.
    for (const auto& v : state.voices) EXPECT_NE(v.kind, combat::VOICE_HURT);
}

TEST(amulet_combat, marked_target_takes_the_bonus_before_the_cap) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    const std::uint32_t id = add_enemy(state, {3, 0, 0}, 100.0f).id;
    // The mark names its target by id and carries the bonus as a fraction: 20 * (1 + 0.5) = 30,
    // which leaves 70 of 100 health.
    state.arsenal.mark = {true, id, 0.5f};
    amulet_combat::damage_mob(state, id, 20.0f, 0, 0, cfg, 0, 12);
    EXPECT_EQ(state.enemies[0].hp, 70.0f);
    EXPECT_EQ(state.damage_by_source[12], 30.0);
}

TEST(amulet_combat, returning_guardians_and_bad_amounts_change_nothing) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    auto& e = add_enemy(state, {3, 0, 0});
    const std::uint32_t id = e.id;
    e.returning = true;
    amulet_combat::damage_mob(state, id, 10.0f, 0, 0, cfg, 0, 14);
    // Clearing the flag leaves the amount as the one reason the hits below can be refused.
    state.enemies[0].returning = false;
    // Zero, negative, NaN and infinite amounts must be dropped before anything is written, since a
    // NaN would otherwise stick in the health and the running totals.
    for (float bad : {0.0f, -4.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        amulet_combat::damage_mob(state, id, bad, 0, 0, cfg, 0, 14);
    EXPECT_EQ(state.enemies[0].hp, 100.0f);
    EXPECT_EQ(state.enemies[0].hit_flash, 0.0f);
    EXPECT_TRUE(state.hit_popups.empty());
    EXPECT_EQ(state.damage_by_source[14], 0.0);
}

TEST(amulet_combat, full_popup_queue_still_damages_and_knocks_back) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    const std::uint32_t id = add_enemy(state, {3, 0, 4}).id;
    // Fills the queue to 512 entries. The hit below must add no popup, yet still do the rest of
    // its work.
    state.hit_popups.resize(512);
    amulet_combat::damage_mob(state, id, 10.0f, 3, 0, cfg, 0, 14);  // slot 12, a direct weapon
    EXPECT_EQ(state.hit_popups.size(), 512u);
    EXPECT_EQ(state.enemies[0].hp, 90.0f);
    EXPECT_EQ(state.enemies[0].hit_recoil, 0.5f);
    // The hit comes from (3, 0) and the mob stands at (3, 4), so the push points straight along +z
    // with length 1.
    EXPECT_EQ(state.enemies[0].hit_dir, glm::vec3(0, 0, 1));
    EXPECT_EQ(state.enemies[0].last_source, std::optional<std::uint64_t>(12));
}

TEST(amulet_combat, knockback_follows_the_source_kind) {
    const auto cfg = config();
    struct Case {
        std::size_t source;
        bool knocked;
        glm::vec3 from;
        glm::vec3 dir;
    };
    // Each row gives the source, whether it pushes, where the hit comes from and the expected
    // direction. A hit from the mob's own spot has no direction to normalise, so it falls back to
    // -z.
    const Case cases[] = {
        {12, false, {0, 0, 0}, {0, 0, 0}},  // talents and amulets
        {13, false, {0, 0, 0}, {0, 0, 0}},  // thorns
        {18, false, {0, 0, 0}, {0, 0, 0}},  // slot 16, damage over time
        {14, true, {3, 0, 0}, {0, 0, -1}},  // from the mob's own spot
        {0, true, {0, 0, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        auto state = forest_state(cfg);
        const std::uint32_t id = add_enemy(state, {3, 0, 0}).id;
        amulet_combat::damage_mob(state, id, 5.0f, c.from.x, c.from.z, cfg, 0, c.source);
        EXPECT_EQ(state.enemies[0].hit_recoil > 0.0f, c.knocked) << c.source;
        if (c.knocked) {
            EXPECT_EQ(state.enemies[0].hit_dir, c.dir) << c.source;
        }
        // Source 12 belongs to no weapon slot, so the mob must not remember one as its last
        // source.
        if (c.source == 12) {
            EXPECT_FALSE(state.enemies[0].last_source.has_value());
        }
    }
}

TEST(amulet_combat, hurt_voice_follows_the_family) {
    const auto cfg = config();
    // Family 7 has no cue of its own here and falls back to the zombie's.
    const std::pair<std::uint64_t, std::string_view> cases[] = {
        {0, "zombie_hurt"}, {1, "skeleton_hurt"}, {2, "spider_hurt"}, {3, "wolf_hurt"}, {7, "zombie_hurt"}};
    for (const auto& [family, cue] : cases) {
        auto state = forest_state(cfg);
        auto& e = add_enemy(state, {3, 0, 0});
        e.family = family;
        // One point of damage leaves the mob alive, which the hurt voice requires.
        amulet_combat::damage_mob(state, e.id, 1.0f, 0, 0, cfg, 0, 12);
        ASSERT_EQ(state.voices.size(), 1u);
        EXPECT_EQ(state.voices[0].cue, cue);
    }
}

// Sources 12 and 13 are taken by talents or amulets and by thorns. Slots 0 to 11 keep their number
// and later slots move up by two, so 12 becomes 14 and 119 becomes 121.
TEST(amulet_combat, weapon_slots_map_to_their_sources) {
    EXPECT_EQ(amulet_combat::damage_source(0), 0u);
    EXPECT_EQ(amulet_combat::damage_source(11), 11u);
    EXPECT_EQ(amulet_combat::damage_source(12), 14u);
    EXPECT_EQ(amulet_combat::damage_source(119), 121u);
}

// The first amulet row holding an effect of type T, with that effect.
template <class T>
std::optional<std::pair<std::uint64_t, T>> amulet_with() {
    // Rows are searched in catalogue order and the effect is returned as a copy. An empty result
    // means no row has the effect, so callers must test it before unpacking.
    const auto& rows = amulets::DEFINITIONS.get();
    for (std::uint64_t i = 0; i < rows.size(); ++i)
        for (const auto& effect : rows[i].effects)
            if (const auto* found = std::get_if<T>(&effect)) return std::pair{i, *found};
    return std::nullopt;
}

TEST(amulet_combat, amulet_scale_grows_with_picks_by_the_growth_tier) {
    const auto cfg = config();
    const auto& rows = amulets::DEFINITIONS.get();
    std::optional<std::uint64_t> tier0;
    for (std::uint64_t i = 0; i < rows.size() && !tier0; ++i)
        if (rows[i].growth_tier == 0) tier0 = i;
    ASSERT_TRUE(tier0);
    auto state = forest_state(cfg);
    EXPECT_EQ(class_combat::amulet_scale(state), 0.0f) << "no amulet";
    // Zero picks and one pick both give the base scale of 1; growth starts with the second pick,
    // which gives 1.6 in tier 0.
    for (const auto& [picks, scale] : {std::pair{0u, 1.0f}, {1u, 1.0f}, {2u, 1.6f}}) {
        state.progress.equipment.amulet = amulets::Owned{*tier0, picks};
        EXPECT_NEAR(class_combat::amulet_scale(state), scale, 1e-6f) << picks;
    }
}

// The hits and the card texts must scale by one formula, to the last bit.
TEST(amulet_combat, amulet_scale_is_the_catalogue_multiplier_bit_for_bit) {
    const auto cfg = config();
    const auto& rows = amulets::DEFINITIONS.get();
    auto state = forest_state(cfg);
    // One bit per growth tier already tested, so only the first row of each tier runs through the
    // picks.
    std::uint32_t tiers_seen = 0;
    for (std::uint64_t i = 0; i < rows.size(); ++i) {
        if (tiers_seen & (1u << rows[i].growth_tier)) continue;
        tiers_seen |= 1u << rows[i].growth_tier;
        for (std::uint32_t picks = 0; picks <= 60; ++picks) {
            state.progress.equipment.amulet = amulets::Owned{i, picks};
            // The comparison is exact on purpose: a second formula that differed only by rounding
            // would pass a tolerance and fail here.
            EXPECT_EQ(class_combat::amulet_scale(state), amulets::growth_multiplier(i, picks))
                << "tier " << rows[i].growth_tier << " picks " << picks;
        }
    }
    // 0x1F has bits 0 to 4 set, so a row must have been found for each of tiers 0 to 4 and for no
    // other.
    EXPECT_EQ(tiers_seen, 0x1Fu) << "every growth tier has a row";
}

TEST(amulet_combat, a_reset_amulet_acts_on_killing_hits_once_per_interval) {
    const auto cfg = config();
    const auto found = amulet_with<amulets::Reset>();
    ASSERT_TRUE(found);
    const auto [row, reset] = *found;
    auto state = forest_state(cfg);
    state.progress.equipment.amulet = amulets::Owned{row, 1};
    const std::uint32_t id = add_enemy(state, {3, 0, 0}, 1000.0f).id;
    // Puts the slot on a cooldown of 5, applies one hit and returns what is left: 0 means the
    // amulet reset it, 5 that it did nothing.
    const auto hit = [&](bool killed) {
        state.cooldowns[reset.slot] = 5.0f;
        amulet_combat::apply_hit_effects(state, {reset.slot, 1000.0f, id, {3, 0, 0}, 1.0f, false, killed}, cfg,
                                         open_world());
        return state.cooldowns[reset.slot];
    };
    EXPECT_EQ(hit(false), 5.0f);
    EXPECT_EQ(hit(true), 0.0f);
    EXPECT_EQ(state.slot_timers[reset.slot], reset.interval);
    EXPECT_EQ(hit(true), 5.0f) << "within the interval";
    // Nothing in this test runs the timer down, so it is cleared by hand to stand for the interval
    // having passed.
    state.slot_timers[reset.slot] = 0.0f;
    EXPECT_EQ(hit(true), 0.0f);
}

TEST(amulet_combat, shield_on_hit_raises_up_to_its_cap_and_never_lowers_a_larger_shield) {
    const auto cfg = config();
    const auto found = amulet_with<amulets::ShieldOnHit>();
    ASSERT_TRUE(found);
    const auto [row, effect] = *found;
    auto state = forest_state(cfg);
    state.progress.equipment.amulet = amulets::Owned{row, 1};
    const float h = class_combat::max_health(state, cfg);
    const std::uint32_t id = add_enemy(state, {3, 0, 0}, 1000.0f).id;
    // Starting from 0 the shield gains its fraction of maximum health, up to the cap. Starting
    // from ten times maximum health, the outer max expects the larger shield to stay.
    for (const float before : {0.0f, 10.0f * h}) {
        state.arsenal.shield = before;
        amulet_combat::apply_hit_effects(state, {effect.slot, 1000.0f, id, {3, 0, 0}, 1.0f, false, false}, cfg,
                                         open_world());
        EXPECT_NEAR(state.arsenal.shield, std::max(before, std::min(before + effect.fraction * h, effect.cap * h)),
                    1e-3f)
            << before;
        // The shield loses its time limit in both cases.
        EXPECT_TRUE(std::isinf(state.arsenal.shield_timer));
    }
}

combat::Enemy enemy_at(std::uint32_t id, glm::vec3 position, float hp = 10.0f) {
    combat::Enemy e;
    e.id = id;
    e.position = position;
    e.hp = hp;
    return e;
}

TEST(amulet_combat_queries, mobs_in_radius) {
    // Mob 1 is exactly 5 away (3, 4, 5) and counts, so the edge is inclusive. Mob 2 is just beyond
    // it, mob 3 has no health and mob 4 is returning.
    std::vector<combat::Enemy> enemies{enemy_at(1, {3, 0, 4}), enemy_at(2, {3, 0, 4.01f}), enemy_at(3, {0, 0, 1}, 0.0f),
                                       enemy_at(4, {0, 1, 0})};
    enemies[3].returning = true;
    EXPECT_EQ(amulet_combat::mobs_in_radius(enemies, {0, 0, 0}, 5.0f), (std::vector<std::uint32_t>{1}));
}

}  // namespace
