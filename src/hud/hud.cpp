/*
 * Spawns the node tree of the in-run interface and schedules the systems that keep it current.
 * build_hud makes one layer root, fills it with sibling layers such as the play layer, the pause
 * overlay and the choice panel, and leaves the icons behind as a resource. A Builder carries the
 * commands and icons through the build functions. Nodes that change later are marked with
 * components such as Label, Picture and Element, whose kind and index tell them apart, so an index
 * given here must match the one an updating system expects. HudPlugin::build fixes the order of
 * those systems within a frame.
 */
#include "hud/hud.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/menu_scale.hpp"
#include "app/phases.hpp"
#include "engine/app.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/ui_draw.hpp"
#include "engine/ui/ui_plugin.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"
#include "hud/buff_hud.hpp"
#include "hud/build_tooltip.hpp"
#include "hud/hud_checks.hpp"
#include "hud/hud_view.hpp"
#include "hud/inventory.hpp"
#include "hud/loot_compare.hpp"
#include "meta/pause_content.hpp"
#include "support/numbers.hpp"
#include "support/stop.hpp"
#include "world/texture_lookup.hpp"

namespace hud {

// The in-run HUD's tree and pictures and the buttons.
const texture_lookup::Declared hud_textures{"hotbar",        "hotbar_selection",
                                            "xp_back",       "xp_fill",
                                            "heart_full",    "heart_half",
                                            "heart_empty",   "armor_full",
                                            "armor_half",    "armor_empty",
                                            "gold",          "chest",
                                            "rage_back",     "rage_fill",
                                            "amethyst",      "boss_back",
                                            "boss_fill",     "guardian_back",
                                            "guardian_fill", "button",
                                            "button_hover",  "sword",
                                            "axe",           "mace",
                                            "spear",         "power",
                                            "haste"};

using engine::Color;
using engine::Entity;
using engine::Node;
using engine::Val;

// --- the widget kit ----------------------------------------------------------------------------

namespace {

// Keys that stand for an icon the composer draws at run time.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> COMPOSED_KEYS = {{
    {"tnt", "tnt_icon"},
    {"chest", "chest_icon"},
    {"swift", "leather_boots_icon"},
    {"thorns", "cactus_icon"},
    {"poison", "poison_icon"},
    {"shield", "shield_icon"},
    {"class_vine", "class_vine_icon"},
    {"gear_potion", "gear_potion_icon"},
    {"class_potion", "class_potion_icon"},
    {"leather_boots", "leather_boots_icon"},
    {"leather_helmet", "leather_helmet_icon"},
    {"leather_leggings", "leather_leggings_icon"},
    {"leather_chestplate", "leather_chestplate_icon"},
    {"class_tipped_arrow", "class_tipped_arrow_icon"},
    {"class_splash_potion", "class_splash_potion_icon"},
    {"class_lingering_potion", "class_lingering_potion_icon"},
}};

}  // namespace

// Prefers the composed picture: "tnt" looks for "tnt_icon" first and falls back to "tnt" while
// that one is not there, so the result for a key can change once icons have been composed. Two
// keys may share a picture, as "swift" and "leather_boots" do. The result is null when the lookups
// find nothing.
const engine::Handle<engine::Image>* find_icon(const IconCache& icons, std::string_view key) {
    for (const auto& [plain, composed] : COMPOSED_KEYS)
        if (plain == key) {
            if (const auto* image = texture_lookup::find(icons.images, composed)) return image;
            break;
        }
    return texture_lookup::find(icons.images, key);
}

// For callers that cannot do without the picture. The key handed to texture_lookup::missing is the
// one asked for, not its composed form, and that call must not return, as there is no handle to
// give back after it.
engine::Handle<engine::Image> icon_handle(const IconCache& icons, std::string_view key) {
    if (const auto* image = find_icon(icons, key)) return *image;
    texture_lookup::missing(key);
}

// Rounds to the nearest multiple of 8, halves upward, with 8 as the floor. So 14 and 18 both
// become 16, 20 is 2.5 steps and becomes 24, and 3 becomes 8. Sizes passed to the text helpers are
// therefore requests: 13, 14, 15 and 16 come out the same.
float snapped_font_size(float size) { return std::max(std::round(size * 0.125f) * 8.0f, 8.0f); }

namespace {

// Common path of spawn_text, the Builder's texts and the button labels: digits are grouped, the
// size is snapped and a shadow offset by 2 pixels is added. Text written into the node later does
// not come through here, which is why update_build_tooltip groups the digits itself.
Entity spawn_text_as(engine::Commands& commands, Entity parent, std::string text, float size, Color colour, Node layout,
                     engine::Handle<engine::Font> font, engine::Justify justify,
                     engine::LineBreak linebreak = engine::LineBreak::WordBoundary) {
    engine::Text content =
        engine::Text::plain(numbers::group_digits(text), engine::TextFont{font, snapped_font_size(size)}, colour);
    content.justify = justify;
    content.linebreak = linebreak;
    return commands
        .spawn(layout, std::move(content),
               engine::TextShadow{glm::vec2(2.0f, 2.0f), Color::srgba(0.0f, 0.0f, 0.0f, 0.85f)})
        .set_parent(parent)
        .id();
}

}  // namespace

// Offers no choice of line break, so text made through it wraps at word boundaries.
Entity spawn_text(engine::Commands& commands, Entity parent, std::string text, float size, Color colour, Node layout,
                  engine::Handle<engine::Font> font, engine::Justify justify) {
    return spawn_text_as(commands, parent, std::move(text), size, colour, layout, font, justify);
}

