/*
 * Builds the inventory overlay and keeps it in step with the run. spawn_inventory lays out the
 * node tree once, hidden, and tags slots, icons and texts with small components; update_inventory
 * later finds them by those tags and rewrites colours, images, tooltip and text from the run
 * state. One slot numbering joins both halves: 0-1 rings, 2-3 trinkets, 4 amulet, 5-10 abilities,
 * 11-14 armour. Slots below 11 are filled from run progress through slot_contents, while armour
 * comes from the profile's meta progress.
 */
#include "hud/inventory.hpp"

#include <cmath>

#include <fmt/format.h>

#include "app/menu_scale.hpp"
#include "app/phases.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/equipment.hpp"
#include "engine/app.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/ui_draw.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "hud/hud_view.hpp"
#include "meta/profile_records.hpp"
#include "preview/preview.hpp"
#include "run/combat.hpp"
#include "run/progression.hpp"
#include "support/numbers.hpp"
#include "support/stop.hpp"

namespace inventory {

namespace {

using engine::Color;
using engine::Entity;
using engine::Node;
using engine::Val;

const Color SLOT_BACK = Color::srgb_u8(139, 139, 139);
const Color SLOT_HOVER = Color::srgb_u8(185, 185, 185);
const Color INK = Color::srgb_u8(55, 55, 55);

// The order of the two colours sets the look: light first makes a raised edge, as block_panel does
// with white, and dark first a sunken one, as the slots do with INK.
engine::BorderColor bevel(Color top_left, Color bottom_right) {
    engine::BorderColor border = engine::BorderColor::all(top_left);
    border.right = bottom_right;
    border.bottom = bottom_right;
    return border;
}

Entity dark_text(engine::Commands& commands, Entity parent, std::string text, float size, const hud::IconCache& icons) {
    const Entity entity = hud::spawn_text(commands, parent, std::move(text), size, INK, Node{}, icons.font);
    // A zero offset and zero alpha make the shadow invisible, which keeps the dark ink flat on the
    // light panel.
    commands.entity(entity).insert(engine::TextShadow{glm::vec2(0.0f), Color::srgba(0.0f, 0.0f, 0.0f, 0.0f)});
    return entity;
}

Node panel_layout(float width) {
    Node panel;
    panel.width = Val::px(width);
    panel.padding = engine::UiRect::all(Val::px(12));
    panel.border = engine::UiRect::all(Val::px(3));
    panel.flex_direction = engine::FlexDirection::Column;
    panel.row_gap = Val::px(10);
    return panel;
}

Entity block_panel(engine::Commands& commands, Entity parent, float width) {
    return commands
        .spawn(panel_layout(width), engine::BackgroundColor{Color::srgb_u8(198, 198, 198)},
               bevel(Color::white(), Color::srgb_u8(65, 65, 65)))
        .set_parent(parent)
        .id();
}

Node centred_row(float gap) {
    Node row;
    row.width = Val::percent(100);
    row.column_gap = Val::px(gap);
    row.justify_content = engine::JustifyContent::Center;
    return row;
}

}  // namespace

// Returns the corner count text, not the slot node, so a caller cannot use the result to parent or
// style the slot itself. The slot number goes on three entities: the node for hover, the icon for
// its picture and the text for its count; all three must agree.
Entity spawn_slot(engine::Commands& commands, Entity parent, const hud::IconCache& icons, std::uint64_t slot,
                  float size) {
    Node layout;
    layout.width = Val::px(size);
    layout.height = Val::px(size);
    layout.padding = engine::UiRect::all(Val::px(4));
    layout.border = engine::UiRect::all(Val::px(2));
    layout.flex_shrink = 0.0f;
    const Entity node = commands
                            .spawn(layout, InventorySlot{slot}, engine::Interaction::None, engine::FocusPolicy::Block,
                                   engine::BackgroundColor{SLOT_BACK}, bevel(INK, Color::white()))
                            .set_parent(parent)
                            .id();
    // The sword is only a starting picture, and its key must exist because required_image stops
    // the program on a missing one. update_inventory swaps it for the real icon, or turns the tint
    // fully transparent when the slot is empty.
    Node icon;
    icon.width = Val::percent(100);
    icon.height = Val::percent(100);
    commands.entity(hud::spawn_image(commands, node, hud::required_image(icons, "sword"), icon)).insert(ItemIcon{slot});
    // Absolute placement takes the count out of the flow, so it lies over the icon's corner
    // without shrinking the picture.
    Node corner;
    corner.position_type = engine::PositionType::Absolute;
    corner.right = Val::px(2);
    corner.bottom = Val::px(0);
    const Entity count = hud::spawn_text(commands, node, "", 14, Color::white(), corner, icons.font);
    commands.entity(count).insert(InventoryLabel{InventoryLabel::Slot, slot});
    return count;
}

void spawn_inventory(engine::Commands& commands, Entity layer_root, const hud::IconCache& icons) {
    Node overlay;
    overlay.position_type = engine::PositionType::Absolute;
    overlay.width = Val::percent(100);
    overlay.height = Val::percent(100);
    // The overlay starts hidden. update_inventory only switches the display of the tooltip, never
    // of this root, which is found through its InventoryOverlay element tag.
    overlay.display = engine::Display::None;
    overlay.justify_content = engine::JustifyContent::Center;
    overlay.align_items = engine::AlignItems::Center;
    const Entity root = commands
                            .spawn(overlay, hud::Element{hud::Element::InventoryOverlay, 0},
                                   menu_layout::AdaptiveMenu{}, engine::UiTransform{},
                                   engine::BackgroundColor{Color::srgba(0.0f, 0.0f, 0.0f, 0.7f)}, engine::ZIndex{40})
                            .set_parent(layer_root)
                            .id();
    Node row_layout;
    row_layout.max_width = Val::percent(96);
    row_layout.column_gap = Val::px(8);
    row_layout.align_items = engine::AlignItems::Stretch;
    const Entity row = commands.spawn(row_layout).set_parent(root).id();

    const Entity main = block_panel(commands, row, 520);
    Node top;
    top.width = Val::percent(100);
    // Tall enough for the armour column: four slots of 52 plus three gaps of 8 make 232. Changing
    // the slot size or gap means changing this height too.
    top.height = Val::px(236);
    top.column_gap = Val::px(8);
    top.flex_shrink = 0.0f;
    const Entity top_row = commands.spawn(top).set_parent(main).id();
    Node column;
    column.flex_direction = engine::FlexDirection::Column;
    column.row_gap = Val::px(8);
    const Entity armour = commands.spawn(column).set_parent(top_row).id();
    // The order is visual, top to bottom, and not numeric. update_inventory subtracts 11, so the
    // column shows armour pieces 0, 3, 2 and 1.
    for (std::uint64_t slot : {11, 14, 13, 12}) spawn_slot(commands, armour, icons, slot, 52);
    Node preview;
    preview.width = Val::px(176);
    preview.height = Val::percent(100);
    preview.flex_shrink = 0.0f;
    // No image is set here; update_inventory hands over the preview's image once that resource
    // exists, and until then the black background stands in.
    engine::ImageNode picture;
    picture.image_mode = engine::NodeImageMode::stretch();
    commands.spawn(preview, picture, InventoryPreview{}, engine::BackgroundColor{Color::black()}).set_parent(top_row);
    Node stats;
    // A flex item normally refuses to shrink below its content; a minimum of 0 lets this column
    // give way to the fixed-width neighbours when a text is long.
    stats.min_width = Val::px(0);
    stats.padding = engine::UiRect::all(Val::px(8));
    stats.row_gap = Val::px(14);
    stats.flex_grow = 1.0f;
    stats.flex_direction = engine::FlexDirection::Column;
    const Entity stat_column = commands.spawn(stats).set_parent(top_row).id();
    commands.entity(dark_text(commands, stat_column, "", 24, icons))
        .insert(InventoryLabel{InventoryLabel::ClassName, 0});
    commands.entity(dark_text(commands, stat_column, "", 18, icons)).insert(InventoryLabel{InventoryLabel::Level, 0});
    const std::array<std::pair<const char*, InventoryLabel::Tag>, 3> lines = {{{"heart_full", InventoryLabel::Health},
                                                                               {"armor_full", InventoryLabel::Shield},
                                                                               {"gold", InventoryLabel::Gold}}};
    // The texts start empty and carry only a tag; slot 0 in the label is a filler, since the slot
    // number is read for the Slot tag alone.
    for (const auto& [key, tag] : lines) {
        Node line;
        line.column_gap = Val::px(8);
        line.align_items = engine::AlignItems::Center;
        const Entity entry = commands.spawn(line).set_parent(stat_column).id();
        Node icon;
        icon.width = Val::px(24);
        icon.height = Val::px(24);
        icon.flex_shrink = 0.0f;
        hud::spawn_image(commands, entry, hud::required_image(icons, key), icon);
        commands.entity(dark_text(commands, entry, "", 16, icons)).insert(InventoryLabel{tag, 0});
    }
    Node ability_row = centred_row(6);
    ability_row.flex_shrink = 0.0f;
    const Entity abilities = commands.spawn(ability_row).set_parent(main).id();
    // Six slots of 72 with five gaps of 6 take 462, which fits the 520 panel after 30 of padding
    // and border.
    for (std::uint64_t slot = 5; slot <= 10; ++slot) spawn_slot(commands, abilities, icons, slot, 72);

    const Entity side = block_panel(commands, row, 212);
    // Rows of the side panel: two rings, two trinkets, one amulet. The numbers must match the
    // places slot_contents fills, and the caption below is chosen from the same ranges.
    const std::array<std::vector<std::uint64_t>, 3> groups = {{{0, 1}, {2, 3}, {4}}};
    for (const auto& group : groups) {
        const Entity line = commands.spawn(centred_row(12)).set_parent(side).id();
        for (std::uint64_t slot : group) {
            Node cell;
            cell.flex_direction = engine::FlexDirection::Column;
            cell.row_gap = Val::px(6);
            cell.align_items = engine::AlignItems::Center;
            const Entity place = commands.spawn(cell).set_parent(line).id();
            dark_text(commands, place, slot < 2 ? "Ring" : slot < 4 ? "Trinket" : "Amulet", 16, icons);
            spawn_slot(commands, place, icons, slot, 64);
        }
    }

    Node hint;
    hint.position_type = engine::PositionType::Absolute;
    hint.right = Val::px(24);
    hint.bottom = Val::px(22);
    const Entity keys =
        hud::spawn_text(commands, root, "E / Esc: Close | H: Damage details", 14, Color::white(), hint, icons.font);
    commands.entity(keys).insert(engine::TextShadow{glm::vec2(2.0f, 2.0f), Color::black()});

    // The tooltip hangs from the overlay root rather than from a slot, so one panel serves all
    // slots and update_inventory can place it in overlay coordinates.
    const hud::TooltipNodes tip = hud::spawn_tooltip(commands, root, icons,
                                                     {.border = Color::srgb_u8(82, 28, 150),
                                                      .fill = Color::srgba(0.055f, 0.015f, 0.08f, 0.97f),
                                                      .title_size = 24.0f,
                                                      .z_index = 60});
    commands.entity(tip.panel).insert(Tooltip{});
    commands.entity(*tip.title).insert(InventoryLabel{InventoryLabel::TooltipTitle, 0});
    commands.entity(tip.body).insert(InventoryLabel{InventoryLabel::TooltipBody, 0});
}

// Damage buffs and the timed boost add up first, then berserk multiplies the total. With buffs of
// 0.2 and 0.1, a running boost of 0.25 and berserk on, the result is 1.5 x 1.55 = 2.325; with
// nothing active it is 1. A boost whose timer has run out counts as 0 even if its value remains.
float temporary_factor(const combat::RunState& state) {
    float sum = 0.0f;
    for (const combat::Buff& buff : state.arsenal.buffs)
        if (buff.kind == combat::BUFF_DAMAGE) sum += buff.value;
    const float boost = state.arsenal.damage_buff_timer > 0.0f ? state.arsenal.damage_buff : 0.0f;
    return (state.berserk > 0.0f ? 1.5f : 1.0f) * (1.0f + sum + boost);
}

namespace {

// What lies in slots 0 to 10, with an empty optional for a free slot. Armour slots have no entry,
// so anything indexing this must turn away 11 and above first.
struct Slots {
    std::array<std::optional<SlotContent>, 11> contents{};
};

// Jewelry fills its places in catalogue order, not in the order it was picked up, so gaining an
// item from an earlier row can move a later one to the second place.
Slots slot_contents(const progression::Progress& progress) {
    Slots slots;
    std::array<std::size_t, 2> filled{};
    for (std::uint64_t row = 0; row < equipment::JEWELRY->size(); ++row) {
        if (progress.equipment.items.at(row).picks == 0) continue;
        const std::uint64_t kind = (*equipment::JEWELRY)[row].slot;
        // The kind test must come first, as it keeps filled from being read out of range. A third
        // owned ring or trinket is not shown.
        if (kind > 1 || filled[kind] >= 2) continue;
        // Each kind owns two neighbouring places. The second trinket has kind 1 with one already
        // filled, so it lands in 1 x 2 + 1 = 3.
        slots.contents[kind * 2 + filled[kind]++] = Jewelry{row};
    }
    if (progress.equipment.amulet) slots.contents[4] = Amulet{};
    const auto owned = progression::owned_weapons(progress);
    for (std::size_t i = 0; i < owned.size(); ++i)
        if (owned[i]) slots.contents[5 + i] = Upgrade{*owned[i]};
    return slots;
}

const std::array<std::pair<std::string_view, std::string_view>, 3> EMPTY = {{
    {"Empty ring slot", "Find equipment in chests or guardian treasure."},
    {"Empty trinket slot", "Find equipment in chests or guardian treasure."},
    {"Empty amulet slot", "Find equipment in chests or guardian treasure."},
}};

// Meant for slots 0 to 10; update_inventory answers armour slots before it gets here, since 11 and
// above would read as ability slots.
ItemInfo empty_slot(std::uint64_t slot) {
    const auto& [title, body] =
        slot >= 5 ? std::pair<std::string_view, std::string_view>{"Empty ability slot",
                                                                  "Choose an upgrade when you level up."}
                  : EMPTY[slot < 2   ? 0
                          : slot < 4 ? 1
                                     : 2];
    return {std::string(title), std::string(body), "", glm::vec4(0.667f, 0.667f, 0.667f, 1.0f)};
}

// The count in a slot's corner: picks for jewelry and the amulet, rank for an upgrade, nothing for
// armour or an empty slot. The slots must be built from this same progress, because the amulet is
// dereferenced on the strength of its slot being filled.
std::string slot_corner(const Slots& slots, const progression::Progress& progress, std::uint64_t slot) {
    if (slot >= 11 || !slots.contents[slot]) return {};
    const SlotContent& content = *slots.contents[slot];
    if (const auto* jewel = std::get_if<Jewelry>(&content))
        return std::to_string(progress.equipment.items.at(jewel->row).picks);
    if (std::holds_alternative<Amulet>(content)) return std::to_string(progress.equipment.amulet->picks);
    return std::to_string(progress.ranks[std::get<Upgrade>(content).index]);
}

}  // namespace

// The order of the steps matters: the hover pass picks the slot, the tooltip is built from it, and
// the labels at the end print that tooltip. Without a run state, UI state, icons or config nothing
// is touched, while a missing profile store merely means default meta progress.
void update_inventory(engine::World& world) {
    const auto* state = world.get_resource<combat::RunState>();
    const auto* ui = world.get_resource<hud::UiState>();
    const auto* icons = world.get_resource<hud::IconCache>();
    const auto* config = world.get_resource<combat::CombatConfig>();
    if (!state || !ui || !icons || !config) return;
    const auto* store = world.get_resource<profile::ProfileStore>();
    const meta_progress::MetaProgress meta = store ? store->data.meta : meta_progress::MetaProgress{};
    const auto& progress = state->progress;
    const float crit = config->player.crit_chance, multiplier = config->player.crit_multiplier;
    const float d = temporary_factor(*state);
    const Slots slots = slot_contents(progress);

    if (const auto* preview = world.get_resource<preview::Preview>())
        for (engine::ImageNode& image : world.query<engine::ImageNode&, engine::With<InventoryPreview>>())
            if (image.image.id != preview->image.id) image.image = preview->image;

    // Any interaction but None counts as hovering, so a pressed slot keeps its highlight and
    // tooltip. With the inventory closed no slot qualifies, which restores the normal backgrounds
    // and leaves the tooltip empty.
    std::optional<std::uint64_t> hovered;
    for (auto [slot, interaction, back] :
         world.query<const InventorySlot&, const engine::Interaction&, engine::BackgroundColor&>()) {
        const bool over = ui->equipment_open && interaction != engine::Interaction::None;
        back.color = over ? SLOT_HOVER : SLOT_BACK;
        if (over) hovered = slot.slot;
    }

    for (auto [icon, image] : world.query<const ItemIcon&, engine::ImageNode&>()) {
        if (icon.slot >= 11) {
            const ItemInfo info = armor_info(meta, icon.slot - 11);
            image.image = hud::icon_handle(*icons, info.icon);
            // Armour that is not worn still shows its icon, darkened by the tint, unlike an empty
            // run slot, whose icon vanishes.
            image.color = worn(meta, icon.slot - 11) ? Color::white() : Color::srgba(0.38f, 0.38f, 0.38f, 1.0f);
        } else if (const auto& content = slots.contents[icon.slot]) {
            image.image =
                hud::icon_handle(*icons, item_info(*content, progress, crit, multiplier, state->forest, d).icon);
            image.color = Color::white();
        } else {
            // Only the tint changes and the old picture stays in place, so the filled branch has
            // to set white again to make an icon visible.
            image.color = Color::srgba(0.0f, 0.0f, 0.0f, 0.0f);
        }
    }

    std::optional<ItemInfo> tooltip;
    if (hovered) {
        if (*hovered >= 11) tooltip = armor_info(meta, *hovered - 11);
        else if (const auto& content = slots.contents[*hovered])
            tooltip = item_tooltip(*content, progress, crit, multiplier, state->forest, d, ui->detailed_tooltips);
        else tooltip = empty_slot(*hovered);
    }
    auto* window = engine::primary_window(world);
    for (engine::Node& node : world.query<engine::Node&, engine::With<Tooltip>>()) {
        // Visibility is settled before the cursor checks, so the tooltip can still hide when the
        // cursor has left the window; only its position is then left as it was.
        node.display = tooltip && ui->equipment_open ? engine::Display::Flex : engine::Display::None;
        if (!window || !window->cursor_position) continue;
        const auto& r = window->resolution;
        const float w = static_cast<float>(r.physical_width()), h = static_cast<float>(r.physical_height());
        // Brings the cursor into physical pixels, the unit of w and h. Dividing by the menu scale
        // s afterwards gives the overlay's own units, in which left and top are written.
        const glm::vec2 cursor = *window->cursor_position * r.scale_factor();
        if (cursor.x < 0 || cursor.y < 0 || cursor.x >= w || cursor.y >= h) continue;
        const float s = menu_layout::menu_scale(w, h, r.scale_factor());
        const float lw = std::max(std::trunc(w / s), 0.0f), lh = std::max(std::trunc(h / s), 0.0f);
        // The height is an estimate from the text, 20 per wrapped line plus 70 for the rest: five
        // lines give 170.
        const float est = tooltip ? static_cast<float>(wrapped_lines(tooltip->body, 32)) * 20.0f + 70.0f : 0.0f;
        // Keeps the panel on screen, with the lower limit of 8 winning when space is too small. At
        // w = 1920 and s = 1.5 the layout is 1280 wide; a cursor at 1800 asks for 1200 + 18 = 1218
        // but is held at 1280 - 356 = 924.
        node.left = Val::px(std::max(std::min(cursor.x / s + 18.0f, lw - 356.0f), 8.0f));
        node.top = Val::px(std::max(std::min(cursor.y / s + 14.0f, lh - est - 10.0f), 8.0f));
    }

    for (auto [label, text] : world.query<const InventoryLabel&, engine::Text&>()) {
        std::string value;
        switch (label.tag) {
            case InventoryLabel::Slot: value = slot_corner(slots, progress, label.slot); break;
            case InventoryLabel::ClassName:
                value = std::string(support::at_or_stop(hud::CLASS_NAMES, progress.class_of));
                break;
            case InventoryLabel::Level: value = fmt::format("Level {}", progress.level); break;
            // Rounding up keeps a sliver of health visible: 0.2 reads as 1, and 0 appears only
            // when nothing is left.
            case InventoryLabel::Health:
                value =
                    fmt::format("{:.0f} / {:.0f}", std::ceil(state->hp), std::ceil(hud::max_health(*state, *config)));
                break;
            case InventoryLabel::Shield: value = fmt::format("{:.0f}", std::ceil(state->arsenal.shield)); break;
            case InventoryLabel::Gold: value = std::to_string(progress.gold); break;
            case InventoryLabel::TooltipTitle:
                // The colour sits on the first text span, so a text without spans is passed over
                // rather than read through front().
                if (tooltip && !text.spans.empty())
                    text.spans.front().color =
                        Color::srgba(tooltip->color.r, tooltip->color.g, tooltip->color.b, tooltip->color.a);
                value = tooltip ? tooltip->title : std::string();
                break;
            case InventoryLabel::TooltipBody: value = tooltip ? tooltip->body : std::string(); break;
        }
        // All labels go through group_digits here, so the cases above supply plain numbers. A case
        // that finds nothing leaves value empty, which clears the old text.
        engine::set_text(text, numbers::group_digits(value));
    }
}

void InventoryPlugin::build(engine::App& app) {
    app.add_systems(engine::Update, update_inventory | engine::in_set<phases::Inventory>());
}

}  // namespace inventory
