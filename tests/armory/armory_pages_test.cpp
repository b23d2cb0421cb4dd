// The page builders over fixture profiles: what each page says and which controls it
// enables, between runs and over a paused run.

#include <gtest/gtest.h>

#include "armory/armory.hpp"
#include "armory/armory_appearance.hpp"
#include "armory/armory_bonuses.hpp"
#include "armory/armory_codex.hpp"
#include "armory/armory_collection.hpp"
#include "armory/armory_details.hpp"
#include "armory/armory_equipment.hpp"
#include "armory/armory_pages.hpp"
#include "armory/armory_rewards.hpp"
#include "armory/armory_view.hpp"
#include "pages_fixture.hpp"

namespace {

using armory::ArmoryAction;
using namespace pages_fixture;

// Fields not set here keep their Armory defaults. The default width of 1800 selects the wide
// labels; tests that want the short ones pass a width below 1200.
armory::Armory on_page(std::uint64_t page, std::uint32_t width = 1800) {
    armory::Armory armory;
    armory.page = page;
    armory.width = width;
    armory.height = 1000;
    return armory;
}

// Pins the step per wheel unit and both ends of the range. From offset 0 a wheel of -3 gives 120,
// so one unit moves 40 and a negative wheel scrolls down.
TEST(armory_pages, wheel_scroll_stays_within_the_content) {
    struct Case {
        float offset, wheel, view, content, expected;
    };
    // The largest offset is content minus view, here 1000 - 300 = 700. So 680 + 40 = 720 is cut to
    // 700, and an offset of 900 is pulled back to 700 even with no wheel movement. 50 - 80 stops
    // at 0, and content shorter than the view (200 in 300) leaves 0 as the only offset.
    for (const Case& c : {Case{0, 1, 300, 1000, 0}, Case{0, -3, 300, 1000, 120}, Case{680, -1, 300, 1000, 700},
                          Case{100, -5, 300, 200, 0}, Case{900, 0, 300, 1000, 700}, Case{50, 2, 300, 1000, 0}})
        EXPECT_FLOAT_EQ(armory_pages::wheel_scroll(c.offset, c.wheel, c.view, c.content), c.expected)
            << c.offset << " " << c.wheel << " " << c.content;
}

// Goes from no bonuses through leather pieces to class gear, because the two kinds of equipment
// reach the same list by different fields of the profile.
TEST(armory_bonuses, lines_come_from_worn_gear_then_the_stat_kinds) {
    EXPECT_TRUE(armory_bonuses::bonus_lines(profile::default_profile().meta).empty());

    profile::Profile leather_set = leather();
    EXPECT_EQ(armory_bonuses::bonus_lines(leather_set.meta), std::vector<std::string>{"+5.0% Maximum health"});

    // With three positions worn the health shares add up in one line instead of one line per
    // piece. Damage comes before health although health was the only bonus before, so the order
    // follows the stat kinds and not the order of equipping.
    leather_set.meta.equipped = {true, false, false, true, true};
    EXPECT_EQ(armory_bonuses::bonus_lines(leather_set.meta),
              (std::vector<std::string>{"+8.0% Damage", "+15.0% Maximum health"}));

    // A worn piece with flat health puts its own line before the stat kinds.
    profile::Profile geared = veteran();
    // Takes the first class 4 item that has a stat of kind 2. The test relies on that kind giving
    // a flat health line, and on the item table holding at least one such item, which the
    // assertion below checks before the pointer is used.
    const class_gear::Item* hearty = nullptr;
    for (const class_gear::Item& item : *class_gear::ITEMS)
        for (const class_gear::Stat& stat : item.stats)
            if (item.class_id == 4 && stat.kind == 2 && !hearty) hearty = &item;
    ASSERT_NE(hearty, nullptr);
    // Owned and equipped are both replaced, so this one item is the only class gear that can add a
    // line.
    geared.meta.class_gear.owned = {hearty->id};
    geared.meta.class_gear.equipped = {hearty->id};
    const std::vector<std::string> lines = armory_bonuses::bonus_lines(geared.meta);
    ASSERT_FALSE(lines.empty());
    // The match is case sensitive: the flat line ends in a small "maximum health", while the
    // percent line reads "Maximum health" and would not pass.
    EXPECT_TRUE(lines.front().ends_with(" maximum health")) << lines.front();
    // The item id stays in the equipped list, but with no active class and no legacy import the
    // gear must stop counting, so the flat line has to vanish.
    geared.meta.class_gear.active_classes.clear();
    geared.meta.class_gear.legacy_imported = false;
    for (const std::string& line : armory_bonuses::bonus_lines(geared.meta))
        EXPECT_FALSE(line.ends_with(" maximum health")) << line;

    // The whole text list is compared, so the empty panel may hold its title and the fallback
    // sentence and nothing else.
    Menu menu;
    menu.build([&](auto& commands, auto body, auto& icons) {
        armory_bonuses::build_bonus_panel(commands, body, icons, profile::default_profile().meta);
    });
    EXPECT_EQ(texts(menu.world, menu.body),
              (std::vector<std::string>{"EQUIPMENT & TALENT BONUSES", "No permanent bonuses yet."}));
}

// Only a double newline separates paragraphs; a single one stays inside, as in "B\nC". A separator
// at the very end leaves an empty last paragraph, and empty text gives one empty paragraph, not an
// empty list.
TEST(armory_details, paragraphs_split_at_blank_lines) {
    EXPECT_EQ(armory_details::paragraphs(""), std::vector<std::string>{""});
    EXPECT_EQ(armory_details::paragraphs("A\n\nB\nC\n\n"), (std::vector<std::string>{"A", "B\nC", ""}));
}

TEST(armory_details, collection_log_buttons_follow_the_selected_piece) {
    // The flag enabled holds for both buttons of a row. An empty look means that the piece has no
    // appearance button at all, which is different from a disabled one.
    struct Case {
        std::uint64_t selection;
        std::uint32_t width;
        bool between_runs;
        std::string equip, look;
        bool enabled;
    };
    const profile::Profile profile = leather();
    // In order: a worn piece, the same piece on a narrow window with the shorter label, a piece
    // not found yet, the worn piece over a paused run, and the main hand piece, which can be
    // equipped but has no appearance to hide.
    for (const Case& c :
         {Case{0, 1800, true, "Unequip", "Hide appearance", true}, Case{0, 1100, true, "Unequip", "Hide look", true},
          Case{1, 1800, true, "Equip item", "Hide appearance", false},
          Case{0, 1800, false, "Unequip", "Hide appearance", false}, Case{4, 1800, true, "Equip item", "", true}}) {
        Menu menu;
        armory::Armory armory = on_page(1, c.width);
        armory.selection = c.selection;
        menu.build([&](auto& commands, auto body, auto& icons) {
            armory_details::spawn_item_details(commands, body, icons, armory, profile, forest(), c.between_runs);
        });
        const auto all = controls(menu.world, menu.body);
        // Controls are looked up by their label, so a wrong label shows up as a null pointer here
        // before the enabled flag is read.
        const Control* equip = find_control(all, c.equip);
        ASSERT_NE(equip, nullptr) << c.equip;
        EXPECT_EQ(equip->enabled, c.enabled);
        // Counting by action kind also catches an appearance button with an unexpected label,
        // which a search by label would miss.
        EXPECT_EQ(with_kind(all, ArmoryAction::Cosmetic).size(), c.look.empty() ? 0u : 1u);
        if (!c.look.empty()) {
            ASSERT_NE(find_control(all, c.look), nullptr) << c.look;
            EXPECT_EQ(state_of(all, c.look), int(c.enabled));
        }
        EXPECT_EQ(has_text(menu.world, menu.body, "Main hand"), c.selection == 4);
    }
}

// Built with between_runs false: the five rows are listed over a paused run too. The selected
// position 3 is not the worn one, so selection and wear are shown independently.
TEST(armory_details, worn_appearance_marks_the_selected_position_and_empty_ones) {
    Menu menu;
    menu.build([&](auto& commands, auto body, auto& icons) {
        armory_details::spawn_worn_appearance(commands, body, icons, leather().meta, 3, false);
    });
    const auto rows = with_kind(controls(menu.world, menu.body), ArmoryAction::Gear);
    // The loop below indexes rows by position, so it needs exactly five of them, in position
    // order.
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t p = 0; p < 5; ++p)
        EXPECT_EQ(menu.world.get<armory_view::ItemTile>(rows[p].entity)->selected, p == 3);
    // The leather profile wears one piece, which leaves 5 - 1 = 4 empty positions; the name
    // checked next is that of position 0.
    EXPECT_EQ(count_text(menu.world, menu.body, "Empty"), 4u);
    EXPECT_TRUE(has_text(menu.world, menu.body, class_progression::gear_names(leather().meta)[0]));
    EXPECT_TRUE(has_text(menu.world, menu.body, "EQUIPMENT & TALENT BONUSES"));
}