// Makes the panel with empty texts and returns the entities, so the caller can fill and place
// them; the panel is absolute but gets no left or top here. A title size of 0 or less leaves the
// title out, and the returned title is then empty, so test it before use.
TooltipNodes spawn_tooltip(engine::Commands& commands, Entity parent, const IconCache& icons,
                           const TooltipStyle& style) {
    Node layout;
    layout.position_type = engine::PositionType::Absolute;
    layout.width = Val::px(style.width);
    layout.padding = engine::UiRect::all(Val::px(12));
    layout.border = engine::UiRect::all(Val::px(2));
    layout.flex_direction = engine::FlexDirection::Column;
    layout.row_gap = Val::px(8);
    if (style.hidden) layout.display = engine::Display::None;
    const Entity panel = commands
                             .spawn(layout, engine::BorderColor::all(style.border), engine::BackgroundColor{style.fill},
                                    engine::FocusPolicy::Pass)
                             .set_parent(parent)
                             .id();
    if (style.z_index) commands.entity(panel).insert(engine::ZIndex{*style.z_index});
    std::optional<Entity> title;
    // Spawned before the body, because the column lays its children out in spawn order.
    if (style.title_size > 0.0f)
        title = spawn_text(commands, panel, "", style.title_size, Color::white(), Node{}, icons.font);
    Node body;
    // The 24 is the padding of 12 on the left and on the right: a 300-wide panel limits its body
    // to 276.
    body.max_width = Val::px(style.width - 24.0f);
    return {panel, title, spawn_text(commands, panel, "", 16, Color::white(), body, icons.font)};
}

// The picture is stretched to its node whatever its own proportions, so the layout has to carry
// the size.
Entity spawn_image(engine::Commands& commands, Entity parent, engine::Handle<engine::Image> image, Node layout) {
    engine::ImageNode picture = engine::ImageNode::of(image);
    picture.image_mode = engine::NodeImageMode::stretch();
    return commands.spawn(layout, picture).set_parent(parent).id();
}

// Returns the frame, which holds the action and the Interaction; the text is a child node and its
// entity is not returned. The layout set here is a default that Builder::size_button replaces.
Entity spawn_button(engine::Commands& commands, Entity parent, const IconCache& icons, std::string label,
                    Action action) {
    engine::ImageNode picture = engine::ImageNode::of(required_image(icons, "button"));
    // Sliced with borders of 2 texels, so the frame's edges keep their thickness when a button is
    // widened, where a plain stretch would smear them.
    picture.image_mode = engine::NodeImageMode::sliced(engine::TextureSlicer{glm::vec4(2.0f), 2.0f});
    Node layout;
    layout.width = Val::px(320);
    layout.height = Val::px(48);
    layout.justify_content = engine::JustifyContent::Center;
    layout.align_items = engine::AlignItems::Center;
    const Entity button = commands.spawn(layout, picture, action, engine::Interaction::None, engine::FocusPolicy::Block)
                              .set_parent(parent)
                              .id();
    // After snapping these two sizes are 16 and 24 pixels, since 20 rounds up to the next multiple
    // of 8.
    const bool small = action.kind == Action::Reroll || action.kind == Action::Banish;
    const Entity text = spawn_text_as(commands, button, std::move(label), small ? 16.0f : 20.0f, Color::white(), Node{},
                                      icons.font, engine::Justify::Center);
    // The tag goes on the text, not on the button, so that the caption of these three actions can
    // be found and rewritten. Texts of other actions get no tag here.
    if (action.kind == Action::Reroll) commands.entity(text).insert(Label{Label::RerollLabel, 0});
    if (action.kind == Action::Banish) commands.entity(text).insert(Label{Label::BanishLabel, 0});
    if (action.kind == Action::Resume) commands.entity(text).insert(Label{Label::OverlayButton, 0});
    return button;
}

// --- the tree ----------------------------------------------------------------------------------

namespace {

// Absolute placement in the parent. A negative width or height means automatic, so -1 lets a text
// set its own size, while 0 is a real size of zero, as the XP and rage fills use at the start.
// Negative x and y are taken as they are and lie left of or above the parent.
Node at(float x, float y, float w, float h) {
    Node node;
    node.position_type = engine::PositionType::Absolute;
    node.left = Val::px(x);
    node.top = Val::px(y);
    node.width = w < 0 ? Val::auto_() : Val::px(w);
    node.height = h < 0 ? Val::auto_() : Val::px(h);
    return node;
}

Node full_screen() {
    Node node;
    node.position_type = engine::PositionType::Absolute;
    node.width = Val::percent(100);
    node.height = Val::percent(100);
    return node;
}

Node centred_column(float gap) {
    Node node = full_screen();
    node.flex_direction = engine::FlexDirection::Column;
    node.justify_content = engine::JustifyContent::Center;
    node.align_items = engine::AlignItems::Center;
    node.row_gap = Val::px(gap);
    return node;
}

// Used for bar fills: the picture inside keeps its own width and the box cuts it off, so changing
// the box's width uncovers more or less of the picture instead of squeezing it.
Node clip_box(float x, float y, float w, float h) {
    Node node = at(x, y, w, h);
    node.overflow = engine::Overflow::clip();
    return node;
}

// Works on a copy and returns it. Display::None also takes the node out of the layout, so an
// undisplayed boss bar leaves no gap in its column.
Node hidden(Node node) {
    node.display = engine::Display::None;
    return node;
}

// Holds references, not copies: the commands and the icons must outlive it, and build_hud moves
// its icons away once the Builder has done its work.
struct Builder {
    engine::Commands& commands;
    const IconCache& icons;

    engine::Handle<engine::Image> image(std::string_view key) const { return required_image(icons, key); }

