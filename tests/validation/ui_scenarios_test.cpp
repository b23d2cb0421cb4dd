// The pieces of the scripted interface scenarios that work without a window.

#include <gtest/gtest.h>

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
}

}  // namespace