TEST(armory_collection, log_counts_found_worn_and_missing_pieces) {
    // Runs once with the fixture's three found pieces and once with all five, so each heading is
    // checked both present and absent.
    for (const bool all_found : {false, true}) {
        profile::Profile profile = leather();
        // Only the collected flags change. The equipped flags stay as they were, which is why one
        // piece counts as worn in both passes.
        if (all_found) profile.meta.collected.fill(true);
        Menu menu;
        menu.build([&](auto& commands, auto body, auto& icons) {
            armory_collection::build_collection_log(commands, body, icons, on_page(1), profile, forest(), true);
        });
        EXPECT_EQ(count_text(menu.world, menu.body, "Worn"), 1u);
        EXPECT_EQ(count_text(menu.world, menu.body, "Missing"), all_found ? 0u : 2u);
        EXPECT_EQ(has_text(menu.world, menu.body, "STILL TO DISCOVER"), !all_found);
        EXPECT_EQ(has_text(menu.world, menu.body, "All forest equipment collected."), all_found);
        EXPECT_TRUE(has_text(menu.world, menu.body, all_found ? "5 / 5" : "3 / 5"));
        // Two cells per missing piece: its frame and its tile.
        EXPECT_EQ(with_kind(controls(menu.world, menu.body), ArmoryAction::Select).size(), all_found ? 5u : 7u);
        EXPECT_TRUE(has_text(menu.world, menu.body, "Miner  |  Forest equipment"));
    }
}

