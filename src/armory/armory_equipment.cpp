/*
 * Builds the equipment page from three sources: the fixed table of class gear, the owned and
 * equipped ids in the meta progress, and the slot and piece last picked in the armory state. The
 * table is first cut down to the current class, and slot buttons, grid and details all work from
 * that cut. Nothing here changes the armory or the profile: the buttons carry actions, and the
 * page shows their result when it is built again. The icon keys of the whole table are also handed
 * out for the texture check.
 */
#include "armory/armory_equipment.hpp"

#include <algorithm>
#include <set>

#include "armory/armory_pages.hpp"
#include "armory/armory_view.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/class_gear.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_draw.hpp"
#include "support/number_format.hpp"
#include "world/texture_lookup.hpp"

namespace armory_equipment {

namespace cp = class_progression;
using namespace armory_pages;
using Kind = armory::ArmoryAction::Kind;
using engine::Val;

// Slots are numbered from 0 in the order of GEAR_SLOT_NAMES, with the off hand last, so a count of
// 9 ends the list at Main Hand (8).
std::uint64_t slot_count(std::uint64_t class_id) { return class_id == 5 || class_id == 7 ? 10 : 9; }

namespace {

bool has(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The pointers lead into the shared table, not to copies, so pieces from two separate calls can be
// compared by address. Table order is kept, and it decides both the order of the grid and which
// piece counts as a slot's first.
std::vector<const class_gear::Item*> class_items(std::uint64_t class_id) {
    std::vector<const class_gear::Item*> items;
    for (const class_gear::Item& item : *class_gear::ITEMS)
        if (item.class_id == class_id) items.push_back(&item);
    return items;
}

// A slot past the end is held at the last name: 12 reads entry 9, not beyond the array.
std::string_view slot_name(std::uint64_t slot) { return GEAR_SLOT_NAMES[std::min<std::uint64_t>(slot, 9)]; }

}  // namespace

// One pass does both jobs: the first piece of the slot is remembered while the search for the
// chosen id goes on. The slot is tested before the id, so a gear_item left over from another slot
// can't match. The result is null when the class has no piece in the slot, and callers must check
// for that.
const class_gear::Item* selected_item(const armory::Armory& armory, const meta_progress::MetaProgress& meta) {
    const class_gear::Item* first = nullptr;
    for (const class_gear::Item* item : class_items(meta.archetype)) {
        if (item->slot != armory.gear_slot) continue;
        if (item->id == armory.gear_item) return item;
        if (!first) first = item;
    }
    return first;
}

// Only pools of zone 0 count. An item found in two such pools gives two entries, and one found in
// none gives an empty list. The pool's boss must be a valid index into bosses, as at() throws
// otherwise.
std::vector<std::string> drop_lines(std::uint32_t item, const std::vector<combat::BossDefinition>& bosses) {
    std::vector<std::string> lines;
    for (const class_gear::Pool& pool : *class_gear::POOLS) {
        if (pool.zone != 0) continue;
        for (const class_gear::Drop& drop : pool.items)
            if (drop.id == item) {
                // The chance is stored as a fraction: 0.25 becomes 25 and is printed without
                // decimals.
                const float percent = drop.chance * 100.0f;
                lines.push_back(bosses.at(pool.boss).display_name + "\n" + support::fixed(percent, 0) +
                                "% base drop chance");
            }
    }
    return lines;
}

// The three panels take 18, 47 and 35 percent, together the full width, so widening one means
// narrowing another.
void spawn_equipment_page(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                          const armory::Armory& armory, const meta_progress::MetaProgress& meta,
                          const std::vector<combat::BossDefinition>& bosses, bool between_runs) {
    const bool compact = narrow(armory);
    const std::uint64_t c = meta.archetype;
    const class_gear::Collection& gear = meta.class_gear;
    const std::vector<const class_gear::Item*> items = class_items(c);
    const class_gear::Item* chosen = selected_item(armory, meta);

    // Slots.
    const engine::Entity slots = armory_view::spawn_panel(commands, parent, Val::percent(18));
    armory_view::spawn_section_heading(commands, slots, icons, "Equipment");
    // Page 8 is this page reached from the collection, so the button leads back to page 1;
    // otherwise it leads to page 0.
    const bool from_collection = armory.page == 8;
    armory_view::spawn_menu_button(commands, slots, icons, from_collection ? "Collection" : "Prepare",
                                   act(Kind::Tab, from_collection ? 1 : 0), true);
    const engine::Entity slot_list = armory_view::spawn_scroll_panel(commands, slots);
    if (compact) {
        armory_view::restyle(commands, slot_list, [](engine::Node& node) { node.row_gap = Val::px(4); });
    }
    for (std::uint64_t s = 0; s < slot_count(c); ++s) {
        // Counts only this class's pieces in slot s. The 6 in the label below is fixed text, while
        // the total above the grid takes its size from the table.
        const auto owned = std::count_if(items.begin(), items.end(), [&](const class_gear::Item* item) {
            return item->slot == s && has(gear.owned, item->id);
        });
        const std::string label =
            compact ? std::string(slot_name(s)) : std::string(slot_name(s)) + "  " + std::to_string(owned) + "/6";
        const engine::Entity button =
            armory_view::spawn_menu_button(commands, slot_list, icons, label, act(Kind::ClassGearSlot, s), true);
        if (compact) {
            armory_view::restyle(commands, button, [](engine::Node& node) { node.min_height = Val::px(32); });
        }
    }

    // Pieces of the chosen slot.
    const engine::Entity grid_panel = armory_view::spawn_panel(commands, parent, Val::percent(47));
    armory_view::spawn_section_heading(commands, grid_panel, icons, std::string(slot_name(armory.gear_slot)));
    // Counting over the class's pieces, not over gear.owned, keeps owned ids of other classes out
    // of the total.
    const auto owned_total = std::count_if(items.begin(), items.end(),
                                           [&](const class_gear::Item* item) { return has(gear.owned, item->id); });
    armory_view::spawn_menu_text(commands, grid_panel, icons,
                                 std::to_string(owned_total) + " / " + std::to_string(items.size()) + " collected", 14,
                                 armory_view::LABEL_DISABLED);
    const engine::Entity grid =
        armory_view::spawn_wrap_row(commands, armory_view::spawn_scroll_panel(commands, grid_panel));
    for (const class_gear::Item* item : items) {
        if (item->slot != armory.gear_slot) continue;
        const engine::Entity tile = armory_view::spawn_fill_column(commands, grid);
        engine::Node node;
        // Three tiles take 90 percent of a row, or two take 92 when compact, which leaves the rest
        // for gaps. The zero minimum width lets a tile shrink below the width of its content.
        node.width = Val::percent(compact ? 46 : 30);
        node.min_width = Val::px(0);
        node.max_width = Val::px(220);
        node.padding = engine::UiRect::all(Val::px(compact ? 6 : 8));
        node.flex_direction = engine::FlexDirection::Column;
        node.align_items = engine::AlignItems::Center;
        node.row_gap = Val::px(8);
        commands.entity(tile).insert(node);
        const bool owned = has(gear.owned, item->id);
        const bool worn = has(gear.equipped, item->id);
        // The frame gets its action whether or not the piece is owned, so uncollected pieces can
        // be picked and read about too.
        armory_view::spawn_advancement_frame(commands, tile, icons, item->icon, act(Kind::ClassGearItem, item->id),
                                             item == chosen, owned, compact ? 40 : 64);
        armory_view::break_long_words(commands, armory_view::spawn_menu_text(commands, tile, icons, item->name,
                                                                             compact ? 12 : 14, armory_view::LABEL));
        armory_view::spawn_menu_text(commands, tile, icons,
                                     worn    ? "Equipped"
                                     : owned ? "Collected"
                                             : "Uncollected",
                                     12, worn ? armory_view::TITLE : armory_view::LABEL_DISABLED);
    }

    // Details of the chosen piece.
    const engine::Entity details =
        armory_view::spawn_scroll_panel(commands, armory_view::spawn_panel(commands, parent, Val::percent(35)));
    // The details panel is already spawned here, so the page keeps its three columns even when the
    // slot has no piece to show.
    if (!chosen) return;
    const bool owned = has(gear.owned, chosen->id);
    const bool worn = has(gear.equipped, chosen->id);
    armory_view::spawn_section_heading(commands, details, icons, chosen->name);
    armory_view::spawn_icon(commands, details, icons, chosen->icon, compact ? 64 : 88);
    armory_view::spawn_menu_text(commands, details, icons, cp::gear_stat_text(*chosen), compact ? 12 : 14,
                                 armory_view::TITLE);
    armory_view::spawn_menu_text(commands, details, icons, std::string(slot_name(chosen->slot)) + " equipment", 14,
                                 armory_view::LABEL_DISABLED);
    // Gear can't be changed during a live run. The same condition governs the appearance button
    // below.
    const bool enabled = between_runs && owned;
    armory_view::spawn_menu_button(commands, details, icons, worn ? "Unequip" : "Equip",
                                   act(Kind::EquipClassGear, chosen->id), enabled);
    // Only Head (0), Chest (2), Legs (4) and Feet (5) offer the appearance switch. Hiding is
    // recorded per class and slot, not per piece, so it holds when another piece is worn there,
    // and the action carries the slot.
    if (chosen->slot == 0 || chosen->slot == 2 || chosen->slot == 4 || chosen->slot == 5) {
        const std::array<std::uint64_t, 2> pair{c, chosen->slot};
        const bool hidden =
            std::find(gear.hidden_slots.begin(), gear.hidden_slots.end(), pair) != gear.hidden_slots.end();
        armory_view::spawn_menu_button(commands, details, icons, hidden ? "Show appearance" : "Hide appearance",
                                       act(Kind::CosmeticClassGear, chosen->slot), enabled);
    }
    const std::vector<std::string> drops = drop_lines(chosen->id, bosses);
    for (const std::string& line : drops)
        armory_view::spawn_menu_text(commands, details, icons, line, 14, armory_view::LABEL_DISABLED);
    // Also shown for a piece that drops only in other zones, since drop_lines skips those pools.
    if (drops.empty())
        armory_view::spawn_menu_text(commands, details, icons, "Not dropped in Vovovo Vuzar.", 14,
                                     armory_view::LABEL_DISABLED);
    if (!owned)
        armory_view::spawn_menu_text(commands, details, icons, "Collect this item to equip it.", 14,
                                     armory_view::LABEL_DISABLED);
    armory_view::spawn_menu_text(commands, details, icons,
                                 worn ? "This item's bonuses are active." : "Equip this item to activate its bonuses.",
                                 14, armory_view::LABEL_DISABLED);
}

// Covers every class, not just the current one. The set lists an icon shared by several pieces
// once, and keys of images made at run time are left out.
std::vector<std::string> looked_up_textures() {
    std::set<std::string> keys;
    const auto add = [&](std::string_view key) {
        if (!hud::made_at_run_time(key)) keys.emplace(key);
    };
    for (const class_gear::Item& item : class_gear::ITEMS.get()) add(item.icon);
    return {keys.begin(), keys.end()};
}

// Its keys join the start-up check.
const texture_lookup::Declared equipment_keys(&looked_up_textures);

}  // namespace armory_equipment
