/*
 * Builds a row of six ability slots and a hidden tooltip panel, then drives that panel from the
 * slot under the pointer. update_build_tooltip finds the hovered slot, slot_text supplies its
 * title and body, and place_panel turns the slot's rectangle into a position for the panel. The
 * spawn functions and the update pass no entity ids to each other: they meet through marker
 * components, so a slot, overlay, panel or text spawned without its marker is not reached by the
 * update.
 */
#include "hud/build_tooltip.hpp"

#include <algorithm>
#include <cmath>

#include "app/menu_scale.hpp"
#include "app/settings_state.hpp"
#include "armory/armory_record.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/ui_draw.hpp"
#include "engine/ui/ui_layout.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "hud/hud_view.hpp"
#include "hud/inventory.hpp"
#include "run/combat.hpp"
#include "run/progression.hpp"
#include "support/numbers.hpp"
#include "support/stop.hpp"

namespace build_tooltip {

namespace {

using engine::Color;
using engine::Val;

const Color FRAME = Color::srgb_u8(80, 76, 86);
const Color GOLD = Color::srgb_u8(224, 196, 126);

}  // namespace

void spawn_build_row(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons) {
    engine::Node row;
    row.margin.top = Val::px(4);
    row.column_gap = Val::px(7);
    row.align_items = engine::AlignItems::Center;
    const engine::Entity line = commands.spawn(row).set_parent(parent).id();
    engine::Node caption;
    caption.margin.right = Val::px(12);
    hud::spawn_text(commands, line, "Your build", 15, Color::srgb(0.753f, 0.733f, 0.792f), caption, icons.font);
    for (std::uint64_t i = 0; i < 6; ++i) {
        engine::Node slot;
        slot.width = Val::px(42);
        slot.height = Val::px(42);
        // Padding 4 and border 2 on both sides leave 42 - 8 - 4 = 30 pixels, the size of the icon
        // put inside.
        slot.padding = engine::UiRect::all(Val::px(4));
        slot.border = engine::UiRect::all(Val::px(2));
        const engine::Entity frame =
            commands
                .spawn(slot, BuildSlot{i}, engine::Interaction::None, engine::FocusPolicy::Block,
                       engine::BorderColor::all(FRAME), engine::BackgroundColor{Color::srgb_u8(18, 17, 22)})
                .set_parent(line)
                .id();
        engine::Node icon;
        icon.width = Val::px(30);
        icon.height = Val::px(30);
        // Carries the same SlotIcon tag and index as the hotbar's icon i, so code that looks
        // pictures up by that tag meets both.
        commands.entity(hud::spawn_image(commands, frame, hud::required_image(icons, "sword"), icon))
            .insert(hud::Picture{hud::Picture::SlotIcon, i});
    }
}

// The overlay starts undisplayed and update_build_tooltip switches it as a whole. Its z-index of
// 95 puts it above the choice panel's 30, a sibling under the layer root. FocusPolicy::Pass leaves
// the pointer to the slots beneath; a blocking frame could end the hover that opened it.
void spawn_frame(engine::Commands& commands, engine::Entity layer_root, const hud::IconCache& icons) {
    engine::Node overlay;
    overlay.position_type = engine::PositionType::Absolute;
    overlay.width = Val::percent(100);
    overlay.height = Val::percent(100);
    overlay.display = engine::Display::None;
    const engine::Entity root = commands
                                    .spawn(overlay, Overlay{}, menu_layout::AdaptiveMenu{}, engine::UiTransform{},
                                           engine::ZIndex{95}, engine::FocusPolicy::Pass)
                                    .set_parent(layer_root)
                                    .id();
    // The overlay shows and hides it.
    engine::Node layout;
    layout.position_type = engine::PositionType::Absolute;
    // place_panel relies on this width: its 180 is half of it, and its 368 is the width plus a
    // margin of 8.
    layout.width = Val::px(360);
    layout.padding = engine::UiRect::all(Val::px(14));
    layout.border = engine::UiRect::all(Val::px(2));
    layout.flex_direction = engine::FlexDirection::Column;
    layout.row_gap = Val::px(10);
    const engine::Entity panel =
        commands
            .spawn(layout, Panel{}, engine::FocusPolicy::Pass, engine::BorderColor::all(Color::srgb_u8(105, 65, 145)),
                   engine::BackgroundColor{Color::srgb_u8(18, 10, 27)})
            .set_parent(root)
            .id();
    commands.entity(hud::spawn_text(commands, panel, "", 20, Color::srgb_u8(242, 225, 173), engine::Node{}, icons.font))
        .insert(Name{});
    commands.entity(hud::spawn_text(commands, panel, "", 16, Color::white(), engine::Node{}, icons.font))
        .insert(Body{});
}

std::optional<std::pair<std::string, std::string>> slot_text(const combat::RunState& state,
                                                             const combat::CombatConfig& config, std::uint64_t index,
                                                             bool detailed) {
    // The bound has to be tested first, since the index goes straight into the rank table. Rank 0
    // means not owned.
    if (index >= hud::UPGRADE_COUNT || state.progress.ranks[index] == 0) return std::nullopt;
    inventory::ItemInfo info = inventory::item_tooltip(inventory::Upgrade{index}, state.progress,
                                                       config.player.crit_chance, config.player.crit_multiplier,
                                                       state.forest, inventory::temporary_factor(state), detailed);
    return std::pair{std::move(info.title), std::move(info.body)};
}

// The slot's position and height are divided by s to bring them to the logical pixels of the other
// sizes. With s = 1, a slot centred at x 1200 in a 1280-wide window asks for left 1020 and gets
// 912, so that the 360-wide panel still leaves a margin of 8.
Placement place_panel(float slot_x, float slot_y, float slot_height, float s, float lw, float lh, float panel_height,
                      const std::string& body) {
    // The measured height comes from an earlier layout and can lag behind new text, so an estimate
    // from the wrapped lines acts as a lower bound: 5 lines give 5 * 19 + 70 = 165.
    const float estimate = static_cast<float>(inventory::wrapped_lines(body, 34)) * 19.0f + 70.0f;
    const float h = std::min(std::max(panel_height, estimate), lh - 16.0f);
    Placement place;
    // The inner max keeps the upper bound from falling below 8 in a tiny window, as std::clamp
    // needs low <= high.
    place.left = std::clamp(slot_x / s - 180.0f, 8.0f, std::max(lw - 368.0f, 8.0f));
    // From the slot's centre to its top edge, then up by the panel's height and a gap of 12: with
    // s = 1, centre 600, slot height 42 and h 165 give 600 - 21 - 165 - 12 = 402.
    place.top = std::clamp((slot_y - slot_height / 2.0f) / s - h - 12.0f, 8.0f, std::max(lh - h - 8.0f, 8.0f));
    return place;
}

void update_build_tooltip(engine::World& world) {
    const auto* state = world.get_resource<combat::RunState>();
    const auto* ui = world.get_resource<hud::UiState>();
    const auto* config = world.get_resource<combat::CombatConfig>();
    if (!state || !ui || !config) return;
    const auto* options = world.get_resource<settings::SettingsMenu>();
    const auto* armory = world.get_resource<armory::Armory>();
    // Not an early return when false: the slots still need their plain border back and the overlay
    // has to be hidden once another screen opens.
    const bool active = ui->started && !hud::run_ended(*state) && hud::choice_waiting(*state) && !ui->equipment_open &&
                        !ui->large_map && !ui->run_options_open && !(options && options->open) &&
                        !(armory && armory->visible);
    const auto owned = progression::owned_weapons(state->progress);

    struct Hovered {
        std::pair<std::string, std::string> text;
        glm::vec2 centre;
        float height;
    };
    std::optional<Hovered> hovered;
    for (auto [slot, interaction, border, node, transform] :
         world.query<const BuildSlot&, const engine::Interaction&, engine::BorderColor&, const engine::ComputedNode&,
                     const engine::UiGlobalTransform*>()) {
        if (slot.position > 5) support::stop("build slot beyond the six of the row");
        // An empty entry is a slot without an ability; it neither lights up nor opens the tooltip.
        const auto& upgrade = owned[slot.position];
        const bool over = active && interaction != engine::Interaction::None && upgrade;
        border = engine::BorderColor::all(over ? GOLD : FRAME);
        if (!over) continue;
        if (auto text = slot_text(*state, *config, *upgrade, ui->detailed_tooltips)) {
            const engine::UiScreenRect rect = engine::screen_rect(node, transform);
            hovered = Hovered{std::move(*text), (rect.min + rect.max) * 0.5f, rect.max.y - rect.min.y};
        }
    }
    // Done before the return below, so the panel also disappears when no slot is hovered.
    for (engine::Node& node : world.query<engine::Node&, engine::With<Overlay>>())
        node.display = hovered ? engine::Display::Flex : engine::Display::None;
    if (!hovered) return;

    for (engine::Text& text : world.query<engine::Text&, engine::With<Name>>())
        engine::set_text(text, numbers::group_digits(hovered->text.first));
    for (engine::Text& text : world.query<engine::Text&, engine::With<Body>>())
        engine::set_text(text, numbers::group_digits(hovered->text.second));

    auto* window = engine::primary_window(world);
    if (!window) return;
    const auto& r = window->resolution;
    const float w = static_cast<float>(r.physical_width()), h = static_cast<float>(r.physical_height());
    const float s = menu_layout::menu_scale(w, h, r.scale_factor());
    for (auto [node, computed] : world.query<engine::Node&, const engine::ComputedNode&, engine::With<Panel>>()) {
        const Placement place =
            place_panel(hovered->centre.x, hovered->centre.y, hovered->height, s, std::trunc(w / s), std::trunc(h / s),
                        computed.size.y * computed.inverse_scale_factor, hovered->text.second);
        node.left = Val::px(place.left);
        node.top = Val::px(place.top);
    }
}

}  // namespace build_tooltip