TEST(armory_collection, drop_tables_list_the_bosses_by_minute) {
    // The same data goes to the page and to the loop below, so the expected boss names and minutes
    // come from what was drawn, not from fixed strings.
    const combat::ForestData data = forest();
    Menu menu;
    menu.build([&](auto& commands, auto body, auto& icons) {
        armory_collection::build_drop_tables(commands, body, icons, on_page(2), leather(), data, true);
    });
    // Without this an empty boss list would let the loop pass without checking anything.
    ASSERT_FALSE(data.bosses.empty());
    for (const combat::BossDefinition& boss : data.bosses)
        EXPECT_TRUE(has_text(menu.world, menu.body, armory::detail::boss_time(boss.minute) + "  " + boss.display_name));
    // Three matches the number of pieces the leather profile has collected. The page only informs:
    // it must carry no Equip control, even between runs.
    EXPECT_EQ(count_text(menu.world, menu.body, "Collected  |  60% drop chance"), 3u);
    EXPECT_TRUE(with_kind(controls(menu.world, menu.body), ArmoryAction::Equip).empty());
}

// Classes 5 and 7 have ten slots and class 4 has nine. Slot indexes start at 0, so index 9 exists
// for the first two and not for the last.
TEST(armory_equipment, slots_selection_and_drop_sources) {
    EXPECT_EQ(armory_equipment::slot_count(5), 10u);
    EXPECT_EQ(armory_equipment::slot_count(7), 10u);
    EXPECT_EQ(armory_equipment::slot_count(4), 9u);

    const profile::Profile profile = veteran();
    armory::Armory armory = on_page(8);
    armory.gear_slot = 2;
    armory.gear_item = 999999;  // not in the slot: the slot's first piece
    // An item id that does not belong to the open slot falls back to a piece of that slot, so a
    // stale selection still gives something to show. Null is left for a slot without pieces.
    const class_gear::Item* first = armory_equipment::selected_item(armory, profile.meta);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->slot, 2u);
    armory.gear_slot = 9;  // the Beastkeeper has no off hand
    EXPECT_EQ(armory_equipment::selected_item(armory, profile.meta), nullptr);

    const combat::ForestData data = forest();
    // Counts the class 4 items that have a drop source. An item may have no lines at all, so the
    // check that the count is above zero proves that the suffix test ran on real lines.
    std::size_t dropped = 0;
    for (const class_gear::Item& item : *class_gear::ITEMS) {
        if (item.class_id != 4) continue;
        const std::vector<std::string> lines = armory_equipment::drop_lines(item.id, data.bosses);
        for (const std::string& line : lines) EXPECT_TRUE(line.ends_with("% base drop chance")) << line;
        dropped += !lines.empty();
    }
    EXPECT_GT(dropped, 0u);
}

