/*
 * Builds two pages about the five pieces of the forest leather set: a log of what is collected and
 * a list of bosses with their pieces. Both use one slot number from 0 to 4 for the label, the icon
 * key, the piece name, the boss and the selection, so these lists have to stay in the same order.
 * Each page spawns the worn appearance first, its own panel second and the item details last, all
 * into the same body. The collected and worn states are asked of class_progression for each slot,
 * and nothing is stored here.
 */
#include "armory/armory_collection.hpp"

#include <set>

#include "armory/armory.hpp"
#include "armory/armory_details.hpp"
#include "armory/armory_pages.hpp"
#include "armory/armory_view.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "world/texture_lookup.hpp"

namespace armory_collection {

namespace cp = class_progression;
using namespace armory_pages;
using Kind = armory::ArmoryAction::Kind;
using engine::Val;

// Worn is tested first, so a piece that is both collected and equipped reads "Worn" and not
// "Found".
std::string_view slot_state(const meta_progress::MetaProgress& meta, std::size_t slot) {
    if (cp::is_equipped(meta, slot)) return "Worn";
    return cp::slot_collected(meta, slot) ? "Found" : "Missing";
}

// Adds one for each collected slot, giving 0 to 5. The log uses it for the set counter, the choice
// of heading and the progress bar, so these cannot disagree.
std::size_t collected_count(const meta_progress::MetaProgress& meta) {
    std::size_t count = 0;
    for (std::size_t p = 0; p < 5; ++p) count += cp::slot_collected(meta, p);
    return count;
}

namespace {

// The slot number doubles as the index into the forest's bosses. A slot without a boss gives an
// empty name, so the pages still build when the forest has fewer than five.
std::string boss_name(const combat::ForestData& forest, std::size_t slot) {
    return slot < forest.bosses.size() ? forest.bosses[slot].display_name : std::string{};
}

// A vertical stack with the given gap in pixels, used for the lines of text beside an icon.
engine::Node column(float gap) {
    engine::Node node;
    node.flex_direction = engine::FlexDirection::Column;
    node.row_gap = Val::px(gap);
    return node;
}

}  // namespace

// Shows the set twice: first a strip with all five slots and their states, then a larger tile for
// each piece still missing. Both send the same Select action with the slot number, so picking a
// piece in either place marks it in both and fills the details panel.
void build_collection_log(engine::Commands& commands, engine::Entity body, const hud::IconCache& icons,
                          const armory::Armory& armory, const profile::Profile& profile,
                          const combat::ForestData& forest, bool between_runs) {
    const meta_progress::MetaProgress& meta = profile.meta;
    const bool compact = narrow(armory);
    armory_details::spawn_worn_appearance(commands, body, icons, meta, armory.gear_position, compact);

    // The three panels share the full width: 25, 50 and 25 percent when compact, 23, 52 and 25
    // otherwise. The outer widths are set in armory_details.cpp, so changing one means changing
    // its neighbours.
    const engine::Entity panel = armory_view::spawn_panel(commands, body, Val::percent(compact ? 50 : 52));
    armory_view::spawn_section_heading(commands, panel, icons, "Collection log");
    armory_view::spawn_menu_button(commands, panel, icons, "Class equipment", act(Kind::Tab, 8), true);
    armory_view::spawn_menu_text(commands, panel, icons,
                                 std::string(armory_view::class_name(meta.archetype)) + "  |  Forest equipment", 14,
                                 armory_view::LABEL_DISABLED);
    const engine::Entity area = armory_view::spawn_scroll_panel(commands, panel);

    // Both arrays are indexed by slot, in the order of SLOT_LABELS, where 4 is the weapon.
    const std::array<std::string, 5> keys = cp::gear_keys(meta);
    const std::array<std::string, 5> names = cp::gear_names(meta);
    const std::size_t count = collected_count(meta);

    engine::Node set_node;
    set_node.width = Val::percent(100);
    set_node.align_items = engine::AlignItems::End;
    set_node.column_gap = Val::px(compact ? 6 : 12);
    const engine::Entity set = commands.spawn(set_node).set_parent(area).id();
    engine::Node label_node;
    label_node.width = Val::px(compact ? 66 : 120);
    // The label keeps its width and the five cells share what remains.
    label_node.flex_shrink = 0.0f;
    label_node.flex_direction = engine::FlexDirection::Column;
    label_node.row_gap = Val::px(8);
    const engine::Entity label = commands.spawn(label_node).set_parent(set).id();
    armory_view::spawn_menu_text(commands, label, icons, "Leather", compact ? 14 : 20, armory_view::LABEL);
    armory_view::spawn_menu_text(commands, label, icons, "Vovovo Vuzar", 12, armory_view::LABEL_DISABLED);
    armory_view::spawn_menu_text(commands, label, icons, std::to_string(count) + " / 5", 14, armory_view::HEADING);
    for (std::size_t p = 0; p < 5; ++p) {
        engine::Node cell_node;
        // Growth from a zero basis gives the five cells equal widths whatever the length of their
        // texts, so the icons stay evenly spaced.
        cell_node.flex_grow = 1.0f;
        cell_node.flex_basis = Val::px(0);
        cell_node.min_width = Val::px(0);
        cell_node.flex_direction = engine::FlexDirection::Column;
        cell_node.align_items = engine::AlignItems::Center;
        cell_node.row_gap = Val::px(10);
        const engine::Entity cell = commands.spawn(cell_node).set_parent(set).id();
        const bool collected = cp::slot_collected(meta, p);
        armory_view::spawn_menu_text(commands, cell, icons, std::string(SLOT_LABELS[p]), compact ? 10 : 14,
                                     armory_view::LABEL_DISABLED);
        // The collected flag is passed on its own, apart from the selection, so a missing piece
        // can still be selected to read about it.
        armory_view::spawn_advancement_frame(commands, cell, icons, keys[p], act(Kind::Select, p),
                                             armory.selection == p, collected, compact ? 44 : 80);
        armory_view::spawn_menu_text(commands, cell, icons, std::string(slot_state(meta, p)), compact ? 10 : 14,
                                     collected ? armory_view::LABEL : armory_view::LABEL_DISABLED);
    }

    // With all five collected the loop below skips every slot, and this line then stands alone
    // above an empty row.
    armory_view::spawn_menu_text(commands, area, icons,
                                 count == 5 ? "All forest equipment collected." : "STILL TO DISCOVER", 16,
                                 armory_view::HEADING);
    const engine::Entity missing = armory_view::spawn_wrap_row(commands, area);
    for (std::size_t p = 0; p < 5; ++p) {
        if (cp::slot_collected(meta, p)) continue;
        // Spawned with an empty label because the button serves as a container: the icon and the
        // two lines of text are added as its children below.
        const engine::Entity tile =
            armory_view::spawn_menu_button(commands, missing, icons, "", act(Kind::Select, p), true);
        engine::Node node;
        // Two tiles fit side by side at 48 percent, with 4 percent left for the gap between them.
        // A compact menu gives each tile a full line.
        node.width = Val::percent(compact ? 100 : 48);
        node.min_height = Val::px(70);
        node.padding = engine::UiRect::all(Val::px(8));
        node.align_items = engine::AlignItems::Center;
        node.column_gap = Val::px(10);
        node.flex_shrink = 0.0f;
        commands.entity(tile).insert(node, armory_view::ItemTile{armory.selection == p});
        armory_view::spawn_icon(commands, tile, icons, keys[p], compact ? 32 : 40);
        const engine::Entity texts = commands.spawn(column(4)).set_parent(tile).id();
        armory_view::spawn_menu_text(commands, texts, icons, names[p], 14, armory_view::LABEL);
        // The 60% is part of the text and not read from a drop value. The same figure is written
        // into both strings in build_drop_tables, so a changed chance has to be edited in each
        // place.
        armory_view::spawn_menu_text(commands, texts, icons, boss_name(forest, p) + "  |  60%", 12,
                                     armory_view::LABEL_DISABLED);
    }

    armory_view::spawn_menu_text(commands, panel, icons, "Select a piece for its bonuses and boss source.", 12,
                                 armory_view::LABEL_DISABLED);
    // This line and the bar go into the panel and not the scroll area, so the progress stays
    // visible while the list moves.
    armory_view::spawn_menu_text(commands, panel, icons, "Forest collection   " + std::to_string(count) + " / 5", 14,
                                 armory_view::HEADING);
    // The bar takes a fraction, so three collected pieces give 0.6. Dividing by 5.0f keeps the
    // division from being done in whole numbers.
    armory_view::spawn_progress_bar(commands, panel, static_cast<float>(count) / 5.0f);

    armory_details::spawn_item_details(commands, body, icons, armory, profile, forest, between_runs);
}

// Unlike the log's lower list, this one has a card for every slot, collected or not, so it can be
// used to look up any boss. The icon frame is what selects the piece; the card around it is
// spawned as a plain box with no action.
void build_drop_tables(engine::Commands& commands, engine::Entity body, const hud::IconCache& icons,
                       const armory::Armory& armory, const profile::Profile& profile, const combat::ForestData& forest,
                       bool between_runs) {
    const meta_progress::MetaProgress& meta = profile.meta;
    armory_details::spawn_worn_appearance(commands, body, icons, meta, armory.gear_position, narrow(armory));
    const engine::Entity panel = armory_view::spawn_panel(commands, body, Val::percent(52));
    armory_view::spawn_section_heading(commands, panel, icons, "Drop tables");
    armory_view::spawn_menu_text(commands, panel, icons, "Leather", 24, armory_view::TITLE);
    armory_view::spawn_menu_text(
        commands, panel, icons,
        "Leather equipment for your class. Each boss rolls its own piece; duplicates add nothing.", 14,
        armory_view::LABEL_DISABLED);
    const engine::Entity area = armory_view::spawn_scroll_panel(commands, panel);
    const std::array<std::string, 5> keys = cp::gear_keys(meta);
    const std::array<std::string, 5> names = cp::gear_names(meta);
    for (std::size_t p = 0; p < 5; ++p) {
        engine::Node card_node;
        card_node.width = Val::percent(100);
        card_node.min_height = Val::px(88);
        card_node.padding = engine::UiRect::all(Val::px(12));
        card_node.border = engine::UiRect::all(Val::px(1));
        card_node.align_items = engine::AlignItems::Center;
        card_node.column_gap = Val::px(16);
        card_node.flex_shrink = 0.0f;
        const engine::Entity card = commands
                                        .spawn(card_node, engine::BackgroundColor{engine::Color::srgb_u8(24, 27, 22)},
                                               engine::BorderColor::all(engine::Color::srgb_u8(66, 72, 57)))
                                        .set_parent(area)
                                        .id();
        const bool collected = cp::slot_collected(meta, p);
        armory_view::spawn_advancement_frame(commands, card, icons, keys[p], act(Kind::Select, p),
                                             armory.selection == p, collected, 52);
        const engine::Entity texts = commands.spawn(column(6)).set_parent(card).id();
        // Uses the same bounds test as boss_name. Without a boss for the slot the minute is 0 and
        // the name is empty, so the card still appears with its piece.
        const float minute = p < forest.bosses.size() ? forest.bosses[p].minute : 0.0f;
        armory_view::spawn_menu_text(commands, texts, icons,
                                     armory::detail::boss_time(minute) + "  " + boss_name(forest, p), 16,
                                     armory_view::LABEL);
        armory_view::spawn_menu_text(commands, texts, icons, names[p], 20, armory_view::TITLE);
        armory_view::spawn_menu_text(commands, texts, icons,
                                     collected ? "Collected  |  60% drop chance" : "Not collected  |  60% drop chance",
                                     14, armory_view::LABEL_DISABLED);
    }
    armory_details::spawn_item_details(commands, body, icons, armory, profile, forest, between_runs);
}

// Gathers the default gear keys and the two extra ones in a set, so a key that is in both is
// listed once and the result is sorted. The two extra keys are added by hand, so a further
// fallback icon has to be added here as well.
std::vector<std::string> looked_up_textures() {
    std::set<std::string> keys;
    const auto add = [&](std::string_view key) {
        if (!hud::made_at_run_time(key)) keys.emplace(key);
    };
    for (std::string_view key : cp::DEFAULT_GEAR_KEYS) add(key);
    // the miner's legacy weapon and the class piece shown when none is
    add("amethyst");
    add("sword");
    return {keys.begin(), keys.end()};
}

// Its keys join the start-up check.
const texture_lookup::Declared collection_keys(&looked_up_textures);

}  // namespace armory_collection
