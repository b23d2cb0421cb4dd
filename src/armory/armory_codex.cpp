/*
 * Builds the codex page as a tree of UI entities: a titled section of icon tiles for each amulet
 * group, then rings, trinkets and shared amulets, with the overall count and bar below the scroll
 * area. A table row takes two forms here. As a text key such as "amulet:7" it is searched for in
 * the profile's seen list to decide whether its tile is lit, and as an entry number it is what a
 * click on the tile selects and what the current selection is compared with. Nothing is kept
 * between calls, so the page shows the profile and armory state passed in.
 */
#include "armory/armory_codex.hpp"

#include <algorithm>
#include <set>

#include "armory/armory_details.hpp"
#include "armory/armory_pages.hpp"
#include "armory/armory_talents.hpp"
#include "armory/armory_view.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "catalogues/items/equipment.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "engine/ui/ui_draw.hpp"
#include "hud/hud_view.hpp"
#include "support/stop.hpp"
#include "world/texture_lookup.hpp"

namespace armory_codex {

using namespace armory_pages;
using Kind = armory::ArmoryAction::Kind;
using engine::Val;

// Entry numbers for jewelry start at 135, so row 0 is 135 and row 5 is 140. entry_icon in
// armory_details.cpp undoes this sum with the number 135 written out, so the two have to change
// together.
std::uint64_t jewelry_entry(std::uint64_t row) { return FIRST_ENTRY + row; }
// Amulets follow straight after the last jewel: with 20 jewelry rows, amulet row 0 would be entry
// 155. Adding a jewel therefore shifts every amulet entry by one.
std::uint64_t amulet_entry(std::uint64_t row) { return FIRST_ENTRY + equipment::JEWELRY->size() + row; }

// Looks for an exact match such as "jewelry:3". The number is the row's place in its table, so
// moving or inserting rows would make keys recorded earlier light up different items.
bool discovered(const std::vector<std::string>& seen, std::string_view prefix, std::uint64_t row) {
    const std::string key = std::string(prefix) + ":" + std::to_string(row);
    return std::find(seen.begin(), seen.end(), key) != seen.end();
}

// Gives ten ids whatever the argument. Class 3 yields 3, 1, 2, 4 to 9, 0. Class 0 or a value above
// 9 is not put in front, which leaves 1 to 9 and then 0, so no id appears twice.
std::vector<std::uint64_t> class_order(std::uint64_t player_class) {
    std::vector<std::uint64_t> order;
    if (player_class >= 1 && player_class <= 9) order.push_back(player_class);
    for (std::uint64_t c = 1; c <= 9; ++c)
        if (c != player_class) order.push_back(c);
    order.push_back(0);
    return order;
}

namespace {

// Collects the indices, not the amulets, because both the seen key and the entry number are made
// from the row. Walking the table from the start keeps the result in ascending order.
template <class Keep>
std::vector<std::uint64_t> amulet_rows(Keep keep) {
    std::vector<std::uint64_t> rows;
    const auto& table = *amulets::DEFINITIONS;
    for (std::uint64_t r = 0; r < table.size(); ++r)
        if (keep(table[r])) rows.push_back(r);
    return rows;
}

}  // namespace

// The captured class_id is only used while amulet_rows runs, so holding it by reference is enough.
std::vector<std::uint64_t> class_amulets(std::uint64_t class_id) {
    return amulet_rows([&](const amulets::Definition& amulet) { return arsenal::in_class_pool(class_id, amulet); });
}
std::vector<std::uint64_t> special_amulets() { return amulet_rows(arsenal::in_no_class_pool); }
// An amulet counts as shared when it carries no spell, which is also why spawn_amulet_section
// draws no small spell icon on these tiles.
std::vector<std::uint64_t> shared_amulets() {
    return amulet_rows([](const amulets::Definition& amulet) { return !amulet.spell.has_value(); });
}

// Lays out a row with a fixed-width heading on the left and a growing grid on the right. Only the
// empty grid is returned, and the caller adds the tiles. The counts are printed as given, so found
// has to be worked out before the call.
engine::Entity spawn_discovery_section(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                                       std::string title, std::size_t found, std::size_t total, bool compact) {
    const engine::Entity row = armory_view::spawn_menu_row(commands, parent);
    engine::Node row_node;
    row_node.width = Val::percent(100);
    row_node.padding = engine::UiRect::px(0, 0, 4, 4);
    row_node.align_items = engine::AlignItems::Center;
    row_node.column_gap = Val::px(18);
    row_node.flex_shrink = 0.0f;
    commands.entity(row).insert(row_node);

    const engine::Entity heading = armory_view::spawn_fill_column(commands, row);
    engine::Node heading_node;
    // Wide enough for the longest one-word class name ("Swordmaster -") beside its tiles.
    heading_node.width = Val::px(compact ? 124 : 170);
    heading_node.min_width = Val::px(0);
    heading_node.flex_direction = engine::FlexDirection::Column;
    heading_node.row_gap = Val::px(6);
    heading_node.flex_shrink = 0.0f;
    commands.entity(heading).insert(heading_node);
    armory_view::spawn_menu_text(commands, heading, icons, std::move(title), 16, armory_view::LABEL);
    armory_view::spawn_menu_text(commands, heading, icons, std::to_string(found) + " / " + std::to_string(total), 12,
                                 armory_view::LABEL_DISABLED);

    const engine::Entity grid = armory_view::spawn_wrap_row(commands, row);
    engine::Node grid_node;
    grid_node.min_width = Val::px(0);
    // A zero basis with growth gives the grid the width the heading leaves over, not the width of
    // all its tiles in one line. Together with the zero minimum width this is what makes the tiles
    // wrap inside the row.
    grid_node.flex_basis = Val::px(0);
    grid_node.flex_grow = 1.0f;
    grid_node.flex_shrink = 1.0f;
    grid_node.flex_wrap = engine::FlexWrap::Wrap;
    grid_node.row_gap = Val::px(6);
    grid_node.column_gap = Val::px(6);
    commands.entity(grid).insert(grid_node);
    return grid;
}

// Draws one group in two passes over the same rows: the first counts the discovered ones, because
// the heading is spawned before the tiles, and the second spawns the tiles. An empty list still
// gives a heading with "0 / 0".
void spawn_amulet_section(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                          std::uint64_t selected, std::uint32_t menu_width, const std::vector<std::string>& seen,
                          std::string title, const std::vector<std::uint64_t>& rows, float tile_size) {
    const bool compact = menu_width < NARROW_BELOW;
    std::size_t found = 0;
    // Each true result adds one to the count.
    for (std::uint64_t r : rows) found += discovered(seen, "amulet", r);
    const engine::Entity grid =
        spawn_discovery_section(commands, parent, icons, std::move(title), found, rows.size(), compact);
    const auto& table = *amulets::DEFINITIONS;
    for (std::uint64_t r : rows) {
        const amulets::Definition& amulet = table.at(r);
        const std::uint64_t entry = amulet_entry(r);
        const engine::Color rarity = engine::Color::srgb_u8(hud::rarity_colour(amulet.rarity));
        const engine::Entity tile =
            armory_view::spawn_advancement_frame(commands, grid, icons, amulet.icon, act(Kind::Select, entry),
                                                 selected == entry, discovered(seen, "amulet", r), tile_size);
        // The badge, the stripe and the small spell icon are children of the tile with absolute
        // positions, so they lie over the amulet's picture and take no room in the grid's layout.
        const engine::Entity badge = armory_view::spawn_menu_text(commands, tile, icons, "A", 12, rarity);
        engine::Node badge_node;
        badge_node.position_type = engine::PositionType::Absolute;
        badge_node.left = Val::px(2);
        badge_node.bottom = Val::px(0);
        badge_node.padding = engine::UiRect::px(2, 2, 0, 0);
        commands.entity(badge).insert(badge_node, engine::BackgroundColor{engine::Color::srgb(0, 0, 0)});
        engine::Node stripe = absolute(Val::px(4), Val::px(2));
        // Eight pixels narrower than the tile: 40 on a 48 pixel tile, 32 on a 40 pixel one.
        stripe.width = Val::px(tile_size - 8.0f);
        stripe.height = Val::px(2);
        commands.spawn(stripe, engine::BackgroundColor{rarity}).set_parent(tile);
        if (amulet.spell) {
            // The icon takes two lookups: the spell number picks an upgrade number from
            // WEAPON_UPGRADES, and that number picks the key in UPGRADE_ICONS. The spell number
            // itself is not an icon index.
            const std::uint64_t upgrade = support::at_or_stop(progression::WEAPON_UPGRADES, *amulet.spell);
            engine::Node small;
            small.position_type = engine::PositionType::Absolute;
            small.right = Val::px(0);
            small.bottom = Val::px(0);
            // Three tenths of the tile, so 14.4 pixels on a wide menu and 12 on a compact one, in
            // the corner opposite the "A" badge.
            small.width = Val::px(0.3f * tile_size);
            small.height = Val::px(0.3f * tile_size);
            engine::ImageNode image = engine::ImageNode::of(
                hud::icon_handle(icons, support::at_or_stop(class_progression::UPGRADE_ICONS, upgrade)));
            image.image_mode = engine::NodeImageMode::stretch();
            commands.spawn(small, image).set_parent(tile);
        }
    }
}

// Fills the body with a panel of 75 percent and then the details panel, which takes the other 25.
// Whatever is spawned into the area scrolls, while the total and the bar go into the panel itself
// and stay in view.
void build_codex(engine::Commands& commands, engine::Entity body, const hud::IconCache& icons,
                 const armory::Armory& armory, const profile::Profile& profile, const combat::ForestData& forest,
                 bool between_runs) {
    const meta_progress::MetaProgress& meta = profile.meta;
    const bool compact = narrow(armory);
    const float tile = compact ? 40.0f : 48.0f;
    const std::uint64_t selected = armory.selection;
    const engine::Entity panel = armory_view::spawn_panel(commands, body, Val::percent(75));
    armory_view::spawn_section_heading(commands, panel, icons, "Codex");
    const engine::Entity area = armory_view::spawn_scroll_panel(commands, panel);
    armory_view::spawn_menu_text(commands, area, icons, "LEGENDARY AMULETS BY CLASS", 20, armory_view::LABEL);
    armory_view::spawn_menu_text(commands, area, icons,
                                 "Discovered when offered during a run. Dark entries have not been offered yet.", 14,
                                 armory_view::LABEL_DISABLED);
    for (std::uint64_t c : class_order(meta.archetype)) {
        // Class 0 is named here and not through CLASS_NAMES. The suffix goes to whichever group
        // equals the profile's archetype, the legacy explorer included.
        const std::string name = c == 0 ? "Explorer (legacy)" : std::string(armory_view::CLASS_NAMES.at(c));
        spawn_amulet_section(commands, area, icons, selected, armory.width, meta.seen,
                             name + (c == meta.archetype ? " - your class" : ""), class_amulets(c), tile);
    }
    spawn_amulet_section(commands, area, icons, selected, armory.width, meta.seen, "SPECIAL ABILITIES",
                         special_amulets(), tile);

    std::size_t found = 0;
    const auto& jewelry = *equipment::JEWELRY;
    // Rings and trinkets come from one table, split by slot. The total further down counts the
    // whole table, so a new slot value in it needs a place in this list for its discoveries to be
    // counted.
    for (std::uint64_t kind : {equipment::RING, equipment::TRINKET}) {
        std::vector<std::uint64_t> rows;
        for (std::uint64_t r = 0; r < jewelry.size(); ++r)
            if (jewelry[r].slot == kind) rows.push_back(r);
        std::size_t lit = 0;
        for (std::uint64_t r : rows) lit += discovered(meta.seen, "jewelry", r);
        found += lit;
        const engine::Entity grid = spawn_discovery_section(
            commands, area, icons, kind == equipment::RING ? "RINGS" : "TRINKETS", lit, rows.size(), compact);
        for (std::uint64_t r : rows)
            armory_view::spawn_advancement_frame(commands, grid, icons, jewelry[r].icon,
                                                 act(Kind::Select, jewelry_entry(r)), selected == jewelry_entry(r),
                                                 discovered(meta.seen, "jewelry", r), tile);
    }
    spawn_amulet_section(commands, area, icons, selected, armory.width, meta.seen, "SHARED AMULETS", shared_amulets(),
                         tile);

    const auto& table = *amulets::DEFINITIONS;
    // Amulets are counted from the table and not by adding up the sections, so one that appears in
    // several groups still counts once.
    for (std::uint64_t r = 0; r < table.size(); ++r) found += discovered(meta.seen, "amulet", r);
    const std::size_t total = jewelry.size() + table.size();
    armory_view::spawn_menu_text(commands, panel, icons,
                                 std::to_string(found) + " / " + std::to_string(total) + " unique discoveries", 14,
                                 armory_view::LABEL_DISABLED);
    armory_view::spawn_progress_bar(commands, panel, static_cast<float>(found) / static_cast<float>(total));

    armory_details::spawn_item_details(commands, body, icons, armory, profile, forest, between_runs);
}

// The set drops repeated keys and gives them back sorted. Keys that hud::made_at_run_time accepts
// are left out. An icon taken from any further table by this page has to be added here to be part
// of the check.
std::vector<std::string> looked_up_textures() {
    std::set<std::string> keys;
    const auto add = [&](std::string_view key) {
        if (!hud::made_at_run_time(key)) keys.emplace(key);
    };
    for (const amulets::Definition& amulet : amulets::DEFINITIONS.get()) add(amulet.icon);
    for (const equipment::Jewelry& jewel : equipment::JEWELRY.get()) add(jewel.icon);
    return {keys.begin(), keys.end()};
}

// Its keys join the start-up check.
const texture_lookup::Declared codex_keys(&looked_up_textures);

}  // namespace armory_codex