TEST(armory_equipment, page_enables_changes_only_between_runs_and_off_the_inspection_page) {
    // Pages 8, 2 and 1 show the same equipment view; what differs is the button to the other view,
    // the length of the slot labels and whether changes are allowed.
    struct Case {
        std::uint64_t page;
        bool between_runs;
        std::uint32_t width;
    };
    const profile::Profile profile = veteran();
    for (const Case& c : {Case{8, true, 1800}, Case{2, false, 1800}, Case{1, true, 1199}}) {
        armory::Armory armory = on_page(c.page, c.width);
        armory.gear_slot = 0;
        Menu menu;
        menu.build([&](auto& commands, auto body, auto& icons) {
            armory_equipment::spawn_equipment_page(commands, body, icons, armory, profile.meta, forest().bosses,
                                                   c.between_runs);
        });
        const auto all = controls(menu.world, menu.body);
        // Nine slot controls agree with slot_count(4), the class of the veteran profile.
        EXPECT_EQ(with_kind(all, ArmoryAction::ClassGearSlot).size(), 9u);
        // Whether a change is allowed depends here on between_runs alone: pages 8 and 1 both
        // enable the controls, and page 2 disables them because it is built over a paused run.
        const bool changes = c.between_runs;
        // Both kinds must be present even when locked. The loops below would otherwise pass on
        // empty lists.
        EXPECT_FALSE(with_kind(all, ArmoryAction::EquipClassGear).empty());
        EXPECT_FALSE(with_kind(all, ArmoryAction::CosmeticClassGear).empty());
        for (const Control& control : with_kind(all, ArmoryAction::EquipClassGear)) EXPECT_EQ(control.enabled, changes);
        for (const Control& control : with_kind(all, ArmoryAction::CosmeticClassGear))
            EXPECT_EQ(control.enabled, changes);
        EXPECT_NE(find_control(all, c.page == 8 ? "Collection" : "Prepare"), nullptr);
        // Below 1200 the slot label drops its count, so 1199 gives "Head" and 1800 gives "Head
        // 3/6".
        EXPECT_NE(find_control(all, c.width < 1200 ? "Head" : "Head  3/6"), nullptr);
        EXPECT_TRUE(has_text(menu.world, menu.body, "This item's bonuses are active."));
    }
}

