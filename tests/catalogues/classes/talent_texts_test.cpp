/*
 * Checks the player-facing side of the talent trees: number formatting, descriptions with their
 * figures filled in, icon choice and the nodes of a tree row. The tests look up a node by talent
 * id and compare the complete returned text, so a changed word or figure in the catalogue shows up
 * here. Class 0 is addressed by plain node index and has a description form of its own.
 */
#include "catalogues/classes/class_progression.hpp"

#include <gtest/gtest.h>

namespace {

namespace cp = class_progression;

// Throws on an unknown id, so a renamed talent fails at the lookup and not with a confusing text
// mismatch.
std::uint64_t at(cp::ClassId class_id, std::string_view id) { return cp::node(class_id, id).value(); }

TEST(class_progression_texts, format_numbers_with_at_most_one_decimal) {
    // A whole number loses its decimal part, and 0.04 rounds to zero at one decimal and prints as
    // "0", not "0.0".
    const std::vector<std::pair<float, std::string>> cases{{0.0f, "0"},   {5.0f, "5"},     {2.5f, "2.5"},
                                                           {0.04f, "0"},  {100.0f, "100"}, {10.0f, "10"},
                                                           {7.5f, "7.5"}, {0.5f, "0.5"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(cp::format_number(value), text) << value;
}

TEST(class_progression_texts, fill_the_figure_by_rank) {
    // Bonus talents scale with the rank; the rest show their per-rank figure.
    EXPECT_EQ(cp::rank_description(1, at(1, "tempered_edge"), 3), "Weapon swings deal 6% more damage.");
    // Flat regeneration is multiplied by the rank before formatting, so the sentence shows the
    // total for the learned ranks and carries no "Per rank:" heading.
    EXPECT_EQ(cp::rank_description(1, at(1, "defiance"), 2), "Heal 2 health for every kill.");
    EXPECT_EQ(cp::rank_description(1, at(1, "anger_management"), 2), "Regenerate 2 health every second.");
    EXPECT_EQ(cp::rank_description(1, at(1, "unbreakable"), 2), "Regenerate 1 health every second.");
    EXPECT_EQ(cp::rank_description(1, at(1, "steady_breath"), 1),
              "Regenerate 0.5% of your maximum health every second.");
    EXPECT_EQ(cp::rank_description(1, at(1, "deep_wounds"), 1),
              "Critical hits make the target bleed for 80% of the hit over 6 seconds.");
    EXPECT_EQ(cp::rank_description(1, at(1, "rampage"), 1), "Every 7th kill unleashes a free Axe Whirl.");
    // The figure here is for one rank although two are learned, which is what the heading tells
    // the player. The heading does not follow from the learned rank: pack_frenzy has it at rank 1,
    // while rampage at rank 1 does not.
    EXPECT_EQ(cp::rank_description(1, at(1, "imp_demo_shout"), 2),
              "Per rank:\nRavager Horn leaves the enemies it hits 5% more vulnerable for 6 seconds.");
    EXPECT_EQ(cp::rank_description(4, at(4, "arrow_barrage"), 1), "Every 6th Bow Shot hit looses a free Arrow Rain.");
    EXPECT_EQ(cp::rank_description(4, at(4, "pack_frenzy"), 1),
              "Per rank:\nCompanion attacks also strike one more enemy for 30% damage.");
    EXPECT_EQ(cp::rank_description(4, at(4, "poisoned_tip"), 2),
              "Per rank:\nArrow hits poison the target for 20% of the hit over 4 seconds.");
    EXPECT_EQ(cp::rank_description(4, at(4, "tame_beast"), 1), "A wolf fights beside you for the whole run.");
    // Class 0 shows the rank and the talent's name instead of a sentence with figures.
    EXPECT_EQ(cp::rank_description(0, 0, 3), "Rank 3: Keen Edge");
}

TEST(class_progression_texts, base_description_uses_the_named_figures) {
    // No rank is passed, so the text has to be complete from the talent's own data, with chances
    // and fractions turned into percentages.
    EXPECT_EQ(cp::base_description(2, at(2, "presence_of_mind")),
              "Amethyst Volley hits split and strike 2 enemies at full damage.");
    EXPECT_EQ(cp::base_description(2, at(2, "arcane_concentration")),
              "Every cast has a 30% chance to set off a free Amethyst Nova.");
    EXPECT_EQ(cp::base_description(3, at(3, "ardent_defender")),
              "Glowstone Ground raises an absorb shield of 8% of your maximum health.");
    EXPECT_EQ(cp::base_description(1, at(1, "fortified")),
              "Shield Bash raises an absorb shield of 10% of your maximum health.");
}

TEST(class_progression_texts, pick_icons_by_slot_id_stat_or_branch) {
    // The sources are tried in order, so a talent that fits several of them tests their
    // precedence. Reordering them in the lookup would change icons without any error.
    EXPECT_EQ(cp::talent_icon(0, 4), "sweeping");
    EXPECT_EQ(cp::talent_icon(3, at(3, "beacon_rhythm")), "class_beacon");         // its slot, Beacon Pulse
    EXPECT_EQ(cp::talent_icon(2, at(2, "arcane_power")), "class_amethyst_shard");  // granted slot 119
    EXPECT_EQ(cp::talent_icon(6, at(6, "bottled_radiance")), "icon_penance");      // a slot first, a bonus second
    // These talents get an icon that differs from the one of their branch, as the contrast with
    // shockwave further down shows for the same class.
    EXPECT_EQ(cp::talent_icon(1, at(1, "deep_wounds")), "flint");
    EXPECT_EQ(cp::talent_icon(1, at(1, "last_stand")), "health");
    EXPECT_EQ(cp::talent_icon(1, at(1, "mortal_wounds")), "mace");
    EXPECT_EQ(cp::talent_icon(2, at(2, "water_elemental")), "snowball");
    EXPECT_EQ(cp::talent_icon(1, at(1, "iron_parry")), "shield");  // damage reduction
    EXPECT_EQ(cp::talent_icon(5, at(5, "stamina")), "health");
    EXPECT_EQ(cp::talent_icon(4, at(4, "eagle_eye")), "amethyst");  // critical chance has no icon of its own
    EXPECT_EQ(cp::talent_icon(8, at(8, "nether_power")), "amethyst");
    EXPECT_EQ(cp::talent_icon(6, at(6, "nether_extract")), "class_potion");  // ability damage by class
    EXPECT_EQ(cp::talent_icon(1, at(1, "shockwave")), "shield");             // the branch of Shieldwall
    EXPECT_EQ(cp::talent_icon(7, at(7, "elemental_fury")), "class_lightning_rod");
}

TEST(class_progression_texts, list_the_nodes_of_a_row) {
    // The arguments are class, branch and row, with rows counted from zero. In class 0 branch 1
    // starts at node 14 with two nodes a row, so row 3 holds 14 + 3 x 2 = 20 and 21.
    EXPECT_EQ(cp::row_nodes_of(0, 1, 3), (std::vector<std::uint64_t>{20, 21}));
    // Rows of the other classes vary in width: three nodes here, two in the next case and one in
    // the last, so a fixed stride would not work for them.
    EXPECT_EQ(cp::row_nodes_of(1, 2, 2).size(), 3u);
    EXPECT_EQ(cp::row_nodes_of(9, 1, 6), (std::vector<std::uint64_t>{25, 26}));
    EXPECT_EQ(cp::row_nodes_of(4, 0, 6), (std::vector<std::uint64_t>{12}));
}

}  // namespace
