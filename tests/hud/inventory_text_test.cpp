// Tooltip texts of the inventory and the build row.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "../combat/combat_fixture.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/class_gear.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "hud/build_tooltip.hpp"
#include "hud/hud_view.hpp"
#include "hud/inventory.hpp"
#include "hud/loot_compare.hpp"
#include "meta/meta_progress.hpp"
#include "run/combat.hpp"

namespace {

bool ends_with(const std::string& text, std::string_view tail) { return text.ends_with(tail); }

// The cases name a growth tier, a pick count and the expected power. In tier 0 the second pick
// adds 60 and the third 42, so the gain shrinks; tier 1 stands at 187.5 after three. Zero picks
// read the same as one.
TEST(inventory_text, amulet_power_grows_with_picks_by_tier) {
    const auto& table = *amulets::DEFINITIONS;
    const auto row_of_tier = [&](std::uint64_t tier) {
        // Finds the first row of the tier, because amulet_power takes a row index. A missing tier
        // would give table.size(), the very index that ends the process below.
        const auto found = std::ranges::find(table, tier, &amulets::Definition::growth_tier);
        EXPECT_NE(found, table.end()) << tier;
        return static_cast<std::uint64_t>(found - table.begin());
    };
    const std::tuple<std::uint64_t, std::uint32_t, float> cases[] = {
        {0, 1, 100.0f}, {0, 2, 160.0f}, {1, 3, 187.5f}, {0, 3, 202.0f}, {0, 0, 100.0f}};
    for (const auto& [tier, picks, power] : cases)
        EXPECT_NEAR(inventory::amulet_power(row_of_tier(tier), picks), power, 1e-3f) << tier << " " << picks;
    // The first index past the end equals the length, so one argument fills both places.
    // EXPECT_EXIT runs the call in a child process and matches this text against its stderr.
    const std::string bounds = fmt::format("index out of bounds: the len is {0} but the index is {0}", table.size());
    EXPECT_EXIT(inventory::amulet_power(table.size(), 1), testing::ExitedWithCode(3), bounds);
}

TEST(inventory_text, current_values_keep_what_follows_the_last_arrow) {
    // Lines are cut one by one: A -> B -> C leaves C, and a line without an arrow passes whole.
    EXPECT_EQ(inventory::current_values("Damage: +20% -> +30%\nCooldown: 2s\nA -> B -> C"), "+30%\nCooldown: 2s\nC");
    EXPECT_EQ(inventory::current_values(""), "");
}

TEST(inventory_text, tooltip_heights_count_wrapped_lines) {
    // Wrapping at 32 rounds up: 64 letters fill two lines, 65 need three. A blank line in the
    // middle counts, a closing newline adds nothing, and \r\n is one break.
    const std::pair<std::string, std::uint64_t> cases[] = {
        {std::string(64, 'a'), 2}, {std::string(65, 'a'), 3}, {"", 0}, {"ab\n", 1}, {"a\n\nb", 3}, {"a\r\nb", 2}};
    for (const auto& [body, lines] : cases) EXPECT_EQ(inventory::wrapped_lines(body, 32), lines) << body;
    EXPECT_EQ(inventory::wrapped_lines(std::string(35, 'a'), 34), 2u);
}

struct RunFixture {
    progression::Progress progress = combat::new_progress();
    combat::ForestData forest = combat::builtin_forest_data();
};

TEST(inventory_text, a_passive_shows_its_rank_of_eight) {
    RunFixture run;
    run.progress.ranks[4] = 3;
    const auto info = inventory::item_info(inventory::Upgrade{4}, run.progress, 0.05f, 1.5f, run.forest, 1.0f);
    EXPECT_EQ(info.title, "Sharpness");
    EXPECT_EQ(info.icon, "power");
    EXPECT_TRUE(info.body.starts_with("Passive | Rank 3 / 8\n\n")) << info.body;
    EXPECT_EQ(info.body.find(" -> "), std::string::npos) << info.body;
}

TEST(inventory_text, abilities_have_a_short_and_a_detailed_form) {
    RunFixture run;
    const std::uint64_t sweep = progression::WEAPON_UPGRADES[0];
    run.progress.ranks[sweep] = 2;
    const inventory::SlotContent content = inventory::Upgrade{sweep};
    // The last argument picks the form: false gives a short body closing with the key hint, true
    // gives exactly the body of item_info, without the hint.
    const auto brief = inventory::item_tooltip(content, run.progress, 0.05f, 1.5f, run.forest, 1.0f, false);
    EXPECT_TRUE(brief.body.starts_with("Ability | Rank 2\n")) << brief.body;
    EXPECT_TRUE(ends_with(brief.body, "\nH: Damage details")) << brief.body;
    const auto full = inventory::item_tooltip(content, run.progress, 0.05f, 1.5f, run.forest, 1.0f, true);
    EXPECT_EQ(full.body, inventory::item_info(content, run.progress, 0.05f, 1.5f, run.forest, 1.0f).body);
    EXPECT_NE(full.body.find("Base damage: "), std::string::npos) << full.body;
    EXPECT_NE(full.body.find("Popups show HP actually removed; overkill is excluded."), std::string::npos);
    EXPECT_EQ(full.body.find("H: Damage details"), std::string::npos);
    // A critical chance above one shows as 100 % and its excess raises the multiplier.
    EXPECT_NE(inventory::item_info(content, run.progress, 1.2f, 1.5f, run.forest, 1.0f).body.find(" (100.0%)\n"),
              std::string::npos);
}

// The sentence appears although the critical chance passed in is 0.05 and not zero.
TEST(inventory_text, ticking_weapons_cannot_critically_strike) {
    RunFixture run;
    const std::uint64_t wolves = progression::WEAPON_UPGRADES[16];
    run.progress.ranks[wolves] = 1;
    const auto info = inventory::item_info(inventory::Upgrade{wolves}, run.progress, 0.05f, 1.5f, run.forest, 1.0f);
    EXPECT_NE(info.body.find("\nTicks cannot critically strike.\n"), std::string::npos) << info.body;
}

TEST(inventory_text, an_empty_armour_place_names_its_slot_and_leather_icon) {
    const meta_progress::MetaProgress meta;
    // Positions run head, feet, legs, chest, not from top to bottom. The default record holds no
    // armour, so these places fall to their empty text.
    const std::pair<std::uint64_t, const char*> places[] = {{0, "head"}, {1, "feet"}, {2, "legs"}, {3, "chest"}};
    for (const auto& [position, place] : places) {
        const auto info = inventory::armor_info(meta, position);
        EXPECT_EQ(info.title, std::string("Empty ") + place + " slot");
        EXPECT_EQ(info.body, "Collect class armor from bosses. Equip it in Equipment between runs.");
    }
    EXPECT_EQ(inventory::armor_info(meta, 2).icon, "leather_leggings");
}

// A piece shows as worn only while the profile both holds and wears it; a worn id the
// collection does not hold (a hand-edited profile) reads as an empty place.
TEST(inventory_text, armour_reads_as_worn_only_when_collected_and_equipped) {
    const class_gear::Item* helmet = nullptr;
    // There is no break; the !helmet test keeps the first match. The piece must fit position 0,
    // the one asked about below.
    for (const class_gear::Item& item : *class_gear::ITEMS)
        if (!helmet && item.class_id == 1 && item.slot == class_progression::DISPLAY_SLOTS[0]) helmet = &item;
    ASSERT_NE(helmet, nullptr);
    // class_gear chooses which store a case fills: id lists for class gear, flags by position for
    // leather. worn is the expected answer.
    struct Case {
        const char* what;
        bool class_gear, collected, equipped, worn;
    };
    const Case cases[] = {
        {"class gear collected and equipped", true, true, true, true},
        {"class gear equipped but not collected", true, false, true, false},
        {"class gear collected, not equipped", true, true, false, false},
        {"leather collected and equipped", false, true, true, true},
        {"leather equipped but not collected", false, false, true, false},
    };
    for (const Case& c : cases) {
        meta_progress::MetaProgress meta;
        if (c.class_gear) {
            // Class 1 is both selected and listed as active before its gear is tried. The id lists
            // are written directly, so that a case can wear a piece it does not own.
            class_progression::select_class(meta, 1);
            meta.class_gear.active_classes = {1};
            if (c.collected) meta.class_gear.owned = {helmet->id};
            if (c.equipped) meta.class_gear.equipped = {helmet->id};
        } else {
            meta.collected.at(0) = c.collected;
            meta.equipped.at(0) = c.equipped;
        }
        EXPECT_EQ(inventory::worn(meta, 0), c.worn) << c.what;
        const auto info = inventory::armor_info(meta, 0);
        // Checks both directions: the empty title must appear when nothing is worn and be absent
        // otherwise.
        EXPECT_EQ(info.title == "Empty head slot", !c.worn) << c.what << ": " << info.title;
        if (c.class_gear && c.worn) {
            EXPECT_EQ(info.icon, helmet->icon) << c.what;
        }
        if (!c.worn) {
            EXPECT_EQ(info.icon, "leather_helmet") << c.what;
        }
    }
}

}  // namespace