TEST(armory_codex, groups_order_and_discovery_keys) {
    // The player's own class moves to the front and is not repeated later; the others keep the
    // order 1 to 9 and class 0 comes last. For class 0 nothing moves, so it stays at the end.
    EXPECT_EQ(armory_codex::class_order(4), (std::vector<std::uint64_t>{4, 1, 2, 3, 5, 6, 7, 8, 9, 0}));
    EXPECT_EQ(armory_codex::class_order(0), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
    // A discovery key is the kind, a colon and the plain number, compared as text. "amulet:07"
    // therefore does not count as 7, and the same number under another kind is a separate
    // discovery.
    EXPECT_TRUE(armory_codex::discovered({"amulet:7"}, "amulet", 7));
    EXPECT_FALSE(armory_codex::discovered({"amulet:07"}, "amulet", 7));
    EXPECT_FALSE(armory_codex::discovered({"amulet:7"}, "jewelry", 7));
    // Amulet entries are numbered straight after the jewelry, so the first one moves whenever the
    // jewelry table grows.
    EXPECT_EQ(armory_codex::amulet_entry(0), 135u + equipment::JEWELRY->size());
    // Every amulet lands in at least one group.
    std::vector<bool> listed(amulets::DEFINITIONS->size(), false);
    // An amulet may belong to several groups, since marking it twice changes nothing. One left in
    // no group would have no place on the page, and the count of unmarked amulets would rise above
    // zero.
    for (std::uint64_t c = 0; c <= 9; ++c)
        for (std::uint64_t r : armory_codex::class_amulets(c)) listed[r] = true;
    for (std::uint64_t r : armory_codex::special_amulets()) listed[r] = true;
    for (std::uint64_t r : armory_codex::shared_amulets()) listed[r] = true;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), false), 0);
}

TEST(armory_codex, page_counts_discoveries_and_marks_the_selection) {
    for (const bool fresh : {true, false}) {
        const profile::Profile profile = fresh ? profile::default_profile() : veteran();
        armory::Armory armory = on_page(3);
        // The selection is an entry number shared by all codex groups, not an index into the
        // jewelry table, so it has to go through jewelry_entry.
        armory.selection = armory_codex::jewelry_entry(0);
        Menu menu;
        menu.build([&](auto& commands, auto body, auto& icons) {
            armory_codex::build_codex(commands, body, icons, armory, profile, forest(), true);
        });
        const std::size_t total = equipment::JEWELRY->size() + amulets::DEFINITIONS->size();
        // The veteran's count is the size of the seen list, which holds only while each of its
        // keys is a distinct jewelry or amulet entry.
        const std::size_t found = fresh ? 0 : profile.meta.seen.size();
        EXPECT_TRUE(has_text(menu.world, menu.body,
                             std::to_string(found) + " / " + std::to_string(total) + " unique discoveries"));
        EXPECT_EQ(has_text(menu.world, menu.body, "Undiscovered"), fresh);
        const std::string own = fresh ? "Swordmaster - your class" : "Beastkeeper - your class";
        EXPECT_TRUE(has_text(menu.world, menu.body, own));
        // Checks both that a selected tile carries the chosen entry and that there is exactly one,
        // so an entry drawn twice with the highlight would fail.
        std::size_t selected = 0;
        for (const Control& tile : with_kind(controls(menu.world, menu.body), ArmoryAction::Select))
            if (menu.world.get<armory_view::ItemTile>(tile.entity)->selected) {
                ++selected;
                EXPECT_EQ(tile.action.value, armory_codex::jewelry_entry(0));
            }
        EXPECT_EQ(selected, 1u);
    }
}

