#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "combat/amulet_combat.hpp"
#include "combat_fixture.hpp"

namespace {

using namespace combat_fixture;

TEST(amulet_combat, overkill_counts_only_the_health_left_and_hands_the_mob_over) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    const std::uint32_t id = add_enemy(state, {3, 0, 0}, 30.0f).id;
    amulet_combat::damage_mob(state, id, 100.0f, 0, 0, cfg, 0, 14);
    EXPECT_EQ(state.damage_by_source[14], 30.0);
    ASSERT_EQ(state.hit_popups.size(), 1u);
    EXPECT_EQ(state.hit_popups[0].amount, 30.0f);
    EXPECT_TRUE(state.enemies.empty());  // the kill handling removed it
    for (const auto& v : state.voices) EXPECT_NE(v.kind, combat::VOICE_HURT);
}

TEST(amulet_combat, marked_target_takes_the_bonus_before_the_cap) {
    const auto cfg = config();
    auto state = forest_state(cfg);
    const std::uint32_t id = add_enemy(state, {3, 0, 0}, 100.0f).id;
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
    state.enemies[0].returning = false;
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
    state.hit_popups.resize(512);
    amulet_combat::damage_mob(state, id, 10.0f, 3, 0, cfg, 0, 14);  // slot 12, a direct weapon
    EXPECT_EQ(state.hit_popups.size(), 512u);
    EXPECT_EQ(state.enemies[0].hp, 90.0f);
    EXPECT_EQ(state.enemies[0].hit_recoil, 0.5f);
    EXPECT_EQ(state.enemies[0].hit_dir, glm::vec3(0, 0, 1));
    EXPECT_EQ(state.enemies[0].last_source, std::optional<std::uint64_t>(12));
}

TEST(amulet_combat, knockback_follows_the_source_kind) {
    const auto cfg = config();
    struct Case { std::size_t source; bool knocked; glm::vec3 from; glm::vec3 dir; };
    const Case cases[] = {
        {12, false, {0, 0, 0}, {0, 0, 0}},       // talents and amulets
        {13, false, {0, 0, 0}, {0, 0, 0}},       // thorns
        {18, false, {0, 0, 0}, {0, 0, 0}},       // slot 16, damage over time
        {14, true, {3, 0, 0}, {0, 0, -1}},       // from the mob's own spot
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
        if (c.source == 12) {
            EXPECT_FALSE(state.enemies[0].last_source.has_value());
        }
    }
}

TEST(amulet_combat, hurt_voice_follows_the_family) {
    const auto cfg = config();
    const std::pair<std::uint64_t, std::string_view> cases[] = {
        {0, "zombie_hurt"}, {1, "skeleton_hurt"}, {2, "spider_hurt"}, {3, "wolf_hurt"}, {7, "zombie_hurt"}};
    for (const auto& [family, cue] : cases) {
        auto state = forest_state(cfg);
        auto& e = add_enemy(state, {3, 0, 0});
        e.family = family;
        amulet_combat::damage_mob(state, e.id, 1.0f, 0, 0, cfg, 0, 12);
        ASSERT_EQ(state.voices.size(), 1u);
        EXPECT_EQ(state.voices[0].cue, cue);
    }
}

TEST(amulet_combat, weapon_slots_map_to_their_sources) {
    EXPECT_EQ(amulet_combat::damage_source(0), 0u);
    EXPECT_EQ(amulet_combat::damage_source(11), 11u);
    EXPECT_EQ(amulet_combat::damage_source(12), 14u);
    EXPECT_EQ(amulet_combat::damage_source(119), 121u);
}

}  // namespace