    Entity text(Entity parent, std::string content, float size, Color colour, Node layout,
                engine::Justify justify = engine::Justify::Left,
                engine::LineBreak linebreak = engine::LineBreak::WordBoundary) {
        return spawn_text_as(commands, parent, std::move(content), size, colour, layout, icons.font, justify,
                             linebreak);
    }
    Entity centred(Entity parent, std::string content, float size, Color colour, Node layout) {
        return text(parent, std::move(content), size, colour, layout, engine::Justify::Center);
    }
    Entity picture(Entity parent, std::string_view key, Node layout) {
        return spawn_image(commands, parent, image(key), layout);
    }
    // Leaves the focus policy at the engine's default. Use pass_through for a container that
    // should let the pointer reach what lies beneath it.
    Entity node(Entity parent, Node layout) { return commands.spawn(layout).set_parent(parent).id(); }
    Entity pass_through(Entity parent, Node layout) {
        return commands.spawn(layout, engine::FocusPolicy::Pass).set_parent(parent).id();
    }
    // An entity holds one component of a type, so it can carry a Label, a Picture and an Element
    // at the same time, but a second Label would replace the first.
    template <class Tag>
    void tag(Entity entity, Tag value) {
        commands.entity(entity).insert(value);
    }
    void adaptive(Entity entity) { commands.entity(entity).insert(menu_layout::AdaptiveMenu{}, engine::UiTransform{}); }
    Entity button(Entity parent, std::string label, Action action) {
        return spawn_button(commands, parent, icons, std::move(label), action);
    }
    // Resizes a button made by the kit.
    void size_button(Entity button, Node layout) {
        // The insert below replaces the button's whole Node, including the 320 by 48 and the
        // centring from spawn_button. The centring is put back here; size, border and margin have
        // to come with the layout passed in. That layout is a copy, so one can serve several
        // buttons.
        layout.justify_content = engine::JustifyContent::Center;
        layout.align_items = engine::AlignItems::Center;
        commands.entity(button).insert(layout);
    }
};

void build_top_texts(Builder& b, Entity hud_root) {
    Node timer = at(0, 14, 240, -1);
    // Centred without knowing the window's width: left at 50%, then pulled back by half the node's
    // width, 240 / 2 = 120. The margin has to follow when the width changes. The next-boss line
    // does the same with 440 and 220.
    timer.left = Val::percent(50);
    timer.margin.left = Val::px(-120);
    const Entity run_timer = b.centred(hud_root, "00:00", 32, Color::white(), timer);
    b.tag(run_timer, Label{Label::RunTimer, 0});
    b.tag(run_timer, HudAnchor{});

    Node next = at(0, 56, 440, -1);
    next.left = Val::percent(50);
    next.margin.left = Val::px(-220);
    b.tag(b.centred(hud_root, "", 16, Color::srgb_u8(255, 220, 110), next), Label{Label::NextBoss, 0});

    Node notice = at(0, 102, -1, -1);
    // Starts at 24% and may take 55%, so it reaches 79% of the width at most and wraps after that.
    notice.left = Val::percent(24);
    notice.max_width = Val::percent(55);
    b.tag(b.centred(hud_root, "", 23, Color::srgb(1.0f, 0.85f, 0.34f), notice), Label{Label::Notice, 0});
}

// Slots repeat every 90 pixels in a frame of 546 by 99. Siblings are drawn in spawn order: cells,
// selection, then icon, shade and numbers for a slot. That way the shade darkens the icon and the
// numbers stay readable on top.
void build_hotbar(Builder& b, Entity frame) {
    for (int half = 0; half < 2; ++half) {
        engine::ImageNode cells = engine::ImageNode::of(b.image("hotbar"));
        cells.image_mode = engine::NodeImageMode::stretch();
        // Two cuts of 61 texels, 0 to 61 and 121 to 182, are put side by side at 273 pixels each;
        // the 60 columns between them are left out.
        const float first = half == 0 ? 0.0f : 121.0f;
        cells.rect = engine::TexelRect{glm::vec2(first, 0.0f), glm::vec2(first + 61.0f, 22.0f)};
        b.commands.spawn(at(273.0f * static_cast<float>(half), 0, 273, 99), cells).set_parent(frame);
    }
    // Centred on the first icon: -4.5 + 108 / 2 = 49.5, the same as 13.5 + 72 / 2.
    b.tag(b.picture(frame, "hotbar_selection", at(-4.5f, -4.5f, 108, 103.5f)), Element{Element::SlotHighlight, 0});
    constexpr std::array<std::string_view, 6> PLACEHOLDERS = {"sword", "axe", "mace", "spear", "power", "haste"};
    for (std::uint64_t i = 0; i < 6; ++i) {
        const float x = 90.0f * static_cast<float>(i);
        b.tag(b.picture(frame, PLACEHOLDERS[i], at(x + 13.5f, 13.5f, 72, 72)), Picture{Picture::SlotIcon, i});
        Node shade = at(x + 13.5f, 0, 72, 0);
        // Anchored at the icon's lower edge, 99 - 13.5 - 72 = 13.5 above the frame's bottom, with
        // no height yet. With top on auto, a height set later makes the shade grow upward over the
        // icon.
        shade.top = Val::auto_();
        shade.bottom = Val::px(13.5f);
        b.commands
            .spawn(shade, engine::BackgroundColor{Color::srgba(0.07f, 0.08f, 0.07f, 0.72f)},
                   Element{Element::SlotCooldown, i}, engine::FocusPolicy::Pass)
            .set_parent(frame);
        b.tag(b.centred(frame, "", 16, Color::white(), at(x + 13.5f, 36, 72, 24)), Label{Label::SlotCooldown, i});
        // In the icon's lower right corner: 58.5 + 27 = 85.5 is where the icon ends too.
        b.tag(b.centred(frame, "", 18, Color::white(), at(x + 58.5f, 58.5f, 27, 24)), Label{Label::SlotRank, i});
    }
}

// These rows hang above the hotbar: their negative y counts up from the frame's top edge, so they
// move along when the frame is placed elsewhere.
void build_vitals(Builder& b, Entity frame) {
    b.picture(frame, "xp_back", at(0, -21, 546, 15));
    // Width 0 makes the bar start empty, while the picture inside already has the full 546.
    const Entity xp = b.pass_through(frame, clip_box(0, -21, 0, 15));
    b.tag(xp, Element{Element::XpFill, 0});
    b.picture(xp, "xp_fill", at(0, 0, 546, 15));
    b.tag(b.centred(frame, "1", 27, Color::srgb_u8(128, 255, 32), at(0, -54, 546, 33)), Label{Label::Level, 0});

    // Hearts step by 24 but are 27 wide, so neighbours overlap by 3. The tenth ends at 216 + 27 =
    // 243, the width of the health text above them.
    for (std::uint64_t i = 0; i < 10; ++i)
        b.tag(b.picture(frame, "heart_empty", at(24.0f * static_cast<float>(i), -54, 27, 27)),
              Picture{Picture::Heart, i});
    b.tag(b.centred(frame, "230 / 230", 14, Color::white(), at(0, -80, 243, 22)), Label{Label::Health, 0});
    // Starting at 303, the tenth piece ends at 303 + 216 + 27 = 546, flush with the hotbar. The 60
    // pixels left between hearts and armor are centred on 273, where the level number stands.
    for (std::uint64_t i = 0; i < 10; ++i)
        b.tag(b.picture(frame, "armor_empty", at(303.0f + 24.0f * static_cast<float>(i), -54, 27, 27)),
              Picture{Picture::Armor, i});
    b.tag(b.centred(frame, "0", 14, Color::srgb_u8(175, 225, 255), at(303, -80, 243, 22)), Label{Label::Shield, 0});
}

void build_resources(Builder& b, Entity frame) {
    // A row, so that a long gold count pushes the chest price along instead of running into
    // it, and stays as far from the chest icon as from its own; the minimum widths keep short
    // counts where the fixed layout put them.
    Node row = at(566, 32, -1, 30);
    // The pieces add up to 30 + 6 + 70 + 6 + 30 + 6 + 90 = 238, so with short counts they fit in
    // this minimum.
    row.min_width = Val::px(240);
    const Entity panel = b.node(frame, row);
    b.tag(panel, Element{Element::ResourcePanel, 0});
    // A negative height marks a text: its height is automatic and its width is a minimum that may
    // grow. Otherwise the piece is an icon and its width is fixed as well. Shrinking is off, so a
    // tight row squeezes neither.
    const auto in_row = [](float gap, float width, float height, float top) {
        Node node;
        node.margin.left = Val::px(gap);
        node.margin.top = Val::px(top);
        node.min_width = Val::px(width);
        node.height = height < 0 ? Val::auto_() : Val::px(height);
        if (height >= 0) node.width = Val::px(width);
        node.flex_shrink = 0.0f;
        return node;
    };
    b.picture(panel, "gold", in_row(0, 30, 30, 0));
    b.tag(b.text(panel, "0", 16, Color::white(), in_row(6, 70, -1, 3)), Label{Label::Gold, 0});
    // Goes through icon_handle instead of the Builder's picture, so a composed chest_icon is
    // preferred when there is one.
    b.tag(spawn_image(b.commands, panel, icon_handle(b.icons, "chest"), in_row(6, 30, 30, 0)),
          Picture{Picture::ChestIcon, 0});
    b.tag(b.text(panel, "20", 16, Color::white(), in_row(6, 90, -1, 3)), Label{Label::ChestPrice, 0});

    const Entity rage = b.centred(frame, "", 14, Color::srgb_u8(255, 190, 150), at(180, 111, 186, 20));
    b.tag(rage, Label{Label::Rage, 0});
    // The bar and its fill are spawned after this text and would be drawn over it without the
    // higher z-index.
    b.tag(rage, engine::ZIndex{1});
    b.tag(b.picture(frame, "rage_back", at(114, 111, 318, 15)), Element{Element::RageBar, 0});
    const Entity fill = b.pass_through(frame, clip_box(114, 111, 0, 15));
    b.tag(fill, Element{Element::RageFill, 0});
    b.picture(fill, "rage_fill", at(0, 0, 318, 15));
    // The five charges lie across the same strip as the rage bar. They share one Element index, so
    // they can be addressed as a group, while the Picture index tells them apart.
    for (std::uint64_t i = 0; i < 5; ++i) {
        const Entity charge = b.picture(frame, "amethyst", at(150.0f + 30.0f * static_cast<float>(i), 108, 26, 26));
        b.tag(charge, Picture{Picture::ClassCharge, i});
        b.tag(charge, Element{Element::ClassCharges, 0});
    }
    b.tag(b.text(frame, "", 14, Color::white(), at(310, 112, 115, 24)), Label{Label::ClassCharges, 0});
}

void build_boss_bars(Builder& b, Entity hud_root) {
    // The whole width, its bars centred: the update narrows them on windows where 546 would
    // run under the minimap.
    Node column = at(0, 96, -1, -1);
    column.width = Val::percent(100);
    column.flex_direction = engine::FlexDirection::Column;
    column.align_items = engine::AlignItems::Center;
    column.row_gap = Val::px(8);
    const Entity bars = b.pass_through(hud_root, column);
    b.tag(bars, HudAnchor{});
    // Eight bars are made up front and start undisplayed. The index i on the row, texts, back and
    // fill ties the parts of one bar together.
    for (std::uint64_t i = 0; i < 8; ++i) {
        Node row;
        row.width = Val::px(546);
        row.height = Val::px(60);
        // Keeps the row's 60 pixels in a crowded column; the parts are placed by fixed offsets and
        // reach down to 44 + 15 = 59.
        row.flex_shrink = 0.0f;
        const Entity bar = b.pass_through(bars, hidden(row));
        b.tag(bar, Element{Element::BossBar, i});
        // Replaces the fixed 546 by the row's full width, so the texts and the back follow when
        // the row is narrowed. The fill box and the picture in it do not go through this and start
        // with their own 546.
        const auto across = [](Node node) {
            node.width = Val::percent(100);
            return node;
        };
        b.tag(b.centred(bar, "", 16, Color::white(), across(at(0, 0, 546, 22))), Label{Label::Boss, i});
        b.tag(b.centred(bar, "", 16, Color::srgb(1.0f, 0.78f, 0.32f), across(at(0, 22, 546, 20))),
              Label{Label::BossStatus, i});
        b.tag(b.picture(bar, "boss_back", across(at(0, 44, 546, 15))), Picture{Picture::BossBack, i});
        const Entity fill = b.pass_through(bar, clip_box(0, 44, 546, 15));
        b.tag(fill, Element{Element::BossFill, i});
        b.tag(b.picture(fill, "boss_fill", at(0, 0, 546, 15)), Picture{Picture::BossFill, i});
    }
}

void build_minimap(Builder& b, Entity hud_root) {
    Node frame = at(0, 24, 264, 310);
    // at() has set left, so it goes back to auto to let right place the frame. The title and the
    // kills line are hung from the frame's right edge in the same way.
    frame.left = Val::auto_();
    frame.right = Val::px(24);
    const Entity minimap = b.node(hud_root, frame);
    b.tag(minimap, Element{Element::Minimap, 0});
    Node title = at(0, -28, -1, -1);
    title.left = Val::auto_();
    title.right = Val::px(0);
    b.text(minimap, "Vovovo Vuzar", 20, Color::white(), title);
    Node kills = at(0, -78, 440, -1);
    kills.left = Val::auto_();
    kills.right = Val::px(0);
    b.tag(b.text(minimap, "", 16, Color::srgb_u8(235, 235, 205), kills, engine::Justify::Right),
          Label{Label::Kills, 0});
    // A margin of 4 on both sides of 256 makes up the frame's width of 264. The large map uses the
    // same image handle, so repainting that one image changes both.
    spawn_image(b.commands, minimap, b.icons.map_image, at(4, 4, 256, 256));
    // The letters get boxes of 20 pixels: N and S at x 122 are centred on 132, which is also the
    // middle of the map, 4 + 256 / 2. W and E are centred on the same value vertically.
    const std::array<std::pair<const char*, glm::vec2>, 4> letters = {{
        {"N", {122, 6}},
        {"S", {122, 240}},
        {"W", {8, 122}},
        {"E", {242, 122}},
    }};
    for (const auto& [letter, place] : letters)
        b.centred(minimap, letter, 18, Color::white(), at(place.x, place.y, 20, 20));
    b.tag(b.centred(minimap, "", 16, Color::white(), at(0, 272, 264, 20)), Label{Label::Coordinates, 0});
    b.text(minimap, "M: Map   +/-: Zoom", 12, Color::srgb_u8(220, 220, 220), at(0, 296, 264, 18));
}

void build_large_map(Builder& b, Entity hud_root) {
    // Starts undisplayed. As a child of the play layer it is also hidden together with that layer,
    // whatever its own display says.
    Node layer = hidden(centred_column(14));
    const Entity map = b.commands
                           .spawn(layer, engine::BackgroundColor{Color::srgba(0.02f, 0.04f, 0.02f, 0.92f)},
                                  engine::ZIndex{10}, Element{Element::LargeMap, 0})
                           .set_parent(hud_root)
                           .id();
    b.tag(b.text(map, "Vovovo Vuzar | Map", 28, Color::white(), Node{}), Label{Label::MapTitle, 0});
    Node image;
    image.width = Val::px(512);
    image.height = Val::px(512);
    image.max_width = Val::percent(80);
    image.max_height = Val::percent(75);
    spawn_image(b.commands, map, b.icons.map_image, image);
    b.text(map, "Red arrow: You | Cyan flags: Guardians\nGold trail: Nearest | Grey: Resting\nM to close | Run paused",
           16, Color::white(), Node{});
}

// Spawns the layer hidden. Timer, prompt, boss bars and minimap are placed against the full
// screen, while hotbar, vitals and resources share one frame of 546 by 99 and use its top left
// corner as their origin, so moving that frame moves the three together.
Entity build_play_layer(Builder& b, Entity layer_root) {
    const Entity hud_root =
        b.commands.spawn(full_screen(), PlayingHud{}, engine::Visibility::Hidden).set_parent(layer_root).id();
    // Part of the play layer: hidden with it while paused, in a menu or choosing.
    buff_hud::spawn_buff_strip(b.commands, hud_root, b.icons.images, b.icons.font);
    build_top_texts(b, hud_root);

    Node group = full_screen();
    const Entity bottom = b.pass_through(hud_root, group);
    b.adaptive(bottom);
    Node frame_layout = at(0, 0, 546, 99);
    frame_layout.left = Val::percent(50);
    // at() has set top to 0; back on auto, it lets the distance of 52 from the bottom place the
    // frame. The left margin of -273 is half of 546 and centres it.
    frame_layout.top = Val::auto_();
    frame_layout.bottom = Val::px(52);
    frame_layout.margin.left = Val::px(-273);
    const Entity frame = b.node(bottom, frame_layout);
    b.tag(frame, HudAnchor{});
    build_hotbar(b, frame);
    build_vitals(b, frame);
    build_resources(b, frame);

    Node prompt = at(0, 0, -1, -1);
    prompt.left = Val::percent(20);
    prompt.top = Val::auto_();
    prompt.bottom = Val::px(282);
    prompt.max_width = Val::percent(60);
    b.tag(b.text(hud_root, "", 16, Color::white(), prompt), Label{Label::Prompt, 0});
    Node hint = at(18, 0, -1, -1);
    hint.top = Val::auto_();
    hint.bottom = Val::px(6);
    // A narrow window wraps the hint between its items, never inside one.
    b.tag(b.text(hud_root, "WASD Move | E Inventory | Walk into chests | Esc Pause", 13,
                 Color::srgb(0.86f, 0.90f, 0.82f), hint, engine::Justify::Left, engine::LineBreak::AfterSeparator),
          Element{Element::ControlsHint, 0});
    build_boss_bars(b, hud_root);
    build_minimap(b, hud_root);
    build_large_map(b, hud_root);
    return hud_root;
}

// Buttons made with this share their row evenly: they start from width 0 and grow at the same
// rate, and the minimum of 0 keeps a long label from forcing its button wider. In a row of 510
// pixels with one gap of 12, two buttons get 249 each.
Node grow_button() {
    Node node;
    node.width = Val::px(0);
    node.height = Val::px(44);
    node.min_height = Val::px(44);
    node.min_width = Val::px(0);
    node.flex_grow = 1.0f;
    node.flex_shrink = 1.0f;
    return node;
}

Node button_row() {
    Node row;
    row.width = Val::percent(100);
    row.column_gap = Val::px(12);
    return row;
}

// The order of the calls is the order on screen, from title down to the summary. PauseContent
// marks this panel, so that it can be told from the results that build_overlay puts under the same
// parent.
void build_pause_panel(Builder& b, Entity overlay) {
    Node layout;
    layout.width = Val::px(560);
    layout.max_width = Val::percent(94);
    layout.padding = engine::UiRect::all(Val::px(24));
    layout.border = engine::UiRect::all(Val::px(1));
    layout.flex_direction = engine::FlexDirection::Column;
    layout.align_items = engine::AlignItems::Center;
    layout.row_gap = Val::px(12);
    const Entity panel = b.commands
                             .spawn(layout, engine::BackgroundColor{Color::srgb_u8(43, 36, 28)},
                                    engine::BorderColor::all(Color::srgb_u8(151, 128, 94)), run_results::PauseContent{})
                             .set_parent(overlay)
                             .id();
    b.tag(b.centred(panel, "Vovovo Vuzar", 32, Color::srgb(0.87f, 0.96f, 0.73f), Node{}),
          Label{Label::OverlayTitle, 0});
    Node subtitle;
    subtitle.max_width = Val::px(700);
    subtitle.margin.bottom = Val::px(8);
    b.tag(b.centred(panel, "16 minutes. Five bosses. Survive the forest.", 18, Color::white(), subtitle),
          Label{Label::OverlaySubtitle, 0});

    // spawn_button has already tagged this caption as OverlayButton, so the words given here are a
    // starting text.
    const Entity resume = b.button(panel, "Resume game | Esc", Action{Action::Resume, 0, 0});
    Node wide;
    wide.width = Val::percent(100);
    wide.height = Val::px(56);
    wide.min_height = Val::px(56);
    // The border takes two parts: this thickness in the layout and the BorderColor inserted after
    // the resize.
    wide.border = engine::UiRect::all(Val::px(2));
    b.size_button(resume, wide);
    b.tag(resume, engine::BorderColor::all(Color::srgb(0.675f, 0.871f, 0.451f)));

    b.tag(b.button(panel, "Run options...", Action{Action::OpenRunOptions, 0, 0}),
          Element{Element::RunOptionsButton, 0});
    const Entity menus = b.node(panel, button_row());
    const std::array<std::pair<const char*, Action::Kind>, 2> menu_buttons = {
        {{"Options", Action::Options}, {"Talents & gear", Action::OpenTalents}}};
    // Both buttons get MenuButton with index 0, as the quit button does below, so that tag
    // addresses them as a group; the Action tells them apart.
    for (const auto& [label, kind] : menu_buttons) {
        const Entity button = b.button(menus, label, Action{kind, 0, 0});
        b.size_button(button, grow_button());
        b.tag(button, Element{Element::MenuButton, 0});
    }
    const Entity runs = b.node(panel, button_row());
    const Entity restart = b.button(runs, "Restart run", Action{Action::Restart, 0, 0});
    b.size_button(restart, grow_button());
    b.tag(restart, Element{Element::RestartButton, 0});
    const Entity main_menu = b.button(runs, "Main menu", Action{Action::MainMenu, 0, 0});
    b.size_button(main_menu, grow_button());
    b.tag(main_menu, Element{Element::ReturnMenu, 0});

    const Entity quit = b.button(panel, "Quit game", Action{Action::Quit, 0, 0});
    Node quit_layout;
    quit_layout.width = Val::percent(100);
    quit_layout.height = Val::px(36);
    quit_layout.min_height = Val::px(36);
    quit_layout.margin.top = Val::px(8);
    b.size_button(quit, quit_layout);
    b.tag(quit, Element{Element::MenuButton, 0});

    Node progress;
    progress.max_width = Val::px(700);
    b.tag(b.centred(panel, "", 15, Color::white(), progress), Label{Label::TalentProgress, 0});
    Node summary;
    summary.max_width = Val::px(750);
    b.tag(b.centred(panel, "", 13, Color::srgb(0.863f, 0.863f, 0.863f), summary), Label{Label::OptionsSummary, 0});
}

// Pause panel and results share one overlay. The caller supplies the function that builds the
// results, so their layout is not known here. It runs after the pause panel, which puts its nodes
// later in the column.
Entity build_overlay(Builder& b, Entity layer_root, ResultsPanel results_panel) {
    const Entity overlay =
        b.commands
            .spawn(hidden(centred_column(20)), engine::BackgroundColor{Color::srgba(0.025f, 0.045f, 0.02f, 0.88f)},
                   engine::ZIndex{20}, Element{Element::Overlay, 0})
            .set_parent(layer_root)
            .id();
    b.adaptive(overlay);
    build_pause_panel(b, overlay);
    results_panel(b.commands, overlay, b.icons);
    return overlay;
}

// Starts undisplayed at z-index 25, above the pause overlay at 20 and below the choice panel at
// 30.
void build_run_options(Builder& b, Entity layer_root) {
    const Entity pane =
        b.commands
            .spawn(hidden(centred_column(20)), engine::BackgroundColor{Color::srgba(0.025f, 0.035f, 0.025f, 0.95f)},
                   engine::ZIndex{25}, Element{Element::RunOptionsOverlay, 0})
            .set_parent(layer_root)
            .id();
    b.adaptive(pane);
    b.text(pane, "Run options", 32, Color::white(), Node{});
    b.text(pane, "Changes apply to your next run.", 16, Color::srgb(0.863f, 0.863f, 0.863f), Node{});
    // Row i stands for option i throughout: it picks the name and description and goes into the
    // labels and the step actions. More rows would need as many entries in OPTION_NAMES and
    // OPTION_DESCRIPTIONS.
    for (std::uint64_t i = 0; i < 4; ++i) {
        Node row;
        row.width = Val::px(690);
        row.height = Val::px(58);
        row.justify_content = engine::JustifyContent::SpaceBetween;
        row.align_items = engine::AlignItems::Center;
        const Entity line = b.node(pane, row);
        Node left;
        left.width = Val::px(480);
        left.flex_direction = engine::FlexDirection::Column;
        left.row_gap = Val::px(7);
        const Entity names = b.node(line, left);
        b.tag(b.text(names, std::string(OPTION_NAMES[i]), 20, Color::white(), Node{}), Label{Label::OptionName, i});
        b.text(names, std::string(OPTION_DESCRIPTIONS[i]), 13, Color::srgb(0.843f, 0.843f, 0.843f), Node{});
        // Buttons and value need 44 + 8 + 80 + 8 + 44 = 184 of these 192 pixels, and 480 + 192 =
        // 672 stays within the row's 690.
        Node right;
        right.width = Val::px(192);
        right.column_gap = Val::px(8);
        right.align_items = engine::AlignItems::Center;
        const Entity steps = b.node(line, right);
        Node small;
        small.width = Val::px(44);
        small.height = Val::px(40);
        // The -1 here and the 1 on the plus button give the direction of the step; i names the
        // option.
        b.size_button(b.button(steps, "-", Action{Action::StepRunOption, -1, i}), small);
        Node value;
        value.width = Val::px(80);
        b.tag(b.centred(steps, "100%", 20, Color::srgb(0.667f, 1.0f, 0.353f), value), Label{Label::OptionValue, i});
        b.size_button(b.button(steps, "+", Action{Action::StepRunOption, 1, i}), small);
    }
    b.tag(b.text(pane, "", 20, Color::srgb(1.0f, 0.882f, 0.431f), Node{}), Label{Label::RewardRate, 0});
    b.text(pane, "Arrow keys: select / change   |   Enter / Esc: done", 13, Color::white(), Node{});
    b.button(pane, "Reset to 100%", Action{Action::ResetRunOptions, 0, 0});
    b.button(pane, "Done", Action{Action::CloseRunOptions, 0, 0});
}

// The whole card is a button: it carries Choose with its index and blocks the pointer. The tagged
// texts and pictures inside use the same i, so the parts of one card can be updated together.
void build_card(Builder& b, Entity row, std::uint64_t i) {
    Node layout;
    layout.flex_direction = engine::FlexDirection::Column;
    layout.align_items = engine::AlignItems::Center;
    layout.padding = engine::UiRect::all(Val::px(18));
    layout.border = engine::UiRect::all(Val::px(3));
    layout.row_gap = Val::px(12);
    // Basis 0 with equal growth gives the three cards the same width whatever their texts: at the
    // row's maximum of 1040, two gaps of 22 leave 996, which is 332 each.
    layout.flex_grow = 1.0f;
    layout.flex_shrink = 1.0f;
    layout.flex_basis = Val::px(0);
    layout.min_width = Val::px(0);
    layout.height = Val::px(550);
    const Entity card = b.commands
                            .spawn(layout, engine::BackgroundColor{Color::srgb_u8(28, 27, 32)},
                                   engine::BorderColor::all(Color::srgb_u8(100, 100, 106)), Element{Element::Card, i},
                                   Action{Action::Choose, 0, i}, engine::Interaction::None, engine::FocusPolicy::Block)
                            .set_parent(row)
                            .id();
    Node header;
    header.width = Val::percent(100);
    header.justify_content = engine::JustifyContent::SpaceBetween;
    header.align_items = engine::AlignItems::Center;
    const Entity top = b.node(card, header);
    // Counts from 1 for the player, so card 0 shows [1].
    b.text(top, "[" + std::to_string(i + 1) + "]", 15, Color::srgb(0.722f, 0.722f, 0.745f), Node{});
    b.tag(b.text(top, "NEW", 14, Color::srgb(0.667f, 1.0f, 0.333f), Node{}), Label{Label::CardBadge, i});
    Node icon;
    icon.width = Val::px(88);
    icon.height = Val::px(88);
    icon.margin.top = Val::px(4);
    icon.margin.bottom = Val::px(4);
    // A stretched picture has no content to hold its height: long texts would squash it.
    icon.flex_shrink = 0.0f;
    const Entity picture = b.picture(card, "sword", icon);
    b.tag(picture, Element{Element::CardIconFrame, i});
    b.tag(picture, Picture{Picture::CardIcon, i});
    b.tag(b.centred(card, "", 14, Color::white(), Node{}), Label{Label::CardRarity, i});
    Node title;
    title.width = Val::percent(100);
    // Reserves 55 pixels even for a short or empty title, so the lines below do not jump up.
    title.min_height = Val::px(55);
    title.flex_shrink = 0.0f;
    b.tag(b.centred(card, "", 25, Color::white(), title), Label{Label::CardTitle, i});
    b.tag(b.centred(card, "", 14, Color::srgb(0.753f, 0.733f, 0.792f), Node{}), Label{Label::CardKind, i});
    Node divider;
    divider.width = Val::percent(90);
    divider.height = Val::px(1);
    divider.flex_shrink = 0.0f;
    b.commands.spawn(divider, engine::BackgroundColor{Color::srgb(0.271f, 0.255f, 0.290f)}).set_parent(card);
    Node body;
    body.width = Val::percent(100);
    b.tag(b.centred(card, "", 16, Color::srgb(0.922f, 0.902f, 0.855f), body), Label{Label::CardDescription, i});
    // Its place in the code is its place on the card, between the description and the stats,
    // because the column follows the spawn order.
    loot_compare::spawn_replacement_row(b.commands, card, b.icons, i);
    b.tag(b.centred(card, "", 16, Color::srgb(0.667f, 1.0f, 0.471f), body), Label{Label::CardStats, i});
    Node footer = body;
    // The automatic top margin takes whatever height is left in the 550-pixel card and so pushes
    // the footer to the bottom; on a full card there is nothing left to take.
    footer.margin.top = Val::auto_();
    footer.padding.top = Val::px(12);
    b.tag(b.centred(card, "", 14, Color::srgb(0.753f, 0.733f, 0.792f), footer), Label{Label::CardFooter, i});
}

// Stacks heading, hint, cards, tools and the build row. The tooltip for that last row is not made
// here: build_hud spawns it under the layer root, where its z-index of 95 lifts it over this
// panel's 30.
void build_choice_panel(Builder& b, Entity layer_root) {
    Node layout = hidden(centred_column(16));
    layout.padding = engine::UiRect::all(Val::px(16));
    const Entity panel = b.commands
                             .spawn(layout, engine::BackgroundColor{Color::srgba(0.01f, 0.01f, 0.015f, 0.88f)},
                                    engine::ZIndex{30}, Element{Element::ChoicePanel, 0})
                             .set_parent(layer_root)
                             .id();
    b.adaptive(panel);
    b.tag(b.centred(panel, "Level up!", 40, Color::srgb(0.667f, 1.0f, 0.333f), Node{}), Label{Label::ChoiceHeading, 0});
    b.tag(b.centred(panel, "", 16, Color::srgb(0.824f, 0.824f, 0.824f), Node{}), Label{Label::ChoiceHint, 0});

    Node row;
    row.width = Val::percent(92);
    row.max_width = Val::px(1040);
    row.column_gap = Val::px(22);
    row.align_items = engine::AlignItems::Stretch;
    const Entity cards = b.node(panel, row);
    for (std::uint64_t i = 0; i < 3; ++i) build_card(b, cards, i);

    Node tools;
    tools.width = Val::percent(92);
    tools.max_width = Val::px(1040);
    // The two buttons and their gap need 280 + 12 + 280 = 572 pixels; in a narrower row the second
    // one moves to a new line instead of running out of it.
    tools.flex_wrap = engine::FlexWrap::Wrap;
    tools.justify_content = engine::JustifyContent::Center;
    tools.align_items = engine::AlignItems::Center;
    tools.row_gap = Val::px(6);
    tools.column_gap = Val::px(12);
    const Entity tool_row = b.node(panel, tools);
    b.tag(tool_row, Element{Element::ChoiceTools, 0});
    Node tool_button;
    tool_button.width = Val::px(280);
    tool_button.height = Val::px(40);
    // Both captions start empty. spawn_button has tagged them RerollLabel and BanishLabel, and the
    // text is reached through those tags.
    b.size_button(b.button(tool_row, "", Action{Action::Reroll, 0, 0}), tool_button);
    b.size_button(b.button(tool_row, "", Action{Action::Banish, 0, 0}), tool_button);
    b.tag(b.text(tool_row, "", 16, Color::white(), Node{}), Label{Label::ChoiceStatus, 0});
    build_tooltip::spawn_build_row(b.commands, panel, b.icons);
}

}  // namespace