TEST(armory_appearance, controls_follow_the_skin_and_the_run) {
    // The skin number decides the label, while custom says whether a skin is stored in the
    // profile. An empty arms string means that no arms control may appear.
    struct Case {
        std::uint64_t skin;
        bool custom, slim, between_runs;
        std::string skin_label, arms;
    };
    // Skin 3 is labelled as custom with or without a stored skin, and without one the arms read as
    // wide. Skins 1 and 2 offer no choice of arms.
    for (const Case& c :
         {Case{1, false, false, true, "Skin: Tesmer", ""}, Case{3, true, true, true, "Skin: Custom skin", "Arms: Slim"},
          Case{3, false, false, true, "Skin: Custom skin", "Arms: Wide"},
          Case{2, false, false, false, "Skin: Class skin", ""}}) {
        profile::Profile profile = leather();
        profile.meta.skin = c.skin;
        if (c.custom) profile.meta.custom_skin = meta_progress::CustomSkin{{}, c.slim};
        Menu menu;
        menu.build([&](auto& commands, auto body, auto& icons) {
            armory_appearance::build_appearance(commands, body, icons, on_page(7), profile.meta, {}, c.between_runs);
        });
        const auto all = controls(menu.world, menu.body);
        ASSERT_NE(find_control(all, c.skin_label), nullptr);
        EXPECT_EQ(state_of(all, c.skin_label), int(c.between_runs));
        EXPECT_EQ(with_kind(all, ArmoryAction::SkinArms).size(), c.arms.empty() ? 0u : 1u);
        if (!c.arms.empty()) {
            EXPECT_NE(find_control(all, c.arms), nullptr);
        }
        // The head was found, the feet never: only found pieces can be hidden.
        EXPECT_EQ(state_of(all, "Head: Shown"), int(c.between_runs));
        // This stays 0 between runs as well, because the missing piece locks it and not the run.
        EXPECT_EQ(state_of(all, "Feet: Shown"), 0);
        // The preview controls change nothing in the profile, so the Equipment switch and the
        // rotation stay usable over a paused run.
        EXPECT_EQ(state_of(all, "Equipment"), 1);
        EXPECT_FALSE(with_kind(all, ArmoryAction::Rotate).empty());
        for (const Control& rotate : with_kind(all, ArmoryAction::Rotate)) EXPECT_TRUE(rotate.enabled);
    }
}

TEST(armory_appearance, a_name_is_shown_as_typed_with_its_caret_while_edited) {
    // The names mix letters, digits and a space to show that they reach the screen unaltered.
    struct Case {
        std::string name;
        bool editing;
    };
    for (const Case& c : {Case{"Rook12345", true}, Case{"Ace 2024", true}, Case{"Ace 2024", false}}) {
        armory::Armory armory = on_page(7, 1100);
        profile::Profile profile = leather();
        profile.meta.name = c.name;
        armory.editing_name = c.editing;
        // The buffer is left empty when nobody is typing, so the button can only get its text from
        // the saved name.
        armory.name_buffer = c.editing ? c.name : "";
        Menu menu;
        menu.build([&](auto& commands, auto body, auto& icons) {
            armory_appearance::build_appearance(commands, body, icons, armory, profile.meta, {}, true);
        });
        const std::string button = c.editing ? c.name + "|" : c.name;
        EXPECT_NE(find_control(controls(menu.world, menu.body), button), nullptr) << button;
        // The title above the preview, and the button when it is not being edited.
        EXPECT_EQ(count_text(menu.world, menu.body, c.name), c.editing ? 1u : 2u) << c.name;
        EXPECT_TRUE(has_text(menu.world, menu.body, "Drag: rotate"));
        EXPECT_EQ(has_text(menu.world, menu.body, "Enter: save | Esc: cancel"), c.editing);
    }
}

