/*
 * Builds the home page body as three scrolled panels of 30, 35 and 35 percent, spawned in that
 * order under the page body. One Builder carries the page context, the command buffer, the icons
 * and a single set of sizes through its three panel methods, so the panels work from the same
 * profile and the same layout width. The page only displays state: its controls carry an
 * ArmoryAction that says what a click asks for, and no method here edits the profile. Sizes are
 * picked once per spawn, so a new menu width shows up when the page is spawned again.
 */
#include "armory/armory_lobby.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "armory/ability_tooltip.hpp"
#include "armory/armory.hpp"
#include "armory/armory_bonuses.hpp"
#include "armory/armory_view.hpp"
#include "catalogues/classes/class_registry.hpp"
#include "catalogues/items/class_gear.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_draw.hpp"
#include "hud/hud.hpp"
#include "hud/hud_view.hpp"
#include "meta/profile.hpp"
#include "run/combat.hpp"
#include "support/saturate.hpp"
#include "support/stop.hpp"
#include "world/texture_lookup.hpp"

namespace armory_lobby {

using armory::ArmoryAction;
using armory_view::LABEL;
using armory_view::LABEL_DISABLED;
using armory_view::restyle;
using armory_view::TITLE;
using engine::Node;
using engine::Val;

// The position is the class id less one, and class_panel pairs entry k - 1 with the action for
// class k. Swapping two entries would make a tile select a different class from the one its label
// names. The line breaks inside two-word labels fix where those labels wrap.
const std::array<ClassTile, 9> CLASS_ICONS{{
    {"Swordmaster", "class_iron_sword"},
    {"Enchanter", "gear_book"},
    {"Miner", "class_iron_pickaxe"},
    {"Beastkeeper", "class_bow"},
    {"Treasure\nHunter", "class_iron_sword"},
    {"Brewer", "class_potion"},
    {"Redstone\nEngineer", "class_lightning_rod"},
    {"Netherbinder", "blaze_rod"},
    {"Farmer", "class_iron_hoe"},
}};

// The prefix includes the space, so "Theodore" keeps its first letters while "The Forest Warden"
// becomes "Forest Warden". The loop also reduces "The The Warden" to "Warden", and a name that is
// just "The " ends up empty. remove_prefix moves the view and leaves the caller's text alone.
std::string boss_line(float minute, std::string_view name) {
    while (name.starts_with("The ")) name.remove_prefix(4);
    return armory::detail::boss_time(minute) + "  " + std::string(name);
}

namespace {

// The length test has to come first, because this form of std::equal reads as many characters from
// b as a holds. The lambda takes unsigned char since std::tolower is undefined for negative
// values, which a plain char can give for bytes above 127.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// The units are mixed: tile_width and boss_width are percentages of the row, label is a font size,
// and the others are pixel or tile sizes. sizes_for fills the fields by position, so a new field
// must be added at the same place in both of its lists.
struct Sizes {
    float tile_width, tile_icon, label, start_tile, pool_tile, character_row, loadout_gap, loadout_tile, picture,
        boss_width;
};

// Below 1200 the class tiles are 47 percent wide, so two fit in a row (94 percent) with room for
// the gap; from 1200 on they are 31 percent and three fit (93 percent). Boss tiles go the other
// way, from one per row at 100 percent to two at 47. A width of 1199 gives label size 11, 1200
// gives 12 and 1700 gives 14.
Sizes sizes_for(std::uint32_t width) {
    if (width < 1200) return {47, 36, 11, 44, 36, 150, 6, 40, 90, 100};
    return {31, 48, width >= 1700 ? 14.0f : 12.0f, 56, 40, 220, 12, 52, 120, 47};
}

// Holds references to the page context, commands and icons, so it must not outlive the spawn call
// that made it.
struct Builder {
    const armory_view::PageContext& page;
    engine::Commands& commands;
    const hud::IconCache& icons;
    Sizes size;

    engine::Entity text(engine::Entity parent, std::string_view content, float font_size, engine::Color colour) {
        return armory_view::spawn_menu_text(commands, parent, icons, content, font_size, colour);
    }
    engine::Entity heading(engine::Entity parent, std::string_view content) {
        return armory_view::spawn_section_heading(commands, parent, icons, content);
    }
    engine::Entity scrolled_panel(float width_percent) {
        const engine::Entity panel = armory_view::spawn_panel(commands, page.body, Val::percent(width_percent));
        return armory_view::spawn_scroll_panel(commands, panel);
    }
    // The upgrade id picks the icon and is also stored on the frame as AbilityHover, while the
    // action is the caller's choice. That lets the starting abilities and the pool share one tile
    // but answer a click differently.
    engine::Entity ability_tile(engine::Entity parent, std::uint64_t upgrade, ArmoryAction action, float tile) {
        const engine::Entity frame = armory_view::spawn_advancement_frame(
            commands, parent, icons, support::at_or_stop(hud::UPGRADE_ICONS, upgrade), action, false, true, tile);
        commands.entity(frame).insert(armory_view::AbilityHover{upgrade});
        return frame;
    }

