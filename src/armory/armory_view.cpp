/*
 * Spawns the building blocks the armory's pages are put together from: texts, buttons, rows,
 * icons, bars, panels and scroll areas. Most helpers hang a new entity under the given parent and
 * return it, so callers can nest further nodes or restyle the result; the scroll panel returns its
 * inner area instead. Texts pass through spawn_text_node, which applies the size steps once.
 * Everything goes through Commands, and changes inside an existing Text are queued to run later on
 * the World.
 */
#include "armory/armory_view.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/render/visibility.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_draw.hpp"
#include "hud/hud.hpp"
#include "hud/hud_view.hpp"
#include "support/numbers.hpp"
#include "world/texture_lookup.hpp"

namespace armory_view {

// The armory's tile frames and buttons.
const texture_lookup::Declared tile_textures{"adv_frame",          "adv_obtained", "adv_challenge",
                                             "adv_challenge_done", "button",       "button_hover"};

using engine::Node;
using engine::Val;

// A reference to the HUD's array, so both show the same names.
const std::array<std::string_view, 10>& CLASS_NAMES = hud::CLASS_NAMES;

// A class id past the table gives an empty name instead of reading beyond the array.
std::string_view class_name(std::uint64_t class_id) {
    return class_id < CLASS_NAMES.size() ? CLASS_NAMES[class_id] : "";
}

// Turns the size a caller asks for into the larger one that is drawn, such as 12 into 14 or 24
// into 28. Sizes without a step, such as 22, come back unchanged. It must be applied once per
// text: a second pass would turn that 14 into 16.
float shown_text_size(float size) {
    static constexpr std::array<std::pair<int, float>, 8> STEPS{
        {{12, 14}, {14, 16}, {16, 18}, {18, 20}, {20, 24}, {24, 28}, {32, 40}, {48, 56}}};
    // The fraction is dropped for the lookup, so 16.7 is treated as 16 and drawn at 18. Converting
    // a float beyond the int range is undefined, hence the upper limit; zero, negative and NaN
    // sizes become 0, which matches no step.
    const int whole = size > 0.0f ? static_cast<int>(std::min(size, 1.0e6f)) : 0;
    for (const auto& [asked, shown] : STEPS)
        if (asked == whole) return shown;
    return size;
}

namespace {

// The common base of menu texts, names and button captions; the text is used exactly as given.
// FocusPolicy::Pass lets the pointer through to the control underneath, so a caption does not
// block its own button.
engine::Entity spawn_text_node(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                               std::string text, float size, engine::Color colour) {
    engine::Text content =
        engine::Text::plain(std::move(text), engine::TextFont{icons.font, shown_text_size(size)}, colour);
    engine::TextShadow shadow{{2.0f, 2.0f}, engine::Color::srgba(0.0f, 0.0f, 0.0f, 1.0f)};
    return commands.spawn(Node{}, std::move(content), shadow, engine::FocusPolicy::Pass, MenuText{})
        .set_parent(parent)
        .id();
}

}  // namespace

// Groups the digits in the whole string, so text that must stay as typed belongs in
// spawn_name_text.
engine::Entity spawn_menu_text(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                               std::string_view text, float size, engine::Color colour) {
    return spawn_text_node(commands, parent, icons, numbers::group_digits(text), size, colour);
}

// Keeps the name's digits as they are and lets the text shrink when it is too wide for its box.
engine::Entity spawn_name_text(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                               std::string_view name, float size, engine::Color colour) {
    const engine::Entity text = spawn_text_node(commands, parent, icons, std::string(name), size, colour);
    fit_to_box(commands, text);
    return text;
}

// The action sits on the button and the caption is a child of it. A disabled button is greyed and
// drops out of keyboard focus through MenuEnabled, but it still carries its action.
engine::Entity spawn_menu_button(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                                 std::string_view label, armory::ArmoryAction action, bool enabled) {
    Node layout;
    layout.min_height = Val::px(44);
    layout.justify_content = engine::JustifyContent::Center;
    layout.align_items = engine::AlignItems::Center;
    layout.flex_shrink = 0.0f;
    engine::ImageNode image = engine::ImageNode::of(hud::required_image(icons, "button"));
    // Slicing keeps the 2 px edges of the texture from being stretched when captions make buttons
    // of different widths.
    image.image_mode = engine::NodeImageMode::sliced(engine::TextureSlicer{glm::vec4(2.0f), 2.0f});
    if (!enabled) image.color = engine::Color::srgb(0.42f, 0.42f, 0.42f);
    // The outline is present from the start but transparent, so showing it takes no more than a
    // change of colour.
    engine::Outline outline{Val::px(2), Val::px(2), engine::Color::srgba(0.0f, 0.0f, 0.0f, 0.0f)};
    const engine::Entity button = commands
                                      .spawn(layout, image, outline, action, armory::MenuEnabled{enabled},
                                             engine::Interaction::None, engine::FocusPolicy::Block)
                                      .set_parent(parent)
                                      .id();
    // A player's name is shown as typed, never digit-grouped.
    std::string text = action.kind == armory::ArmoryAction::Name ? std::string(label) : numbers::group_digits(label);
    // These are sizes before the steps of shown_text_size: 24 is drawn at 28 and 16 at 18.
    const float size = action.kind == armory::ArmoryAction::Start ? 24.0f : 16.0f;
    const engine::Entity caption =
        spawn_text_node(commands, button, icons, std::move(text), size, enabled ? LABEL : LABEL_DISABLED);
    restyle(commands, caption, [](Node& node) { node.margin = engine::UiRect::px(12, 12, 7, 7); });
    if (action.kind == armory::ArmoryAction::Name) fit_to_box(commands, caption);
    return button;
}

// Queued because the flag is a field of the Text and needs the World; the text may have been
// spawned by earlier commands that have not run yet. If it is gone when the queue runs, nothing
// happens.
void fit_to_box(engine::Commands& commands, engine::Entity text) {
    commands.queue([text](engine::World& world) {
        if (auto* content = world.get_mut<engine::Text>(text)) content->shrink_to_fit = true;
    });
}

// Lets a word that is wider than its line break between characters instead of running out of the
// box. It is queued for the same reason as in fit_to_box.
void break_long_words(engine::Commands& commands, engine::Entity text) {
    commands.queue([text](engine::World& world) {
        if (auto* content = world.get_mut<engine::Text>(text)) content->linebreak = engine::LineBreak::WordOrCharacter;
    });
}

// A row across the full width that does not wrap by itself; a caller that wants wrapping inserts
// its own node or uses spawn_wrap_row.
engine::Entity spawn_menu_row(engine::Commands& commands, engine::Entity parent) {
    Node row;
    row.width = Val::percent(100);
    row.align_items = engine::AlignItems::Center;
    row.column_gap = Val::px(10);
    row.row_gap = Val::px(8);
    row.flex_shrink = 0.0f;
    return commands.spawn(row).set_parent(parent).id();
}

engine::Entity spawn_wrap_row(engine::Commands& commands, engine::Entity parent) {
    Node row;
    row.width = Val::percent(100);
    row.flex_wrap = engine::FlexWrap::Wrap;
    row.column_gap = Val::px(12);
    row.row_gap = Val::px(12);
    row.flex_shrink = 0.0f;
    return commands.spawn(row).set_parent(parent).id();
}

// Takes the free width of its row. The minimum of 0 lets it become narrower than its content, so a
// long text cannot push its neighbours out.
engine::Entity spawn_fill_column(engine::Commands& commands, engine::Entity parent) {
    Node column;
    column.flex_grow = 1.0f;
    column.min_width = Val::px(0);
    column.flex_direction = engine::FlexDirection::Column;
    column.row_gap = Val::px(8);
    return commands.spawn(column).set_parent(parent).id();
}

engine::Entity spawn_icon(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                          std::string_view key, float size) {
    Node node;
    node.width = Val::px(size);
    node.height = Val::px(size);
    // Without this a crowded row or column would squash the square icon.
    node.flex_shrink = 0.0f;
    engine::ImageNode image = engine::ImageNode::of(hud::icon_handle(icons, key));
    image.image_mode = engine::NodeImageMode::stretch();
    return commands.spawn(node, image).set_parent(parent).id();
}

engine::Entity spawn_divider(engine::Commands& commands, engine::Entity parent) {
    Node line;
    line.width = Val::percent(100);
    line.height = Val::px(1);
    // With 8 px above and below, the 1 px line takes up 17 px in a column, besides the parent's
    // row gap.
    line.margin = engine::UiRect::px(0, 0, 8, 8);
    line.flex_shrink = 0.0f;
    return commands.spawn(line, engine::BackgroundColor{DIVIDER}).set_parent(parent).id();
}

void spawn_progress_bar(engine::Commands& commands, engine::Entity parent, float fraction) {
    Node track;
    track.width = Val::percent(100);
    track.height = Val::px(6);
    track.flex_shrink = 0.0f;
    const engine::Entity bar = commands.spawn(track, engine::BackgroundColor{BAR_TRACK}).set_parent(parent).id();
    Node fill;
    // clamp passes NaN through, so NaN is replaced by 0 first. The rest is limited to the track:
    // 0.25 fills 25 percent and 1.4 fills 100.
    fill.width = Val::percent(std::clamp(std::isnan(fraction) ? 0.0f : fraction, 0.0f, 1.0f) * 100.0f);
    fill.height = Val::percent(100);
    commands.spawn(fill, engine::BackgroundColor{BAR_FILL}).set_parent(bar);
}

// The zero minimums let the panel shrink inside a flex row or column, and the clip then hides what
// no longer fits.
engine::Entity spawn_panel(engine::Commands& commands, engine::Entity parent, engine::Val width) {
    Node panel;
    panel.width = width;
    panel.min_width = Val::px(0);
    panel.min_height = Val::px(0);
    panel.padding = engine::UiRect::all(Val::px(16));
    panel.border = engine::UiRect::all(Val::px(1));
    panel.flex_direction = engine::FlexDirection::Column;
    panel.row_gap = Val::px(12);
    panel.overflow = engine::Overflow::clip();
    return commands.spawn(panel, engine::BorderColor::all(RULE), engine::BackgroundColor{PANEL})
        .set_parent(parent)
        .id();
}

engine::Entity spawn_section_heading(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                                     std::string_view text) {
    Node row;
    row.width = Val::percent(100);
    row.margin = engine::UiRect::px(0, 0, 4, 4);
    row.justify_content = engine::JustifyContent::Center;
    row.align_items = engine::AlignItems::Center;
    row.column_gap = Val::px(12);
    row.flex_shrink = 0.0f;
    const engine::Entity heading = commands.spawn(row).set_parent(parent).id();
    // The same node is spawned on both sides of the text. The two lines grow by equal shares,
    // which keeps the heading in the middle.
    Node rule;
    rule.flex_grow = 1.0f;
    rule.height = Val::px(1);
    commands.spawn(rule, engine::BackgroundColor{RULE}).set_parent(heading);
    spawn_menu_text(commands, heading, icons, text, 20.0f, HEADING);
    commands.spawn(rule, engine::BackgroundColor{RULE}).set_parent(heading);
    return heading;
}

// Builds a square tile whose inner parts scale with size. Without obtained, plate and picture are
// darkened and a question mark is added, yet the tile stays enabled and can take keyboard focus.
engine::Entity spawn_advancement_frame(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                                       std::string_view icon_key, armory::ArmoryAction action, bool selected,
                                       bool obtained, float size) {
    Node frame;
    frame.width = Val::px(size);
    frame.height = Val::px(size);
    frame.flex_shrink = 0.0f;
    engine::ImageNode plate =
        engine::ImageNode::of(hud::required_image(icons, obtained ? "adv_obtained" : "adv_frame"));
    plate.image_mode = engine::NodeImageMode::stretch();
    if (!obtained) plate.color = engine::Color::srgb(0.65f, 0.65f, 0.65f);
    const engine::Color outline = selected ? HEADING : engine::Color::srgba(0.0f, 0.0f, 0.0f, 0.0f);
    const engine::Entity tile =
        commands
            .spawn(frame, plate, engine::Outline{Val::px(2), Val::px(2), outline}, action, armory::MenuEnabled{true},
                   ItemTile{selected}, engine::Interaction::None, engine::FocusPolicy::Block)
            .set_parent(parent)
            .id();
    Node icon;
    icon.position_type = engine::PositionType::Absolute;
    // An inset of 0.19 on either side of a 0.62 picture adds up to 1, so the picture is centred: a
    // 100 px tile has a 62 px picture 19 px from its edges.
    icon.left = Val::px(0.19f * size);
    icon.top = Val::px(0.19f * size);
    icon.width = Val::px(0.62f * size);
    icon.height = Val::px(0.62f * size);
    icon.flex_shrink = 0.0f;
    engine::ImageNode picture = engine::ImageNode::of(hud::icon_handle(icons, icon_key));
    picture.image_mode = engine::NodeImageMode::stretch();
    if (!obtained) picture.color = engine::Color::srgb(0.6f, 0.6f, 0.6f);
    commands.spawn(icon, picture, engine::FocusPolicy::Pass).set_parent(tile);
    if (!obtained) {
        const engine::Entity mark = spawn_menu_text(commands, tile, icons, "?", 18.0f, LABEL_DISABLED);
        restyle(commands, mark, [size](Node& node) {
            node.position_type = engine::PositionType::Absolute;
            node.left = Val::px(0.36f * size);
            node.top = Val::px(0.22f * size);
        });
    }
    return tile;
}

// Returns the inner scrolled area, and content has to be added there. The holder around it also
// contains the bar, which therefore stays still while the content moves.
engine::Entity spawn_scroll_panel(engine::Commands& commands, engine::Entity parent) {
    Node outer;
    outer.width = Val::percent(100);
    outer.min_height = Val::px(0);
    outer.flex_grow = 1.0f;
    outer.flex_direction = engine::FlexDirection::Column;
    outer.row_gap = Val::px(8);
    const engine::Entity holder = commands.spawn(outer).set_parent(parent).id();

    Node area;
    area.width = Val::percent(100);
    area.min_height = Val::px(0);
    area.flex_grow = 1.0f;
    // The bar is 6 px wide and lies over the right edge, so 14 px keeps the content 8 px away from
    // it.
    area.padding.right = Val::px(14);
    // The area clips what it scrolls; this padding leaves room for the outlines of the first and
    // last controls, which are drawn outside their boxes.
    area.padding.top = Val::px(OUTLINE_REACH);
    area.padding.bottom = Val::px(OUTLINE_REACH);
    area.flex_direction = engine::FlexDirection::Column;
    area.row_gap = Val::px(12);
    area.overflow = engine::Overflow::scroll_y();
    // The owner of the panel scrolls it; the engine's own wheel scrolling leaves it alone.
    const engine::Entity scrolled =
        commands.spawn(area, engine::ScrollPosition{}, armory::ScrollArea{}, engine::ManualScroll{})
            .set_parent(holder)
            .id();

    Node track;
    track.position_type = engine::PositionType::Absolute;
    track.top = Val::px(0);
    track.right = Val::px(0);
    track.width = Val::px(6);
    track.height = Val::percent(100);
    // The bar starts hidden, and the thumb's 20 percent below is a starting height.
    const engine::Entity bar = commands.spawn(track, engine::BackgroundColor{SCROLL_TRACK}, engine::Visibility::Hidden)
                                   .set_parent(holder)
                                   .id();
    Node thumb;
    thumb.position_type = engine::PositionType::Absolute;
    thumb.width = Val::percent(100);
    thumb.height = Val::percent(20);
    const engine::Entity knob =
        commands.spawn(thumb, engine::BackgroundColor{SCROLL_THUMB}, MenuScrollThumb{}).set_parent(bar).id();
    // Inserted last because it links the area and the thumb, and the thumb needs the bar as its
    // parent before it can be spawned.
    commands.entity(bar).insert(MenuScrollTrack{scrolled, knob});
    return scrolled;
}

}  // namespace armory_view