TEST(armory_rewards, fresh_profile_and_veteran) {
    {
        Menu menu;
        menu.build([&](auto& commands, auto body, auto& icons) {
            armory_rewards::build_rewards_page(commands, body, icons, on_page(5, 1199), profile::default_profile(),
                                               true);
        });
        EXPECT_TRUE(has_text(menu.world, menu.body, "Achievements  0 / 6"));
        EXPECT_TRUE(has_text(menu.world, menu.body, "0 points available"));
        EXPECT_TRUE(has_text(menu.world, menu.body, "0 / 500"));
        EXPECT_TRUE(has_text(menu.world, menu.body, "Complete 10 runs to unlock."));
        EXPECT_TRUE(has_text(menu.world, menu.body, "Win Vovovo Vuzar to unlock."));
        // With no points, runs or wins there is nothing to claim or buy, so each control must be
        // disabled. The list has to be non-empty first, or the loop would prove nothing.
        EXPECT_FALSE(controls(menu.world, menu.body).empty());
        for (const Control& control : controls(menu.world, menu.body)) EXPECT_FALSE(control.enabled) << control.label;
    }
    const profile::Profile profile = veteran();
    armory::Armory armory = on_page(6);
    armory.pending_perks = std::pair<std::uint8_t, std::uint8_t>{1, 1};  // equal to the saved ranks
    Menu menu;
    menu.build([&](auto& commands, auto body, auto& icons) {
        armory_rewards::build_rewards_page(commands, body, icons, armory, profile, true);
    });
    const auto all = controls(menu.world, menu.body);
    EXPECT_TRUE(has_text(menu.world, menu.body, "60 account points earned"));
    // With ranks 1 and 1 pending, 30 of the 60 earned points are spent and 30 remain, enough for
    // each Perk control to stay enabled.
    EXPECT_TRUE(has_text(menu.world, menu.body, "30 points available"));
    EXPECT_TRUE(has_text(menu.world, menu.body, "500 / 500  Complete"));
    // Confirm needs a difference from the saved ranks, while Undo only needs a pending choice,
    // even one that changes nothing.
    EXPECT_EQ(state_of(all, "Confirm"), 0);
    EXPECT_EQ(state_of(all, "Undo"), 1);
    EXPECT_EQ(state_of(all, "Reset perks"), 1);
    EXPECT_FALSE(with_kind(all, ArmoryAction::Perk).empty());
    for (const Control& plus : with_kind(all, ArmoryAction::Perk)) EXPECT_TRUE(plus.enabled);
}

TEST(armory_rewards, collector_counts_pool_entries_or_leather_pieces) {
    const auto legacy = armory_rewards::achievement_progress(leather());
    // Index 5 is the collector achievement. Without class gear it counts leather pieces, 3 of 5
    // here.
    EXPECT_FLOAT_EQ(legacy[5].value, 3.0f);
    EXPECT_FLOAT_EQ(legacy[5].target, 5.0f);
    const profile::Profile profile = veteran();
    const auto ids = armory_rewards::class_pool_item_ids(profile.meta);
    const auto gear = armory_rewards::achievement_progress(profile);
    // With class gear the target is the size of the class item pool. An empty pool gives a target
    // of 1, so the target is not zero.
    EXPECT_FLOAT_EQ(gear[5].target, ids.empty() ? 1.0f : static_cast<float>(ids.size()));
    EXPECT_FLOAT_EQ(gear[3].value, 500.0f);  // kills are capped at the target
    // Raising the first rank from 1 to 3 leaves none of the 30 points that remain at ranks 1 and
    // 1.
    EXPECT_EQ(armory_rewards::available_points(profile.meta, {3, 1}), 0u);
}

}  // namespace

namespace {

TEST(armory_details, equipping_a_position_with_nothing_worn_changes_nothing) {
    profile::Profile geared = veteran();
    // Works on a copy. equip_position edits the progress in place and returns whether it changed
    // anything.
    meta_progress::MetaProgress meta = geared.meta;
    // Position 2 (legs) is worn in the fixture; take it off, then try again with nothing worn.
    ASSERT_TRUE(class_progression::is_equipped(meta, 2));
    EXPECT_TRUE(armory_details::equip_position(meta, 2));
    EXPECT_FALSE(class_progression::is_equipped(meta, 2));
    // The snapshot is taken after the piece came off, so the comparison covers the whole progress
    // record and not just the worn flag.
    const meta_progress::MetaProgress bare = meta;
    EXPECT_FALSE(armory_details::equip_position(meta, 2));
    EXPECT_EQ(meta, bare);

    meta_progress::MetaProgress legacy = pages_fixture::leather().meta;
    // Leather pieces follow the same contract through their own flags: a collected one goes on,
    // and one never found is refused.
    EXPECT_TRUE(armory_details::equip_position(legacy, 3));
    EXPECT_TRUE(legacy.equipped[3]);
    EXPECT_FALSE(armory_details::equip_position(legacy, 1));  // never collected
}

}  // namespace