    void class_panel() {
        const auto& meta = page.profile.meta;
        const engine::Entity area = scrolled_panel(30);
        heading(area, "Class");
        const engine::Entity tiles = armory_view::spawn_wrap_row(commands, area);
        restyle(commands, tiles, [](Node& n) {
            n.row_gap = Val::px(10);
            n.column_gap = Val::px(6);
            n.justify_content = engine::JustifyContent::Center;
        });
        // Ids start at 1 because class 0 has no tile. With archetype 0 no tile is marked as chosen
        // and no label gets the title colour.
        for (std::uint64_t k = 1; k <= 9; ++k) {
            const ClassTile& entry = CLASS_ICONS[k - 1];
            const engine::Entity column = armory_view::spawn_fill_column(commands, tiles);
            restyle(commands, column, [w = size.tile_width](Node& n) {
                n.width = Val::percent(w);
                n.align_items = engine::AlignItems::Center;
                n.row_gap = Val::px(5);
                n.flex_shrink = 0.0f;
            });
            const engine::Entity tile = armory_view::spawn_advancement_frame(
                commands, column, icons, entry.icon, ArmoryAction::of(ArmoryAction::Archetype, k), k == meta.archetype,
                true, size.tile_icon);
            engine::ImageNode frame = engine::ImageNode::of(hud::required_image(icons, "adv_frame"));
            frame.image_mode = engine::NodeImageMode::stretch();
            commands.entity(tile).insert(armory::MenuEnabled{page.between_runs}, frame);
            // The label sits in a box of fixed height, so a one-line "Miner" and a two-line
            // "Treasure\nHunter" take the same space and the tiles in a row stay aligned.
            Node box;
            box.width = Val::percent(100);
            box.height = Val::px(40);
            box.justify_content = engine::JustifyContent::Center;
            const engine::Entity holder = commands.spawn(box).set_parent(column).id();
            const engine::Entity label =
                text(holder, entry.label, size.label, k == meta.archetype ? TITLE : LABEL_DISABLED);
            // Spawning goes through the command buffer, so the text's component is reached from a
            // queued command that runs against the world later. The entity is captured by value
            // because this loop's locals are gone by then, and the null test covers an entity
            // without a Text.
            commands.queue([label](engine::World& world) {
                if (auto* t = world.get_mut<engine::Text>(label)) t->justify = engine::Justify::Center;
            });
            armory_view::break_long_words(commands, label);
        }
        armory_view::spawn_divider(commands, area);

        // Null when the registry has no entry for the archetype. The lines below then fall back to
        // a fixed description, 230 health, and 12 abilities for class 0 or none for another id.
        const class_registry::Class* row = class_registry::class_of(meta.archetype);
        text(area, armory_view::class_name(meta.archetype), 24, TITLE);
        text(area,
             row ? std::string_view(row->description) : "A resourceful adventurer with bows, blades and clever tools.",
             16, LABEL);
        const engine::Entity facts = armory_view::spawn_wrap_row(commands, area);
        const std::uint32_t health = row ? support::saturating_cast<std::uint32_t>(row->base_hp) : 230;
        const std::size_t abilities = row ? row->ability_slots.size() : meta.archetype == 0 ? 12 : 0;
        text(facts, "Health: " + std::to_string(health), 14, LABEL_DISABLED);
        text(facts, "Abilities: " + std::to_string(abilities), 14, LABEL_DISABLED);

        heading(area, "Starts with");
        const engine::Entity starts = armory_view::spawn_wrap_row(commands, area);
        std::string names;
        // The separator goes in before each name but the first, so two abilities read "A + B" and
        // an empty list leaves an empty text.
        for (std::uint64_t u : class_progression::starting_abilities(meta)) {
            ability_tile(starts, u, ArmoryAction::of(ArmoryAction::StartingAbility, u), size.start_tile);
            if (!names.empty()) names += " + ";
            names += support::at_or_stop(hud::UPGRADE_NAMES, u);
        }
        text(area, names, 16, LABEL);

        heading(area, "Ability pool");
        const engine::Entity pool = armory_view::spawn_wrap_row(commands, area);
        restyle(commands, pool, [](Node& n) {
            n.row_gap = Val::px(4);
            n.column_gap = Val::px(4);
        });
        // Class 0 gets weapon slots 0 to 11, which must stay in step with the count of 12 shown
        // under "Abilities" above. An unknown class other than 0 keeps the list empty and its pool
        // shows no tiles.
        std::vector<std::uint64_t> slots;
        if (row) slots = row->ability_slots;
        else if (meta.archetype == 0)
            for (std::uint64_t w = 0; w < 12; ++w) slots.push_back(w);
        for (std::uint64_t w : slots) {
            // A slot number is not an upgrade id. The table turns one into the other, and both the
            // tile and its Select action use the upgrade id.
            const std::uint64_t u = support::at_or_stop(progression::WEAPON_UPGRADES, w);
            const engine::Entity tile =
                ability_tile(pool, u, ArmoryAction::of(ArmoryAction::Select, u), size.pool_tile);
            engine::ImageNode frame = engine::ImageNode::of(hud::required_image(icons, "adv_frame"));
            frame.image_mode = engine::NodeImageMode::stretch();
            commands.entity(tile).insert(frame);
        }
    }