namespace {

// The panel is 360 wide, so a slot centred at 640 gives left 640 - 180 = 460. Its top is 700 - 21
// - 108 - 12 = 559, where 21 is half the slot. A margin of 8 limits it at the left, right and top.
TEST(build_tooltip, the_panel_sits_over_its_slot_and_inside_the_window) {
    const std::string one_line(35, 'a');  // two wrapped lines: 108 high
    // Centred over a slot in the middle, its bottom 12 above the slot's top.
    auto middle = build_tooltip::place_panel(640, 700, 42, 1.0f, 1280, 800, 0, one_line);
    EXPECT_FLOAT_EQ(middle.left, 460.0f);
    EXPECT_FLOAT_EQ(middle.top, 700.0f - 21.0f - 108.0f - 12.0f);
    EXPECT_FLOAT_EQ(build_tooltip::place_panel(10, 700, 42, 1.0f, 1280, 800, 0, one_line).left, 8.0f);
    // Centred, it would start at 1270 - 180 = 1090; the right margin pulls it back to 1280 - 360 -
    // 8 = 912.
    EXPECT_FLOAT_EQ(build_tooltip::place_panel(1270, 700, 42, 1.0f, 1280, 800, 0, one_line).left, 1280.0f - 368.0f);
    // A window of 300 puts the right limit at 300 - 368 = -68. The left margin wins over it, so
    // the panel still starts at 8.
    EXPECT_FLOAT_EQ(build_tooltip::place_panel(1270, 700, 42, 1.0f, 300, 800, 0, one_line).left, 8.0f);
    // No room above the slot: pushed down to 8; a tall panel never exceeds the window.
    EXPECT_FLOAT_EQ(build_tooltip::place_panel(640, 60, 42, 1.0f, 1280, 800, 0, one_line).top, 8.0f);
    // The seventh argument is a panel height; with 0 it is estimated from the text, as above. At
    // 5000 nothing fits over the slot, so the top stops at the margin.
    EXPECT_FLOAT_EQ(build_tooltip::place_panel(640, 700, 42, 1.0f, 1280, 800, 5000, one_line).top, 8.0f);
    // Slot measures are physical pixels, divided by the menu scale.
    EXPECT_FLOAT_EQ(build_tooltip::place_panel(1280, 1400, 84, 2.0f, 1280, 800, 0, one_line).left, 460.0f);
}

TEST(build_tooltip, only_owned_upgrades_have_a_text) {
    const auto config = combat_fixture::config();
    auto state = combat_fixture::forest_state(config);
    EXPECT_FALSE(build_tooltip::slot_text(state, config, 135, false));
    const std::uint64_t sweep = progression::WEAPON_UPGRADES[0];
    // Rank 0 means not owned and yields an empty optional. Writing it out keeps the result
    // independent of what the fixture starts with.
    state.progress.ranks[sweep] = 0;
    EXPECT_FALSE(build_tooltip::slot_text(state, config, sweep, false));
    state.progress.ranks[sweep] = 1;
    const auto text = build_tooltip::slot_text(state, config, sweep, false);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->first, "Sword Sweep");
    EXPECT_TRUE(text->second.ends_with("H: Damage details"));
}

}  // namespace

