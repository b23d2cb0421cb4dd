/*
 * Warns that taking an offered amulet would replace the one held: the loot card gets an extra row,
 * and hovering it opens a tooltip about the amulet that would be lost. The spawn functions only
 * create nodes tagged with marker components. update_comparison later finds them by those markers
 * and sets their visibility, text, colours and position from the run state. The card index stored
 * in a row, its name and its icon ties them to one loot offer, and replaces_owned is the shared
 * test for all three.
 */
#include "hud/loot_compare.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "catalogues/items/amulets.hpp"
#include "catalogues/items/equipment.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/ui_draw.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "hud/hud_view.hpp"
#include "hud/inventory.hpp"
#include "run/combat.hpp"
#include "support/numbers.hpp"
#include "support/stop.hpp"

namespace loot_compare {

namespace {

using engine::Color;
using engine::Val;

}  // namespace

// Tags the panel and its body separately, because update_comparison moves and shows the one and
// writes into the other. The entity returned is the body text, not the panel.
engine::Entity spawn_compare_tooltip(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons) {
    const hud::TooltipNodes tooltip = hud::spawn_tooltip(
        commands, parent, icons, {.fill = Color::srgba(0.071f, 0.039f, 0.106f, 1.0f), .z_index = 90});
    commands.entity(tooltip.panel).insert(CompareTooltip{});
    commands.entity(tooltip.body).insert(CompareText{});
    return tooltip.body;
}

// Returns the entity of the name text, not the row. The row carries an Interaction so that
// update_comparison can read the hover from it, and its name and icon repeat the card index
// because they are queried on their own.
engine::Entity spawn_replacement_row(engine::Commands& commands, engine::Entity card, const hud::IconCache& icons,
                                     std::uint64_t card_index) {
    engine::Node row;
    row.width = Val::percent(100);
    row.padding = engine::UiRect::all(Val::px(8));
    row.border = engine::UiRect::all(Val::px(2));
    row.column_gap = Val::px(8);
    row.align_items = engine::AlignItems::Center;
    // Starts out hidden; update_comparison switches it to Flex once the card offers a replacement.
    row.display = engine::Display::None;
    const engine::Entity line = commands
                                    .spawn(row, Replacement{card_index}, engine::Interaction::None,
                                           engine::FocusPolicy::Pass, engine::BorderColor::all(Color::white()),
                                           engine::BackgroundColor{Color::srgba(0.059f, 0.047f, 0.078f, 1.0f)})
                                    .set_parent(card)
                                    .id();
    engine::Node icon;
    icon.width = Val::px(32);
    icon.height = Val::px(32);
    icon.flex_shrink = 0.0f;
    commands.entity(hud::spawn_image(commands, line, hud::required_image(icons, "sword"), icon))
        .insert(ReplacementIcon{card_index});
    engine::Node name;
    name.flex_grow = 1.0f;
    const engine::Entity text = hud::spawn_text(commands, line, "", 16, Color::white(), name, icons.font);
    commands.entity(text).insert(ReplacementName{card_index});
    return text;
}

// Finding the held amulet again is no replacement, so an offer with the same row gives false. A
// true result also proves that an amulet is held, which update_comparison relies on when it
// dereferences its amulet pointer.
bool replaces_owned(const combat::RunState& state, std::uint64_t card) {
    const auto& p = state.progress;
    if (!p.equipment.amulet || !p.loot || card >= p.loot->offers.size()) return false;
    const progression::LootOffer& offer = p.loot->offers[card];
    return offer.kind == progression::LOOT_AMULET && offer.row != p.equipment.amulet->index;
}

// An amulet must be held, as the optional is dereferenced without a check. update_comparison calls
// this only with a row hovered, which implies it.
std::string owned_text(const combat::RunState& state) {
    const amulets::Owned& owned = *state.progress.equipment.amulet;
    const amulets::Definition& amulet = support::at_or_stop(*amulets::DEFINITIONS, owned.index);
    return numbers::group_digits(
        fmt::format("{}\n{} | Currently equipped\nPower: {:.1f}%\n\n{}\n\nThese effects will be lost.", amulet.name,
                    equipment::rarity_name(amulet.rarity), inventory::amulet_power(owned.index, owned.picks),
                    amulets::describe(owned.index, owned.picks)));
}

// Estimates the rows at 32 bytes each: 32 bytes take one row and 33 take (33 + 31) / 32 = 2.
// Unlike inventory::wrapped_lines, an empty text counts as one line and a trailing newline adds
// one.
std::uint64_t text_lines(const std::string& text) {
    std::uint64_t lines = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        std::size_t length = end - start;
        if (length > 0 && text[end - 1] == '\r') --length;
        lines += std::max<std::uint64_t>(1, (length + 31) / 32);
        if (last) return lines;
        start = end + 1;
    }
}