// The icons have to be complete, with font, textures and map image, before the first node is
// spawned, since the nodes take their handles from them. The layers hang side by side under one
// root, so their z-indexes are compared with each other.
void build_hud(engine::Commands& commands, engine::Assets<engine::Image>& images,
               const texture_lookup::Textures& textures, engine::Handle<engine::Font> font,
               ResultsPanel results_panel) {
    IconCache icons;
    icons.font = font;
    icons.images = textures;
    // One opaque, single-coloured picture that the minimap and the large map both show until it is
    // painted.
    icons.map_image = images.add(engine::Image::filled(512, 512, {40, 65, 35, 255}));

    Builder b{commands, icons};
    Node layer = full_screen();
    // The root covers the full screen, so it passes the pointer on rather than holding it.
    const Entity layer_root = commands.spawn(layer, engine::ZIndex{5}, engine::FocusPolicy::Pass).id();
    build_play_layer(b, layer_root);
    build_overlay(b, layer_root, results_panel);
    loot_compare::spawn_compare_tooltip(commands, layer_root, icons);
    build_run_options(b, layer_root);
    build_choice_panel(b, layer_root);
    inventory::spawn_inventory(commands, layer_root, icons);
    build_tooltip::spawn_frame(commands, layer_root, icons);
    // Has to come last: the Builder and the spawn calls above read this local, which is
    // empty-handed after the move.
    commands.insert_resource(std::move(icons));
}

