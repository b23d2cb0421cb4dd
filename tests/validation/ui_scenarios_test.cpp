// The pieces of the scripted interface scenarios that work without a window.

#include <gtest/gtest.h>

#include "catalogues/items/amulets.hpp"
#include "catalogues/items/equipment.hpp"
#include "run/combat.hpp"
#include "run/progression.hpp"
#include "validation/ui_scenarios.hpp"

namespace {

TEST(ui_scenarios, forced_offers_show_exactly_the_given_upgrades) {
    combat::RunState state;
    state.progress = combat::new_progress();
    // 9 and 14 upgrade weapons, 21 is no weapon.
    validation::force_offers(state, {9, 14, 21}, 1);
    const auto& p = state.progress;
    EXPECT_EQ(p.offers, (std::array<std::uint64_t, 3>{9, 14, 21}));
    EXPECT_EQ(p.pending, 1u);
    for (std::size_t place = 0; place < 2; ++place) {
        const auto slot = progression::weapon_slot(p.offers[place]);
        ASSERT_TRUE(slot.has_value()) << place;
        EXPECT_EQ(p.offer_details[place].slot, *slot) << place;
        EXPECT_EQ(p.offer_details[place].rank_after, p.offer_details[place].rank_before + 1) << place;
    }
    EXPECT_EQ(p.offer_details[2].modifiers[0],
              std::optional(static_cast<weapon_upgrades::Modifier>(progression::NOT_A_WEAPON_OFFER)));

    // A weapon that can still grow its count gets the count: a forced wolf card adds a wolf.
    validation::force_offers(state, {16, 9, 21}, 1);
    EXPECT_EQ(p.offer_details[0].modifiers[0], std::optional(weapon_upgrades::COUNT));
    EXPECT_EQ(p.offer_details[0].after.extra_targets, p.offer_details[0].before.extra_targets + 1);
}

TEST(ui_scenarios, applied_loot_equips_jewelry_and_grows_or_replaces_the_amulet) {
    combat::RunState state;
    state.progress = combat::new_progress();
    const auto amulet = [](std::uint64_t row) { return progression::LootOffer{progression::LOOT_AMULET, 0, row, 0}; };
    struct Case {
        progression::LootOffer offer;
        std::uint64_t row;
        std::uint32_t picks;
    };
    // Each case applies on top of the one before it.
    for (const Case& c : {Case{amulet(17), 17, 1}, Case{amulet(17), 17, 2}, Case{amulet(13), 13, 1},
                          Case{progression::LootOffer{progression::LOOT_GOLD, 60, 0, 0}, 13, 1}}) {
        validation::apply_loot_offer(state, c.offer, validation::ALL_AMULET_SLOTS);
        const auto& held = state.progress.equipment.amulet;
        ASSERT_TRUE(held.has_value()) << c.offer.row;
        EXPECT_EQ(held->index, c.row);
        EXPECT_EQ(held->picks, c.picks) << c.row;
    }
    EXPECT_EQ(state.progress.gold, 0u);  // a gold offer is no equipment

    validation::apply_loot_offer(state, progression::LootOffer{progression::LOOT_JEWELRY, 0, 4, 0},
                                 validation::ALL_AMULET_SLOTS);
    combat::RunState fresh;
    fresh.progress = combat::new_progress();
    EXPECT_TRUE(equipment::equip(fresh.progress.equipment, 4, 0));
    EXPECT_EQ(state.progress.equipment.items, fresh.progress.equipment.items);
}

// The mask names the first four weapon slots: rows 17 and 18 belong to slots 0 and 1, row 13
// to no weapon, row 21 to slot 4, which the mask does not cover.
TEST(ui_scenarios, applied_loot_refuses_an_amulet_of_a_forbidden_slot) {
    combat::RunState state;
    state.progress = combat::new_progress();
    const auto amulet = [](std::uint64_t row) { return progression::LootOffer{progression::LOOT_AMULET, 0, row, 0}; };
    const validation::AmuletSlotMask no_first_slot = {false, true, true, true};
    validation::apply_loot_offer(state, amulet(17), no_first_slot);
    EXPECT_FALSE(state.progress.equipment.amulet.has_value());
    validation::apply_loot_offer(state, amulet(18), no_first_slot);
    ASSERT_TRUE(state.progress.equipment.amulet.has_value());
    EXPECT_EQ(*state.progress.equipment.amulet, (amulets::Owned{18, 1}));
    // A refused offer leaves the held amulet as it was, even a second pick of it.
    const validation::AmuletSlotMask none = {false, false, false, false};
    validation::apply_loot_offer(state, amulet(18), none);
    EXPECT_EQ(*state.progress.equipment.amulet, (amulets::Owned{18, 1}));
    validation::apply_loot_offer(state, amulet(13), none);
    EXPECT_EQ(*state.progress.equipment.amulet, (amulets::Owned{13, 1}));
    validation::apply_loot_offer(state, amulet(21), none);
    EXPECT_EQ(*state.progress.equipment.amulet, (amulets::Owned{21, 1}));
}

}  // namespace