// Offsets the tooltip from the pointer and pulls it back at the right and bottom edges. In a 1280
// by 720 window with the pointer at (1000, 600), a five-line text is estimated at 146 high, so
// with no taller panel it lands at (930, 566). The outer max wins in a window too small, keeping
// the top left corner at 8.
std::pair<float, float> place_tooltip(float x, float y, float width, float height, float panel_height,
                                      const std::string& text) {
    const float estimate = 20.0f * static_cast<float>(text_lines(text)) + 46.0f;
    // Taking the larger height leaves room for the text even while the measured panel is still
    // smaller.
    const float h = std::max(panel_height, estimate);
    return {std::max(std::min(x + 18.0f, width - 350.0f), 8.0f),
            std::max(std::min(y + 14.0f, height - h - 8.0f), 8.0f)};
}

// Works in order: rows first, which also finds out whether one is hovered, then names and icons,
// then the tooltip. If a resource is absent it returns at once and the nodes stay as they were.
void update_comparison(engine::World& world) {
    const auto* state = world.get_resource<combat::RunState>();
    const auto* ui = world.get_resource<hud::UiState>();
    const auto* icons = world.get_resource<hud::IconCache>();
    if (!state || !ui || !icons) return;
    const bool hidden = !(ui->started && !ui->equipment_open && !ui->large_map && !ui->run_options_open &&
                          state->mode == combat::RunMode::Forest && hud::choice_waiting(*state));
    const auto& owned = state->progress.equipment.amulet;
    // Null when no amulet is held; the uses below all sit behind replaces_owned or `target`.
    const amulets::Definition* amulet = owned ? &support::at_or_stop(*amulets::DEFINITIONS, owned->index) : nullptr;

    bool target = false;
    for (auto [row, node, interaction, border] :
         world.query<const Replacement&, engine::Node&, const engine::Interaction&, engine::BorderColor&>()) {
        const bool shown = replaces_owned(*state, row.card) && !hidden;
        node.display = shown ? engine::Display::Flex : engine::Display::None;
        // Skipping here keeps an interaction left on a hidden row from opening the tooltip.
        if (!shown) continue;
        border = engine::BorderColor::all(Color::srgb_u8(hud::rarity_colour(amulet->rarity)));
        if (interaction != engine::Interaction::None) target = true;
    }
    // Names and icons ignore `hidden`, as the row's own display already covers them.
    for (auto [name, text] : world.query<const ReplacementName&, engine::Text&>()) {
        if (!replaces_owned(*state, name.card)) {
            engine::set_text(text, "");
            continue;
        }
        engine::set_text(text, numbers::group_digits(fmt::format("Replaces {}\nHover to inspect", amulet->name)));
        if (!text.spans.empty()) text.spans.front().color = Color::srgb_u8(hud::rarity_colour(amulet->rarity));
    }
    for (auto [icon, image] : world.query<const ReplacementIcon&, engine::ImageNode&>())
        if (replaces_owned(*state, icon.card)) image.image = hud::icon_handle(*icons, amulet->icon);

    std::string content;
    if (target) {
        content = owned_text(*state);
        for (engine::Text& text : world.query<engine::Text&, engine::With<CompareText>>()) {
            engine::set_text(text, content);
            if (!text.spans.empty()) text.spans.front().color = Color::srgb_u8(hud::rarity_colour(amulet->rarity));
        }
    }
    auto* window = engine::primary_window(world);
    for (auto [node, border, computed] :
         world
             .query<engine::Node&, engine::BorderColor&, const engine::ComputedNode&, engine::With<CompareTooltip>>()) {
        // Visibility is set before the pointer is checked, so with the cursor unknown or outside
        // the window a shown tooltip keeps its last position.
        node.display = target ? engine::Display::Flex : engine::Display::None;
        if (!target) continue;
        border = engine::BorderColor::all(Color::srgb_u8(hud::rarity_colour(amulet->rarity)));
        if (!window || !window->cursor_position) continue;
        const auto& r = window->resolution;
        // Scaled by the window's factor so that the pointer is in the same physical pixels as the
        // window size it is compared with.
        const glm::vec2 pointer = *window->cursor_position * r.scale_factor();
        const float w = static_cast<float>(r.physical_width()), h = static_cast<float>(r.physical_height());
        if (pointer.x < 0 || pointer.y < 0 || pointer.x >= w || pointer.y >= h) continue;
        const auto [left, top] = place_tooltip(pointer.x, pointer.y, w, h, computed.size.y, content);
        node.left = Val::px(left);
        node.top = Val::px(top);
    }
}

}  // namespace loot_compare
