/*
 * Checks the armory's plain state without building any screen: the defaults it starts from, how
 * actions compare and print, the order in which focus moves, and how pages map to titles and tabs.
 * The focus test sorts its list first and steps through it afterwards, because next_focus answers
 * with an index into the list it is given.
 */
#include <gtest/gtest.h>

#include "armory/armory_state.hpp"

namespace {

using armory::ArmoryAction;
using armory::FocusEntry;

TEST(armory_state, a_fresh_armory_rebuilds_on_its_first_frame_with_nothing_chosen) {
    const armory::Armory fresh;
    EXPECT_EQ(fresh.codex_selection, 135u);
    EXPECT_EQ(fresh.scale, 1.0f);
    EXPECT_TRUE(fresh.dirty);
    EXPECT_FALSE(fresh.focus || fresh.root || fresh.pending_perks);
    EXPECT_TRUE(fresh.message.empty() && fresh.name_buffer.empty());
}

TEST(armory_state, actions_compare_kind_and_value_and_print_their_value) {
    EXPECT_NE(ArmoryAction::of(ArmoryAction::Gear, 1), ArmoryAction::of(ArmoryAction::Equip, 1));
    EXPECT_NE(ArmoryAction::of(ArmoryAction::Gear, 1), ArmoryAction::of(ArmoryAction::Gear, 2));
    // Start takes no value: the 7 makes no difference to equality, and the printed text has no
    // parentheses.
    EXPECT_EQ(ArmoryAction::of(ArmoryAction::Start, 7), ArmoryAction::of(ArmoryAction::Start));
    EXPECT_EQ(ArmoryAction::rotate(-1).debug_text(), "Rotate(-1)");
    EXPECT_EQ(ArmoryAction::of(ArmoryAction::Start).debug_text(), "Start");
    EXPECT_EQ(ArmoryAction::of(ArmoryAction::ClassGearItem, 100201).debug_text(), "ClassGearItem(100201)");
}

FocusEntry entry(std::uint64_t id, float x, float y) {
    return FocusEntry{ArmoryAction::of(ArmoryAction::Select, id), engine::Entity{}, {x, y}};
}

TEST(armory_state, focus_goes_row_by_row_and_keeps_ties_in_list_order) {
    // Positions are compared after rounding. 50.4 and 49.6 both become 50 and form one row, where
    // x puts entry 1 before entry 0. Entries 2 and 3 both round to (100, 120), so only a stable
    // sort keeps them in list order.
    std::vector<FocusEntry> entries{entry(0, 300.0f, 50.4f), entry(1, 100.0f, 49.6f), entry(2, 100.2f, 120.0f),
                                    entry(3, 99.8f, 120.0f), entry(4, 50.0f, 200.5f), entry(5, 900.0f, 199.5f)};
    armory::sort_focus_entries(entries);
    std::vector<std::uint64_t> order;
    for (const auto& e : entries) order.push_back(e.action.value);
    // 200.5 rounds away from zero to 201, below the row at 200.
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 0, 2, 3, 5, 4}));

    // Without a current action the walk begins at the first entry, or at the last when going
    // backwards. From either end it wraps round, and an empty list gives no index.
    EXPECT_EQ(armory::next_focus(entries, std::nullopt, false), 0u);
    EXPECT_EQ(armory::next_focus(entries, std::nullopt, true), 5u);
    EXPECT_EQ(armory::next_focus(entries, entries.back().action, false), 0u);
    EXPECT_EQ(armory::next_focus(entries, entries.front().action, true), 5u);
    EXPECT_FALSE(armory::next_focus({}, std::nullopt, false));
}

TEST(armory_state, pages_have_their_titles_and_tabs) {
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> tabs{{0, 0}, {2, 1}, {6, 5}, {7, 0}, {8, 1}, {4, 4}};
    for (auto [page, tab] : tabs) EXPECT_EQ(armory::selected_tab(page), tab) << page;
    EXPECT_EQ(armory::page_title(0), "TELLWICK DUNMARROWS");
    EXPECT_EQ(armory::page_title(7), "Appearance");
    EXPECT_EQ(armory::page_title(6), "Progress");
}

}  // namespace