    void character_panel() {
        const auto& meta = page.profile.meta;
        const auto& armory = page.armory;
        const engine::Entity area = scrolled_panel(35);
        const engine::Entity character = armory_view::spawn_menu_row(commands, area);
        // The row grows when a long class name wraps, rather than pushing the name button out
        // of the panel.
        restyle(commands, character, [h = size.character_row](Node& n) {
            n.min_height = Val::px(h);
            n.column_gap = Val::px(20);
        });
        Node surface;
        surface.width = Val::percent(30);
        surface.height = Val::px(size.character_row);
        // A long name gives way beside it, never the preview.
        surface.flex_shrink = 0.0f;
        engine::ImageNode picture = engine::ImageNode::of(page.preview);
        picture.image_mode = engine::NodeImageMode::stretch();
        commands
            .spawn(surface, picture, armory::PreviewSurface{}, engine::Interaction::None, engine::FocusPolicy::Block)
            .set_parent(character);

        const engine::Entity column = armory_view::spawn_fill_column(commands, character);
        // While a name is being typed the button shows the edit buffer with a bar as the caret.
        // The bar is added to this copy, so it never becomes part of the buffer.
        const std::string name = armory.editing_name ? armory.name_buffer + "|" : meta.name;
        armory_view::spawn_menu_button(commands, column, icons, name, ArmoryAction::of(ArmoryAction::Name),
                                       page.between_runs);
        text(column, armory_view::class_name(meta.archetype), 20, TITLE);
        const std::string_view skin = meta_progress::skin_label(meta.skin);
        // The skin's label is left out when it would repeat the player's name in another case,
        // such as "miner" beside "Miner".
        if (!same_ignoring_ascii_case(skin, meta.name)) text(column, skin, 14, LABEL_DISABLED);
        if (armory.editing_name) text(column, "Enter: save | Esc: cancel", 12, LABEL_DISABLED);
        const engine::Entity turn = armory_view::spawn_menu_row(commands, column);
        armory_view::spawn_menu_button(commands, turn, icons, "<", ArmoryAction::rotate(-1), true);
        armory_view::spawn_menu_button(commands, turn, icons, ">", ArmoryAction::rotate(1), true);

        heading(area, "Loadout");
        const engine::Entity loadout = armory_view::spawn_wrap_row(commands, area);
        restyle(commands, loadout, [gap = size.loadout_gap](Node& n) {
            n.row_gap = Val::px(6);
            n.column_gap = Val::px(gap);
            n.justify_content = engine::JustifyContent::Center;
        });
        const std::array<std::string, 5> keys = class_progression::gear_keys(meta);
        // The loop index is the equipment slot: it selects the icon key, the Gear action's
        // argument and the equipped and collected flags, so all of them must keep the same slot
        // order.
        for (std::size_t p = 0; p < 5; ++p)
            armory_view::spawn_advancement_frame(
                commands, loadout, icons, keys[p], ArmoryAction::of(ArmoryAction::Gear, p),
                class_progression::is_equipped(meta, p), class_progression::slot_collected(meta, p), size.loadout_tile);

        // With class gear in use, the total is the number of catalogue items for this class and
        // the count is how many of them are owned: 2 owned out of 8 shows "2 / 8" and fills the
        // bar to 0.25. Otherwise the count is the number of set collected flags, out of 5. Owned
        // ids of other classes don't count, because the loop walks this class's items.
        std::size_t count = 0;
        std::size_t total = 5;
        if (meta.archetype != 0 && armory_view::uses_class_gear(page.profile)) {
            total = 0;
            for (const class_gear::Item& item : *class_gear::ITEMS) {
                if (item.class_id != meta.archetype) continue;
                ++total;
                count += std::find(meta.class_gear.owned.begin(), meta.class_gear.owned.end(), item.id) !=
                         meta.class_gear.owned.end();
            }
        } else {
            count = static_cast<std::size_t>(std::count(meta.collected.begin(), meta.collected.end(), true));
        }
        text(area, "Collection   " + std::to_string(count) + " / " + std::to_string(total), 14, LABEL_DISABLED);
        // A class without catalogue items has a total of 0, and the test keeps the division from
        // being done then.
        armory_view::spawn_progress_bar(commands, area,
                                        total ? static_cast<float>(count) / static_cast<float>(total) : 0.0f);
        text(area,
             count == 0 ? "Bosses drop permanent equipment for your class."
                        : "Your collected equipment stays with this class.",
             14, LABEL_DISABLED);

        const engine::Entity appearance_row = armory_view::spawn_menu_row(commands, area);
        const engine::Entity appearance = armory_view::spawn_menu_button(commands, appearance_row, icons, "Appearance",
                                                                         ArmoryAction::of(ArmoryAction::Tab, 7), true);
        // A zero basis with a grow factor of 1 makes the button take the row's free width instead
        // of sizing itself from its text.
        restyle(commands, appearance, [](Node& n) {
            n.height = Val::px(44);
            n.min_width = Val::px(0);
            n.flex_basis = Val::px(0);
            n.flex_grow = 1.0f;
        });
        // Both sides are made signed before the subtraction so that spending more than was earned
        // gives a negative number, not a huge unsigned one. With 3 earned and 5 spent the
        // difference is -2 and the text shows 0.
        const std::int64_t points = static_cast<std::int64_t>(meta_progress::earned_points(page.profile.talent_xp)) -
                                    static_cast<std::int64_t>(meta_progress::spent_points(meta));
        text(area, std::to_string(std::max<std::int64_t>(points, 0)) + " Talent Points available", 14, TITLE);
        armory_view::spawn_divider(commands, area);
        armory_bonuses::build_bonus_panel(commands, area, icons, meta);
    }