// Sets the interface scale to the inverse of the window's scale factor, so the two cancel out: a
// factor of 1.25 gives 0.8, and 100 layout pixels cover 100 * 0.8 * 1.25 = 100 physical ones. Does
// nothing while there is no primary window.
void match_interface_scale(engine::World& world) {
    const auto* window = engine::primary_window(world);
    if (!window) return;
    const float factor = window->resolution.scale_factor();
    // Written as a negation so that NaN is turned away along with 0 and negative values, which
    // would make the division below meaningless.
    if (!(factor > 0.0f)) return;
    // Creates the resource when there is none yet, so the comparison below has a value to work on
    // in both cases.
    auto& scale = world.get_resource<engine::UiScale>() ? world.resource<engine::UiScale>()
                                                        : world.insert_resource(engine::UiScale{});
    // A drift below a thousandth leaves the scale alone, so the layout is not redone for it.
    if (std::abs(scale.value - 1.0f / factor) > 0.001f) scale.value = 1.0f / factor;
}

// --- the plugin --------------------------------------------------------------------------------

void HudPlugin::build(engine::App& app) {
    // Registered here so that systems find a UiState from the start; update_build_tooltip, for
    // one, returns at once without it.
    app.init_resource<UiState>();
    // Runs in PreUpdate, so the Update systems and the layout after them work with the new scale
    // in the same frame.
    app.add_systems(engine::PreUpdate, match_interface_scale | engine::in_set<phases::Input>());
    // Chained, so the font system runs after the icons have been composed in that frame.
    app.add_systems(engine::Update,
                    engine::chain(compose_icons_system, apply_game_font) | engine::in_set<phases::Presentation>());
    app.add_systems(engine::Update, handle_buttons | engine::in_set<phases::HudButtons>());
    // The list is an order, not just a set: a system sees what those before it wrote in the same
    // frame. A new one belongs after the systems whose results it reads.
    app.add_systems(engine::Update, engine::chain(colour_cards, update_hud, buff_hud::update_buff_strip,
                                                  loot_compare::update_comparison, build_tooltip::update_build_tooltip,
                                                  hud_checks::verify_rage_display, update_map_image) |
                                        engine::in_set<phases::Interface>());
    // Placed between the buttons and update_hud, so a press can change the layer's visibility in
    // the same frame and update_hud already meets the new state.
    app.add_systems(engine::Update, play_layer_visibility | engine::after(handle_buttons) | engine::before(update_hud) |
                                        engine::in_set<phases::Interface>());
    // Stands outside the chain above, so its place after update_hud has to be stated.
    app.add_systems(engine::Update, sync_mute | engine::after(update_hud) | engine::in_set<phases::Interface>());
    // After layout, so the positions checked are those of this frame's window.
    app.add_systems(engine::PostUpdate,
                    engine::chain(hud_checks::verify_central_column, hud_checks::verify_vital_numbers) |
                        engine::in_set<phases::AfterLayout>());
}

}  // namespace hud