namespace {

TEST(loot_compare, only_a_different_amulet_offer_warns) {
    const auto config = combat_fixture::config();
    auto state = combat_fixture::forest_state(config);
    progression::LootChoice choice;
    // The third field names the amulet: 2 on card 0, 1 on card 1. Only the latter matches the
    // first value of Owned{1, 3}, so taking it replaces nothing.
    choice.offers = {
        {progression::LOOT_AMULET, 0, 2, 0}, {progression::LOOT_AMULET, 0, 1, 0}, {progression::LOOT_GOLD, 50, 0, 0}};
    state.progress.loot = choice;
    EXPECT_FALSE(loot_compare::replaces_owned(state, 0));  // nothing owned yet
    state.progress.equipment.amulet = amulets::Owned{1, 3};
    EXPECT_TRUE(loot_compare::replaces_owned(state, 0));
    EXPECT_FALSE(loot_compare::replaces_owned(state, 1));  // the same amulet
    EXPECT_FALSE(loot_compare::replaces_owned(state, 2));  // gold
    EXPECT_FALSE(loot_compare::replaces_owned(state, 3));  // no such card
    const std::string text = loot_compare::owned_text(state);
    EXPECT_NE(text.find(" | Currently equipped\nPower: "), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n\nThese effects will be lost.")) << text;
}

TEST(loot_compare, tooltip_lines_and_placement) {
    // 70 letters at 32 per line take three lines, and the two closing newlines add two more.
    // wrapped_lines differs: it gives no line to a closing newline.
    EXPECT_EQ(loot_compare::text_lines(std::string(70, 'a') + "\n\n"), 5u);
    const std::string estimate_166(6 * 32, 'a');  // 6 lines: 20 x 6 + 46
    // Pointer plus offset would be 1918 and 1074. The limits apply instead: 1920 - 350 = 1570, and
    // 1080 - 166 - 8 = 906 with the estimated height.
    const auto [left, top] = loot_compare::place_tooltip(1900, 1060, 1920, 1080, 0, estimate_166);
    EXPECT_FLOAT_EQ(left, 1570.0f);
    EXPECT_FLOAT_EQ(top, 906.0f);
    const auto [near_left, near_top] = loot_compare::place_tooltip(0, 0, 1920, 1080, 0, "a");
    EXPECT_FLOAT_EQ(near_left, 18.0f);
    EXPECT_FLOAT_EQ(near_top, 14.0f);
}

}  // namespace

namespace {

TEST(hud_view, the_hotbar_and_build_row_show_the_owned_weapons_in_weapon_order) {
    const auto config = combat_fixture::config();
    auto state = combat_fixture::forest_state(config);
    state.progress.ranks.fill(0);
    // The row comes out as 0, 9, 14 although the ranks are set the other way round. It is filled
    // from the left without gaps, so the fourth place stays empty.
    for (const std::uint64_t index : {14u, 9u, 0u}) state.progress.ranks[index] = 1;  // TNT, Bow, Sword Sweep
    const auto row = hud::hotbar_upgrades(state);
    EXPECT_EQ(row[0], 0u);
    EXPECT_EQ(row[1], 9u);
    EXPECT_EQ(row[2], 14u);
    EXPECT_FALSE(row[3]);
}

}  // namespace
