#pragma once
// The widget kit of the armory's menus (also used by the options screen and the
// icon-audit page): menu texts, buttons, rows, panels, dividers, progress bars,
// section headings and scroll panels in one palette and one size table. Every
// call spawns through the command queue under `parent` and returns the top node.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "armory/armory_state.hpp"
#include "engine/commands.hpp"
#include "engine/entity.hpp"
#include "engine/render/color.hpp"
#include "engine/ui/style.hpp"

namespace hud {
struct IconCache;
}

namespace armory_view {

// Marks every text spawned by `spawn_menu_text`.
struct MenuText {};
// A scroll panel's scrollbar: the area it follows and its thumb.
struct MenuScrollTrack {
    engine::Entity area;
    engine::Entity thumb;
};
struct MenuScrollThumb {};
// A control of a choice group (tabs, tiles); a selected one gets the highlight outline.
struct ItemTile {
    bool selected = false;
};

// The palette.
inline const engine::Color LABEL = engine::Color::srgb_u8(242, 231, 210);
inline const engine::Color LABEL_DISABLED = engine::Color::srgb_u8(200, 184, 150);
inline const engine::Color HEADING = engine::Color::srgb_u8(231, 201, 139);
// How far a control's focus or selection outline reaches past its box (2 px wide, 2 px out); a
// scroll panel keeps that much room at its top and bottom, so an outline there is drawn whole.
inline constexpr float OUTLINE_REACH = 4.0f;
inline const engine::Color RULE = engine::Color::srgb_u8(140, 116, 82);
inline const engine::Color PANEL = engine::Color::srgb_u8(43, 36, 28);
inline const engine::Color DIVIDER = engine::Color::srgb_u8(108, 88, 62);
inline const engine::Color BAR_TRACK = engine::Color::srgb_u8(12, 12, 10);
inline const engine::Color BAR_FILL = engine::Color::srgb_u8(170, 255, 100);
inline const engine::Color SCROLL_TRACK = engine::Color::srgb_u8(9, 10, 8);
inline const engine::Color SCROLL_THUMB = engine::Color::srgb_u8(125, 129, 112);
inline const engine::Color TITLE = engine::Color::srgb_u8(170, 255, 100);

// Display names of the class ids 0 to 9.
extern const std::array<std::string_view, 10>& CLASS_NAMES;
// The display name of a class id; ids above 9 have none.
std::string_view class_name(std::uint64_t class_id);

// The size a text asked for at `size` is drawn at: the menu's fixed steps, else unchanged.
float shown_text_size(float size);

engine::Entity spawn_menu_text(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                               std::string_view text, float size, engine::Color colour);
// A player's name: shown as typed (never digit-grouped), on one line, shrunk to fit its box.
engine::Entity spawn_name_text(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                               std::string_view name, float size, engine::Color colour);
// A nine-sliced button with its action; disabled ones are greyed but still carry the action.
engine::Entity spawn_menu_button(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                                 std::string_view label, armory::ArmoryAction action, bool enabled);
engine::Entity spawn_menu_row(engine::Commands& commands, engine::Entity parent);
engine::Entity spawn_wrap_row(engine::Commands& commands, engine::Entity parent);
engine::Entity spawn_fill_column(engine::Commands& commands, engine::Entity parent);
engine::Entity spawn_icon(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                          std::string_view key, float size);
engine::Entity spawn_divider(engine::Commands& commands, engine::Entity parent);
void spawn_progress_bar(engine::Commands& commands, engine::Entity parent, float fraction);
engine::Entity spawn_panel(engine::Commands& commands, engine::Entity parent, engine::Val width);
engine::Entity spawn_section_heading(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                                     std::string_view text);
// A square tile in the advancement style: frame, icon, a "?" while not obtained.
engine::Entity spawn_advancement_frame(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                                       std::string_view icon_key, armory::ArmoryAction action, bool selected,
                                       bool obtained, float size);
// The scrolled column of a new panel with a thin scrollbar; the caller fills it.
engine::Entity spawn_scroll_panel(engine::Commands& commands, engine::Entity parent);

// Makes a spawned menu text keep one line and shrink to fit its box, so that a player's name
// of 24 wide letters stays whole inside a box it cannot widen.
void fit_to_box(engine::Commands& commands, engine::Entity text);

// Makes a spawned menu text wrap between words and, where one word alone is wider than its
// box, inside that word, so that a long name stays inside a narrow tile.
void break_long_words(engine::Commands& commands, engine::Entity text);

// Changes one node's style after it was spawned (the kit's defaults, then the caller's).
template <class Edit>
void restyle(engine::Commands& commands, engine::Entity entity, Edit edit);

}  // namespace armory_view

#include "engine/world.hpp"

namespace armory_view {

template <class Edit>
void restyle(engine::Commands& commands, engine::Entity entity, Edit edit) {
    commands.queue([entity, edit = std::move(edit)](engine::World& world) mutable {
        if (auto* node = world.get_mut<engine::Node>(entity)) edit(*node);
    });
}

}  // namespace armory_view