    // The title, summary and description are fixed text here; the boss tiles are what follows the
    // forest data in the page context.
    void expedition_panel() {
        const engine::Entity area = scrolled_panel(35);
        heading(area, "Expedition");
        text(area, "Vovovo Vuzar", 24, TITLE);
        text(area, "The Forest Warden", 16, LABEL);
        Node picture;
        picture.width = Val::percent(100);
        picture.height = Val::px(size.picture);
        picture.flex_shrink = 0.0f;
        engine::ImageNode map = engine::ImageNode::of(icons.map_image);
        map.image_mode = engine::NodeImageMode::stretch();
        commands.spawn(picture, map).set_parent(area);
        text(area, "Survive the forest and defeat the Warden.", 16, LABEL);
        text(area, "16 minutes  |  5 bosses  |  Leather equipment", 14, LABEL_DISABLED);
        heading(area, "Boss encounters");
        const engine::Entity bosses = armory_view::spawn_wrap_row(commands, area);
        for (const auto& boss : page.forest.bosses) {
            const engine::Entity tile = armory_view::spawn_fill_column(commands, bosses);
            restyle(commands, tile, [w = size.boss_width](Node& n) {
                n.width = Val::percent(w);
                n.min_height = Val::px(36);
                n.padding = engine::UiRect::px(0, 0, 4, 4);
            });
            text(tile, boss_line(boss.minute, boss.display_name), 14, LABEL);
        }
        armory_view::spawn_divider(commands, area);
        armory_view::spawn_menu_button(commands, area, icons, "View forest drops",
                                       ArmoryAction::of(ArmoryAction::Tab, 2), true);
    }
};

}  // namespace

void spawn_lobby_page(const armory_view::PageContext& page) {
    Builder builder{page, page.commands, page.icons, sizes_for(page.armory.width)};
    builder.class_panel();
    builder.character_panel();
    builder.expedition_panel();
}

// The set drops repeats, as two classes share the iron sword icon, and returns the keys in sorted
// order. Keys made at run time are skipped.
std::vector<std::string> looked_up_textures() {
    std::set<std::string> keys;
    const auto add = [&](std::string_view key) {
        if (!hud::made_at_run_time(key)) keys.emplace(key);
    };
    for (const ClassTile& tile : CLASS_ICONS) add(tile.icon);
    return {keys.begin(), keys.end()};
}

// Its keys join the start-up check.
const texture_lookup::Declared lobby_keys(&looked_up_textures);

}  // namespace armory_lobby
