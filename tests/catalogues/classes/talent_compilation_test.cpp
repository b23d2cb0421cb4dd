/*
 * Checks how a class id and a vector of talent ranks become compiled talents, and how the same
 * ranks answer smaller questions. The helpers build 42 rank bytes indexed by node, and the tests
 * hand them to the compiler, which sums plain bonuses into stat and slot tables and keeps the
 * remaining effects in a shared list. Hand-built trees isolate single bonus rules that the real
 * class trees would mix. The later tests use the same kind of rank vector for starting abilities,
 * exclusive partners, branch points and milestones, and the last one covers the experience
 * thresholds.
 */
#include "catalogues/classes/class_progression.hpp"

#include <gtest/gtest.h>

#include "catalogues/items/arsenal.hpp"

namespace {

namespace cp = class_progression;

// 42 rank bytes with the named talents of the class at their rank.
std::vector<std::uint8_t> ranks_with(cp::ClassId class_id,
                                     std::initializer_list<std::pair<std::string_view, std::uint8_t>> learned) {
    // Ids are resolved through node(), and both value() and at() throw, so a misspelt talent or an
    // index past 41 fails the test instead of silently leaving a rank at zero.
    std::vector<std::uint8_t> ranks(42, 0);
    for (const auto& [id, rank] : learned) ranks.at(cp::node(class_id, id).value()) = rank;
    return ranks;
}

// Every node of the class at its maximum rank.
std::vector<std::uint8_t> all_learned(cp::ClassId class_id) {
    // Bytes past the class's node count stay zero. The index in the loop is unchecked, so a class
    // may have at most 42 nodes here.
    std::vector<std::uint8_t> ranks(42, 0);
    for (std::uint64_t n = 0; n < cp::node_count(class_id); ++n) ranks[n] = cp::max_rank(class_id, n);
    return ranks;
}

TEST(class_progression_compile, gives_run_effects_only_to_the_later_classes) {
    // Class 0 gets rank 5 in all 42 bytes instead of going through all_learned.
    for (cp::ClassId c = 0; c <= 9; ++c) {
        const cp::CompiledTalents compiled =
            cp::compile_talents(c, c == 0 ? std::vector<std::uint8_t>(42, 5) : all_learned(c));
        ASSERT_TRUE(compiled.effects);
        // Comparing the effects pointers checks identity, not just emptiness: classes 0 to 3 must
        // hand out the one shared empty list.
        if (c <= 3) {
            EXPECT_TRUE(compiled.effects->empty()) << c;
            EXPECT_EQ(compiled.effects, cp::empty_effects()) << c;
        } else {
            EXPECT_FALSE(compiled.effects->empty()) << c;
        }
        // Codes 30 and 31 are the stat and slot bonuses. They are summed into the tables, so
        // leaving one in this list as well would present the same bonus twice.
        for (const cp::TalentEffect& effect : *compiled.effects) {
            EXPECT_NE(effect.code, 30u);
            EXPECT_NE(effect.code, 31u);
            EXPECT_EQ(effect.params.size(), 16u);
        }
    }
}

TEST(class_progression_compile, sums_bonuses_for_the_swordmaster_without_effects) {
    const cp::CompiledTalents compiled =
        cp::compile_talents(1, ranks_with(1, {{"tempered_edge", 3}, {"swordcraft", 2}}));
    EXPECT_TRUE(compiled.effects->empty());
    EXPECT_FLOAT_EQ(compiled.stat_talents[16], 0.06f);  // 3 x 0.02 on weapon swings
    // The same 0.06 must reach the listed slots at modifier index 0, while slot 1 stays at zero,
    // which shows that the bonus is limited to certain slots.
    for (std::uint64_t slot : {0u, 3u, 12u}) EXPECT_FLOAT_EQ(compiled.slot_talents[slot][0], 0.06f) << slot;
    EXPECT_EQ(compiled.slot_talents[1][0], 0.0f);
    EXPECT_EQ(compiled.talent_ranks, ranks_with(1, {{"tempered_edge", 3}, {"swordcraft", 2}}));
}

TEST(class_progression_compile, keys_effects_by_talent_id_and_position) {
    const cp::CompiledTalents compiled =
        cp::compile_talents(4, ranks_with(4, {{"tame_beast", 1}, {"bestial_wrath", 1}}));
    ASSERT_EQ(compiled.effects->size(), 2u);  // the companion grants; the companion-damage bonus is summed
    // The key joins the talent id and the effect's position within that talent, counted from zero.
    EXPECT_EQ(compiled.effects->at(0).key, "tame_beast:0");
    EXPECT_EQ(compiled.effects->at(0).companion, "wolf");
    EXPECT_EQ(compiled.effects->at(1).key, "bestial_wrath:0");
    EXPECT_EQ(compiled.effects->at(1).rank, 1);
    EXPECT_FLOAT_EQ(compiled.stat_talents[17], 0.1f);
    const cp::CompiledTalents copy = compiled;
    EXPECT_EQ(copy.effects.get(), compiled.effects.get());  // copies share one list
}

TEST(class_progression_compile, applies_school_and_slot_limits_of_ability_bonuses) {
    // With code 31 the value times the rank is added at the modifier's index: 0.1 at rank 2 gives
    // 0.2 in column 3, for slots of school 2.
    cp::Effect fire;
    fire.code = 31;
    fire.value = 0.1f;
    fire.modifier = 3;
    fire.school = 2;
    fire.params.assign(16, 0);
    // This copy swaps the school limit for a slot list: school -1 sets no school, and the bonus
    // lands in column 0 of the listed slots.
    cp::Effect listed = fire;
    listed.school = -1;
    listed.modifier = 0;
    listed.slots = {20, 23, 44};  // 44 is no Enchanter slot
    cp::Tree tree{2, {cp::Talent{"test_fire", "Test", "", 0, 0, 0, 3, {fire, listed}}}};
    // The tree has a single talent, so one rank byte is enough.
    const cp::CompiledTalents compiled = cp::compile_tree(tree, 2, {2});
    for (std::uint64_t slot = 19; slot <= 31; ++slot) {
        const bool fire_slot = arsenal::definition(slot).school == 2;
        EXPECT_FLOAT_EQ(compiled.slot_talents[slot][3], fire_slot ? 0.2f : 0.0f) << slot;
        EXPECT_FLOAT_EQ(compiled.slot_talents[slot][0], slot == 20 || slot == 23 ? 0.2f : 0.0f) << slot;
    }
    EXPECT_EQ(compiled.slot_talents[44][0], 0.0f);
    EXPECT_TRUE(compiled.effects->empty());
    // A stat bonus of rank 3 and value 0.05.
    cp::Effect swing;
    // Code 30 goes to the stat table instead, at the index held in stat: 3 x 0.05 = 0.15 at index
    // 16.
    swing.code = 30;
    swing.value = 0.05f;
    swing.stat = 16;
    swing.params.assign(16, 0);
    cp::Tree beast{4, {cp::Talent{"test_swing", "Test", "", 0, 0, 0, 5, {swing}}}};
    EXPECT_FLOAT_EQ(cp::compile_tree(beast, 4, {3}).stat_talents[16], 0.15f);
}

TEST(class_progression_compile, never_adds_to_slots_outside_the_class) {
    const cp::CompiledTalents compiled = cp::compile_talents(2, ranks_with(2, {{"arcane_power", 1}}));
    // Amethyst Overdrive (slot 119) is granted but is no registry slot of the class: no bonus lands there.
    for (const auto& figures : {compiled.slot_talents[119], compiled.slot_talents[0]})
        for (float value : figures) EXPECT_EQ(value, 0.0f);
}

TEST(class_progression_compile, starts_runs_with_the_right_abilities) {
    // With both talents learned 36 wins over the 35 that water_elemental gives alone.
    EXPECT_EQ(cp::starting_upgrade_of(2, ranks_with(2, {{"arcane_power", 1}, {"water_elemental", 1}}), 34), 36u);
    EXPECT_EQ(cp::starting_upgrade_of(2, ranks_with(2, {{"water_elemental", 1}}), 34), 35u);
    EXPECT_EQ(cp::starting_upgrade_of(2, ranks_with(2, {}), 21), 34u);  // the registry starter, not the saved one
    EXPECT_EQ(cp::starting_upgrade_of(0, std::vector<std::uint8_t>(42, 0), 2), 2u);
    EXPECT_EQ(cp::starting_upgrade_of(5, ranks_with(5, {{"quick_start", 1}}), 69), 77u);  // replaced starter
    // An unknown class returns the saved upgrade unchanged and accepts an empty rank vector.
    EXPECT_EQ(cp::starting_upgrade_of(12, {}, 7), 7u);

    // The starter comes first and the granted abilities follow. The comparison is ordered, so a
    // change in grant order fails here.
    EXPECT_EQ(cp::starting_abilities_of(1, ranks_with(1, {{"mortal_wounds", 1}, {"bladestorm", 1}}), 0),
              (std::vector<std::uint64_t>{0, 27, 1}));
    EXPECT_EQ(cp::starting_abilities_of(1, ranks_with(1, {{"titan", 1}}), 0), (std::vector<std::uint64_t>{0, 32}));
    EXPECT_EQ(cp::starting_abilities_of(2, ranks_with(2, {{"pyroclasm", 1}, {"arcane_power", 1}}), 34),
              (std::vector<std::uint64_t>{36, 44, 134}));
    EXPECT_EQ(cp::starting_abilities_of(9, ranks_with(9, {{"cat_form", 1}}), 113),
              (std::vector<std::uint64_t>{113, 123}));
}

TEST(class_progression_compile, answers_rank_partner_and_branch_queries) {
    const std::vector<std::uint8_t> ranks = ranks_with(9, {{"leader_of_pack", 1}, {"potent_bone_meal", 4}});
    EXPECT_EQ(cp::talent_rank(ranks, 9, "leader_of_pack"), 1);
    EXPECT_EQ(cp::talent_rank(ranks, 9, "no_such_talent"), 0);
    EXPECT_EQ(cp::talent_rank(ranks, 0, "leader_of_pack"), 0);
    EXPECT_EQ(cp::talent_rank({1, 2}, 9, "leader_of_pack"), 0);  // ranks shorter than the node index

    // The answer depends on the learned ranks as well as the tree: the same node gives a name with
    // these ranks and nothing with none learned.
    const std::uint64_t cat = cp::node(9, "cat_form").value();
    EXPECT_EQ(cp::exclusive_partner(9, cat, ranks), "Polar Bear Form");
    EXPECT_EQ(cp::exclusive_partner(9, cat, ranks_with(9, {})), std::nullopt);
    EXPECT_EQ(cp::exclusive_partner(9, 0, ranks), std::nullopt);
    EXPECT_EQ(cp::exclusive_partner(6, cat, ranks), std::nullopt);

    // Points are summed ranks, not counted nodes: one talent at rank 4 makes 4 points in branch 0.
    EXPECT_EQ(cp::branch_points_of(9, ranks, 0), 4u);
    EXPECT_EQ(cp::branch_points_of(9, ranks, 1), 1u);
    std::vector<std::uint8_t> legacy(42, 0);
    for (std::size_t i = 28; i < 42; ++i) legacy[i] = 1;
    // Node 27 lies just before branch 2, which covers nodes 28 to 41. If its 5 points leaked in,
    // the sum would be 19 instead of 14.
    legacy[27] = 5;
    EXPECT_EQ(cp::branch_points_of(0, legacy, 2), 14u);
    EXPECT_EQ(cp::branch_points_of(12, legacy, 2), 0u);
}

TEST(class_progression_compile, carries_milestone_flags_only_without_a_class) {
    std::vector<std::uint8_t> legacy(42, 0);
    // Node 32 alone raises the flag at index 6. A real class gets no flags even with all ranks
    // set, and a three-byte vector gives none either.
    legacy[32] = 1;
    EXPECT_EQ(cp::milestone_flags_of(0, legacy),
              (std::array<bool, 9>{false, false, false, false, false, false, true, false, false}));
    EXPECT_EQ(cp::milestone_flags_of(1, std::vector<std::uint8_t>(42, 1)), (std::array<bool, 9>{}));
    EXPECT_EQ(cp::milestone_flags_of(0, {1, 1, 1}), (std::array<bool, 9>{}));
}

TEST(class_progression_points, follow_the_rising_costs) {
    // Most pairs sit on a threshold or one below it. The first point costs 80 and each later one
    // 15 more: 80 + 95 = 175, then + 110 = 285. The 51st costs 830, so 22375 + 830 = 23205, and
    // the total stays at 51 from there on.
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> cases{
        {0, 0},   {79, 0},    {80, 1},    {174, 1},    {175, 2},    {285, 3},    {410, 4},
        {550, 5}, {1475, 10}, {4450, 20}, {22375, 50}, {23204, 50}, {23205, 51}, {1000000, 51}};
    for (const auto& [xp, points] : cases) EXPECT_EQ(cp::talent_points(xp), points) << xp;
}

}  // namespace
