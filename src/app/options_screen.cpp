/*
 * Builds and drives the full-window options screen, whose tabs hold switches, sliders or the
 * update section. Every button carries a SettingsAction as a component. On each run
 * settings_screen_system sorts the live buttons into a focus order, frame_action reduces keys and
 * click to at most one action, and perform applies it to a working copy of the settings. The copy
 * goes to settings::save_settings only if its values differ from the record, and the widgets are
 * then rewritten from the record. SettingsMenu keeps the open flag, tab, focus and root entity
 * between runs; a change of tab or canvas size makes Builder spawn the whole tree anew.
 */
#include "app/options_screen.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/menu_layout.hpp"
#include "app/phases.hpp"
#include "armory/armory.hpp"
#include "armory/armory_interaction.hpp"
#include "armory/armory_view.hpp"
#include "engine/input/input.hpp"
#include "engine/prelude.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/ui_draw.hpp"
#include "engine/ui/ui_layout.hpp"
#include "engine/window/window.hpp"
#include "hud/hud.hpp"
#include "run/combat.hpp"
#include "test_protocol/launch_options.hpp"
#include "updater/updater.hpp"
#include "world/texture_lookup.hpp"

namespace options_screen {

// The buttons' frame and the sliders' thumbs.
const texture_lookup::Declared button_texture{"button"};

namespace {

using engine::Val;
using settings::Settings;
using Kind = SettingsAction::Kind;

// Focus weights, indexed by the key's enum value, so a new key needs its entry at the matching
// position. Values may repeat because only one tab's rows are on screen at a time. They start at
// 10, above the tab buttons' 0 to 4, and lie two apart so that a slider's plus button can take the
// number after its minus button.
constexpr std::array<std::uint32_t, 20> WEIGHTS = {10, 20, 22, 12, 14, 16, 18, 10, 12, 14,
                                                   16, 10, 12, 10, 12, 14, 16, 18, 20, 22};

struct Row {
    const char* label;
    SettingKey key;
};

// One page of the screen. The heading stands above the scrolling rows; a null note spawns no
// label, and its size is then not read.
struct Tab {
    const char* button;
    const char* heading;
    std::vector<Row> rows;
    const char* note;  // shown below the rows, size given with it
    float note_size;
};

// The table is built on the first call and shared afterwards. A tab's index here is its identity
// in SettingsAction and SettingsMenu, and spawn_screen recognises the Updates tab by index 4, so
// reordering the entries means changing that test too.
const std::array<Tab, 5>& tabs() {
    static const std::array<Tab, 5> TABS = {{
        {"Audio",
         "AUDIO",
         {{"All sounds", SettingKey::Sound},
          {"Master volume", SettingKey::MasterVolume},
          {"Effects volume", SettingKey::EffectsVolume},
          {"Music volume", SettingKey::MusicVolume},
          {"Ambient volume", SettingKey::AmbientVolume},
          {"Music", SettingKey::Music},
          {"Ambient sounds", SettingKey::Ambient}},
         nullptr,
         0.0f},
        {"Interface",
         "INTERFACE",
         {{"Minimap", SettingKey::Minimap},
          {"Control hints", SettingKey::Hints},
          {"Damage numbers", SettingKey::DamageNumbers},
          {"Next boss countdown", SettingKey::BossCountdown}},
         nullptr,
         0.0f},
        {"Controls",
         "CONTROLS",
         {{"Mouse sensitivity", SettingKey::Sensitivity}, {"Invert mouse Y", SettingKey::InvertY}},
         "WASD  Move\nShift  Sneak\nSpace  Jump\nE  Inventory\nH  Damage details (inventory / cards)\nWalk into "
         "chests to open them\nM  Map\n1 / 2 / 3  Choose a card\nR  Reroll cards\nB  Banish a card\nF2  Save "
         "screenshot\nEsc  Pause / close options",
         20.0f},
        {"Graphics",
         "GRAPHICS",
         {{"Fullscreen", SettingKey::Fullscreen},
          {"VSync", SettingKey::Vsync},
          {"Shaders", SettingKey::Shaders},
          {"Soft shadows", SettingKey::SoftShadows},
          {"Extended shadow range", SettingKey::ExtendedShadows},
          {"Volumetric light shafts", SettingKey::LightShafts},
          {"Soft bloom", SettingKey::Bloom}},
         "Shaders Off: Tellwick Fancy, without dynamic shadows or post effects.\nShader controls apply only when "
         "Shaders is On.\nLight shafts and bloom increase GPU load.",
         18.0f},
        {"Updates", "UPDATES", {}, nullptr, 0.0f},
    }};
    return TABS;
}

// The fields behind the keys, in key order.
bool* switch_field(Settings& r, SettingKey key) {
    switch (key) {
        case SettingKey::Sound: return &r.sound;
        case SettingKey::Music: return &r.music;
        case SettingKey::Ambient: return &r.ambient;
        case SettingKey::Minimap: return &r.minimap;
        case SettingKey::Hints: return &r.hints;
        case SettingKey::DamageNumbers: return &r.damage_numbers;
        case SettingKey::BossCountdown: return &r.boss_countdown;
        case SettingKey::InvertY: return &r.invert_y;
        case SettingKey::Fullscreen: return &r.fullscreen;
        case SettingKey::Vsync: return &r.vsync;
        case SettingKey::Shaders: return &r.shaders;
        case SettingKey::SoftShadows: return &r.soft_shadows;
        case SettingKey::ExtendedShadows: return &r.extended_shadows;
        case SettingKey::LightShafts: return &r.light_shafts;
        case SettingKey::Bloom: return &r.bloom;
        // Null means the key is a slider's; setting_value and apply_setting use the null result to
        // choose between the two kinds.
        default: return nullptr;
    }
}

// The counterpart of switch_field. A key must be known to one of the two functions, because
// setting_value and apply_setting dereference the second lookup without a check.
std::uint16_t* slider_field(Settings& r, SettingKey key) {
    switch (key) {
        case SettingKey::MasterVolume: return &r.master_volume;
        case SettingKey::EffectsVolume: return &r.effects_volume;
        case SettingKey::MusicVolume: return &r.music_volume;
        case SettingKey::AmbientVolume: return &r.ambient_volume;
        case SettingKey::Sensitivity: return &r.sensitivity;
        default: return nullptr;
    }
}

const engine::Color LABEL_COLOUR = engine::Color::srgb_u8(235, 235, 220);
// Outline of a button that is focused, hovered or belongs to the open tab; other buttons get a
// fully transparent outline.
const engine::Color FOCUS_COLOUR = engine::Color::srgb_u8(170, 255, 85);
const engine::Color BOX_BACKGROUND = engine::Color::srgb_u8(43, 36, 28);
const engine::Color BOX_BORDER = engine::Color::srgb_u8(140, 116, 82);

}  // namespace

// Must name the same keys as slider_field: this choice decides between a track with step buttons
// and a switch, and between a percentage and ON or OFF.
bool is_slider(SettingKey key) {
    return key == SettingKey::MasterVolume || key == SettingKey::EffectsVolume || key == SettingKey::MusicVolume ||
           key == SettingKey::AmbientVolume || key == SettingKey::Sensitivity;
}

std::uint32_t key_weight(SettingKey key) { return WEIGHTS[static_cast<std::size_t>(key)]; }

// Switches read as 0 or 1, sliders as their stored number. The lookups hand out mutable pointers,
// so they work on a copy and the const record stays untouched.
std::int32_t setting_value(const Settings& record, SettingKey key) {
    Settings copy = record;
    if (std::uint16_t* value = slider_field(copy, key)) return *value;
    return *switch_field(copy, key) ? 1 : 0;
}

// The one place where a value's range is enforced, for steps and drags alike. A switch takes any
// non-zero value as on.
void apply_setting(Settings& record, SettingKey key, std::int16_t value) {
    if (bool* flag = switch_field(record, key)) {
        *flag = value != 0;
        return;
    }
    // Sensitivity runs from 25 to 200 and the volumes from 0 to 100. A step down from 25 asks for
    // 20 and ends at 25 again.
    const std::int16_t low = key == SettingKey::Sensitivity ? 25 : 0;
    const std::int16_t high = key == SettingKey::Sensitivity ? 200 : 100;
    *slider_field(record, key) = static_cast<std::uint16_t>(std::clamp(value, low, high));
}

// Sort key of the focus order: tab buttons first, then the rows by weight, then Defaults and Done.
// With a weight of 12, a slider's minus button sorts at 12 and its plus button at 13.
std::uint32_t action_order(const SettingsAction& action) {
    switch (action.kind) {
        case Kind::Tab: return static_cast<std::uint32_t>(action.tab);
        case Kind::Defaults: return 1000;
        case Kind::Done: return 1001;
        case Kind::Toggle: return key_weight(action.key);
        case Kind::Step: return key_weight(action.key) + (action.amount > 0 ? 1 : 0);
    }
    return 0;
}

// The buttons arrive in whatever order the query yields them, so sorting is what gives a focus
// index a fixed meaning from one frame to the next. Actions with equal keys keep their incoming
// order.
std::vector<SettingsAction> focus_order(std::vector<SettingsAction> actions) {
    std::stable_sort(actions.begin(), actions.end(), [](const SettingsAction& a, const SettingsAction& b) {
        return action_order(a) < action_order(b);
    });
    return actions;
}

// Wraps at both ends: with 11 buttons, going back from 0 gives (0 + 11 - 1) % 11 = 10, and going
// on from 10 gives 0. Adding count first keeps the unsigned subtraction from wrapping. The count
// must not be zero.
std::size_t next_focus(std::size_t focus, std::size_t count, bool backwards) {
    return backwards ? (focus + count - 1) % count : (focus + 1) % count;
}

// Lists a tab's actions in layout order; the tab must be a valid index into tabs(). The Audio tab
// gives 5 tab buttons, 8 steps for its four sliders, 3 toggles and the 2 footer buttons, 18 in
// all. The Updates tab has no rows and gives 7.
std::vector<SettingsAction> screen_actions(std::size_t tab) {
    std::vector<SettingsAction> actions;
    for (std::size_t i = 0; i < tabs().size(); ++i) actions.push_back(SettingsAction::tab_button(i));
    for (const Row& row : tabs()[tab].rows) {
        if (is_slider(row.key)) {
            actions.push_back(SettingsAction::step(row.key, -5));
            actions.push_back(SettingsAction::step(row.key, 5));
        } else {
            actions.push_back(SettingsAction::toggle(row.key));
        }
    }
    actions.push_back(SettingsAction::defaults());
    actions.push_back(SettingsAction::done());
    return actions;
}

// Later tests override earlier ones, so one frame yields at most one action: a click gives way to
// Enter or Space, those to the arrows, and Escape beats them all. Enter or Space with nothing
// focused also drops the click.
std::optional<SettingsAction> frame_action(const KeyPresses& keys, std::optional<SettingsAction> focused,
                                           std::optional<SettingsAction> clicked) {
    std::optional<SettingsAction> action = clicked;
    if (keys.enter || keys.space) action = focused;
    // An arrow flips a focused switch whichever way it points. On a slider the arrow sets the
    // direction, not the focused button: Left on the plus button still steps by -5. If both arrows
    // are pressed, Left wins. On other buttons the arrows do nothing.
    if (keys.left || keys.right) {
        action.reset();
        if (focused && focused->kind == Kind::Toggle) action = focused;
        if (focused && focused->kind == Kind::Step)
            action = SettingsAction::step(focused->key, keys.left ? std::int16_t{-5} : std::int16_t{5});
    }
    if (keys.escape) action = SettingsAction::done();
    return action;
}

std::int16_t slider_value(SettingKey key, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    // std::round rounds halves away from zero.
    if (key == SettingKey::Sensitivity)
        return static_cast<std::int16_t>(std::round((t * 175.0f + 25.0f) / 5.0f) * 5.0f);
    // A volume at 0.33 is 6.6 steps, rounded to 7, which gives 35.
    return static_cast<std::int16_t>(std::round(t * 100.0f / 5.0f) * 5.0f);
}

std::string value_text(const Settings& record, SettingKey key) {
    const std::int32_t value = setting_value(record, key);
    if (is_slider(key)) return std::to_string(value) + "%";
    return value != 0 ? "ON" : "OFF";
}

float fill_percent(const Settings& record, SettingKey key) {
    const auto value = static_cast<float>(setting_value(record, key));
    return key == SettingKey::Sensitivity ? (value - 25.0f) / 175.0f * 100.0f : value;
}

// The canvas size in whole interface pixels. A 3840 x 2160 window at scale factor 1 has a menu
// scale of 2 and gives 1920 x 1080. The system rebuilds the screen when this size changes, and
// truncating keeps changes within one pixel from causing that.
glm::vec2 menu_size(float width, float height, float scale_factor) {
    const float s = menu_layout::menu_scale(width, height, scale_factor);
    return {std::trunc(width / s), std::trunc(height / s)};
}

// --- the screen's tree ---------------------------------------------------------------------------

struct Value {
    SettingKey key;
};
// Tags the coloured bar inside a track, whose width follows fill_percent.
struct Fill {
    SettingKey key;
};
// Tags a slider's handle, whose left edge follows the same percentage as the bar's width.
struct Thumb {
    SettingKey key;
};
// Tags the footer text that shows the record's status, or DEFAULT_STATUS when there is none.
struct Status {};

namespace {

// Spawns the tree from top to bottom, each helper attaching its node to the parent it is given. It
// only borrows the commands and the icon cache, so it is created and used within a single run of
// the system.
struct Builder {
    engine::Commands& commands;
    const hud::IconCache& icons;

    engine::Entity spawn_label(engine::Entity parent, std::string text, float size) {
        return hud::spawn_text(commands, parent, std::move(text), size, LABEL_COLOUR, engine::Node{}, icons.font);
    }

    // The button's entity; `label_out`, when given, receives its label's.
    engine::Entity spawn_action_button(engine::Entity parent, SettingsAction action, std::string label,
                                       engine::Node layout, engine::Entity* label_out = nullptr) {
        engine::ImageNode image = engine::ImageNode::of(texture_lookup::require(icons.images, "button"));
        // Nine-slice scaling keeps a border of 2 texture pixels unstretched, so one small texture
        // fits buttons of different sizes.
        image.image_mode = engine::NodeImageMode::sliced(engine::TextureSlicer{glm::vec4(2.0f), 1.0f});
        layout.justify_content = engine::JustifyContent::Center;
        layout.align_items = engine::AlignItems::Center;
        // Starts transparent. The outline has to be there from the start because ButtonQuery
        // matches only entities that have one; the system then sets its colour.
        engine::Outline outline{Val::px(2), Val::px(1), engine::Color::srgba(0, 0, 0, 0)};
        const engine::Entity button =
            commands.spawn(layout, image, action, engine::Interaction::None, outline).set_parent(parent).id();
        const engine::Entity text = spawn_label(button, std::move(label), 24.0f);
        if (label_out) *label_out = text;
        return button;
    }

    engine::Entity spawn_section_box(engine::Entity parent, float width_percent) {
        engine::Node node;
        node.width = Val::percent(width_percent);
        // The two boxes and the gap between them share the row: both give way on narrow windows.
        node.min_width = Val::px(0);
        node.height = Val::percent(100);
        node.flex_direction = engine::FlexDirection::Column;
        node.padding = engine::UiRect::all(Val::px(12));
        node.row_gap = Val::px(10);
        node.border = engine::UiRect::all(Val::px(2));
        return commands.spawn(node, engine::BackgroundColor{BOX_BACKGROUND}, engine::BorderColor::all(BOX_BORDER))
            .set_parent(parent)
            .id();
    }

    void spawn_switch(engine::Entity row, SettingKey key) {
        engine::Node node;
        node.width = Val::px(112);
        node.min_height = Val::px(44);
        // The switch's own label is its value.
        engine::Entity label;
        // "ON" is only a placeholder. The Value tag added to the label below lets the system write
        // the real state on a later run.
        spawn_action_button(row, SettingsAction::toggle(key), "ON", node, &label);
        commands.entity(label).insert(Value{key});
    }

    // Lays out minus button, track, plus button and value text in one row. The track takes the
    // width left over, and its Slider component together with Interaction is what the drag code
    // looks for.
    void spawn_slider(engine::Entity row, SettingKey key) {
        engine::Node step;
        step.width = Val::px(48);
        step.min_height = Val::px(44);
        spawn_action_button(row, SettingsAction::step(key, -5), "-", step);

        engine::Node track;
        track.flex_grow = 1.0f;
        track.min_width = Val::px(40);
        track.height = Val::px(28);
        track.border = engine::UiRect::all(Val::px(2));
        track.align_items = engine::AlignItems::Center;
        const engine::Entity slider = commands
                                          .spawn(track, Slider{key}, engine::Interaction::None,
                                                 engine::BackgroundColor{engine::Color::srgb_u8(12, 14, 10)},
                                                 engine::BorderColor::all(BOX_BORDER))
                                          .set_parent(row)
                                          .id();
        // Full width is a placeholder, like the thumb's position and the "100%" text below, until
        // the system sets them from the record.
        engine::Node fill;
        fill.width = Val::percent(100);
        fill.height = Val::px(8);
        commands.spawn(fill, Fill{key}, engine::BackgroundColor{engine::Color::srgb_u8(128, 220, 60)})
            .set_parent(slider);
        engine::Node thumb;
        thumb.position_type = engine::PositionType::Absolute;
        thumb.width = Val::px(16);
        thumb.height = Val::px(24);
        thumb.left = Val::percent(100);
        // Half the thumb's width of 16, so the thumb's centre, not its left edge, sits on the
        // percentage.
        thumb.margin.left = Val::px(-8);
        // The thumb lets the pointer through, so a press on it still reaches the track, whose
        // interaction the drag reads.
        commands
            .spawn(thumb, Thumb{key}, engine::ImageNode::of(texture_lookup::require(icons.images, "button")),
                   engine::FocusPolicy::Pass)
            .set_parent(slider);

        spawn_action_button(row, SettingsAction::step(key, 5), "+", step);
        engine::Node value;
        value.width = Val::px(64);
        const engine::Entity column = commands.spawn(value).set_parent(row).id();
        commands.entity(spawn_label(column, "100%", 18.0f)).insert(Value{key});
    }

    void spawn_setting_row(engine::Entity parent, const Row& row) {
        engine::Node node;
        node.width = Val::percent(100);
        node.min_height = Val::px(48);
        node.column_gap = Val::px(14);
        node.align_items = engine::AlignItems::Center;
        const engine::Entity line = commands.spawn(node).set_parent(parent).id();
        engine::Node label_column;
        label_column.width = Val::percent(42);
        spawn_label(commands.spawn(label_column).set_parent(line).id(), row.label, 24.0f);
        if (is_slider(row.key)) {
            spawn_slider(line, row.key);
        } else {
            spawn_switch(line, row.key);
        }
    }

    // Spawns the screen for one tab and returns its root, which the caller keeps so that it can
    // despawn the tree later. The tab must be a valid index into tabs(); the size only decides the
    // panel's padding.
    engine::Entity spawn_screen(std::size_t tab, glm::vec2 size) {
        engine::Node top;
        top.width = Val::percent(100);
        top.height = Val::percent(100);
        top.justify_content = engine::JustifyContent::Center;
        // The marker hands the root's size to menu_layout, which overwrites the percentages set
        // above. The transform has to be present too, because menu_layout applies the menu scale
        // only to nodes that have one.
        const engine::Entity root =
            commands
                .spawn(engine::Name("Options screen"), top, engine::BackgroundColor{engine::Color::srgb_u8(8, 11, 8)},
                       engine::GlobalZIndex{130}, engine::Interaction::None, engine::UiTransform{},
                       menu_layout::AdaptiveMenu{})
                .id();

        engine::Node panel;
        panel.width = Val::percent(100);
        panel.height = Val::percent(100);
        panel.max_width = Val::px(1320);
        panel.flex_direction = engine::FlexDirection::Column;
        panel.row_gap = Val::px(16);
        panel.padding = engine::UiRect::all(Val::px(size.x < 1200.0f ? 16.0f : 24.0f));
        const engine::Entity column = commands.spawn(panel).set_parent(root).id();
        spawn_label(column, "OPTIONS", 40.0f);

        engine::Node body;
        body.width = Val::percent(100);
        body.flex_grow = 1.0f;
        // Lets the body shrink below the height of its content, so a long tab scrolls inside its
        // box and does not push the footer out of the panel.
        body.min_height = Val::px(0);
        body.column_gap = Val::px(20);
        const engine::Entity row = commands.spawn(body).set_parent(column).id();
        const engine::Entity left = spawn_section_box(row, 23.0f);
        for (std::size_t i = 0; i < tabs().size(); ++i) {
            engine::Node button;
            button.width = Val::percent(100);
            button.min_height = Val::px(48);
            spawn_action_button(left, SettingsAction::tab_button(i), tabs()[i].button, button);
        }
        const engine::Entity right = spawn_section_box(row, 77.0f);
        spawn_label(right, tabs()[tab].heading, 28.0f);
        const engine::Entity content = armory_view::spawn_scroll_panel(commands, right);
        // Updates has no rows of its own; the updater fills the scroll panel instead.
        if (tab == 4) {
            updater::spawn_update_section(commands, icons, content);
        } else {
            for (const Row& entry : tabs()[tab].rows) spawn_setting_row(content, entry);
            if (tabs()[tab].note) spawn_label(content, tabs()[tab].note, tabs()[tab].note_size);
        }

        engine::Node footer;
        footer.width = Val::percent(100);
        footer.column_gap = Val::px(14);
        footer.align_items = engine::AlignItems::Center;
        const engine::Entity foot = commands.spawn(footer).set_parent(column).id();
        engine::Node status_column;
        // The status text takes the free width, which pushes Defaults and Done to the right edge.
        status_column.flex_grow = 1.0f;
        const engine::Entity status_holder = commands.spawn(status_column).set_parent(foot).id();
        commands.entity(spawn_label(status_holder, DEFAULT_STATUS, 18.0f)).insert(Status{});
        engine::Node button;
        button.min_width = Val::px(160);
        button.min_height = Val::px(48);
        spawn_action_button(foot, SettingsAction::defaults(), "Defaults", button);
        spawn_action_button(foot, SettingsAction::done(), "Done", button);
        return root;
    }
};

// Memory of the system between frames.
struct ScreenMemory {
    // The settings last applied to the window. Empty until the first application, so the first run
    // with a window applies the record outside benchmark mode.
    std::optional<Settings> applied;
    // The canvas size seen by the last run with the screen open; a different size forces a
    // rebuild.
    std::optional<glm::vec2> built_size;
};

void apply_window_switches(engine::WindowSettings& window, const Settings& record) {
    window.mode = record.fullscreen ? engine::WindowMode::BorderlessFullscreen : engine::WindowMode::Windowed;
    window.present_mode = record.vsync ? engine::PresentMode::AutoVsync : engine::PresentMode::AutoNoVsync;
}

// Changes only the working copy and the menu state; saving and respawning are left to the caller.
// Tab sets `rebuild`, since the rows on screen then belong to another tab.
void perform(const SettingsAction& action, Settings& working, settings::SettingsMenu& menu, bool& rebuild) {
    switch (action.kind) {
        case Kind::Toggle:
            // A switch reads as 0 or 1, so 1 minus its value flips it.
            apply_setting(working, action.key, static_cast<std::int16_t>(1 - setting_value(working, action.key)));
            break;
        case Kind::Step:
            // The sum is held within the 16-bit range before the cast, so it cannot wrap;
            // apply_setting then narrows it to the setting's own range.
            apply_setting(working, action.key,
                          static_cast<std::int16_t>(std::clamp<std::int32_t>(
                              setting_value(working, action.key) + action.amount, -32768, 32767)));
            break;
        case Kind::Defaults: {
            // The file's state stays: it is not a setting.
            Settings defaults;
            defaults.status = std::move(working.status);
            defaults.writable = working.writable;
            working = std::move(defaults);
            break;
        }
        case Kind::Done:
            // The tree is not despawned here but on the next run, which finds the menu closed.
            // That run also clears `just_closed`, so the flag lasts from this run to the next.
            menu.open = false;
            menu.just_closed = true;
            break;
        case Kind::Tab:
            menu.tab = action.tab;
            // Tab buttons sort first, in index order, so the tab's index is also its place in the
            // focus order and the focus stays on the chosen button after the rebuild.
            menu.focus = action.tab;
            rebuild = true;
            break;
    }
}

using ButtonQuery = engine::Query<const SettingsAction&, const engine::Interaction&, engine::Outline&>;
using SliderQuery = engine::Query<const Slider&, const engine::Interaction&, const engine::ComputedNode&,
                                  const engine::UiGlobalTransform*>;
using ScrollQuery = engine::Query<engine::ScrollPosition&, const engine::ComputedNode&,
                                  const engine::UiGlobalTransform*, engine::With<armory::ScrollArea>>;

// The order of steps matters: window switches first, as they apply with the screen closed too,
// then input on the existing buttons, then saving, then the widgets, and the rebuild last.
void settings_screen_system(
    engine::Commands commands, engine::OptionalRes<hud::IconCache> icons, engine::OptionalResMut<combat::RunState> run,
    engine::ResMut<settings::SettingsMenu> menu, engine::ResMut<Settings> record,
    engine::Query<engine::WindowSettings&, engine::With<engine::PrimaryWindow>> windows,
    engine::OptionalRes<engine::ButtonInput<engine::KeyCode>> keyboard,
    engine::OptionalRes<engine::ButtonInput<engine::MouseButton>> mouse,
    engine::OptionalRes<engine::AccumulatedMouseScroll> wheel, ButtonQuery buttons, SliderQuery sliders,
    ScrollQuery scroll_areas, engine::Query<engine::Text&, const Value&> values,
    engine::Query<engine::Node&, const Fill&> fills, engine::Query<engine::Node&, const Thumb&> thumbs,
    engine::Query<engine::Text&, engine::With<Status>> status_lines, engine::Local<ScreenMemory> memory) {
    menu->just_closed = false;

    engine::WindowSettings* window = nullptr;
    for (engine::WindowSettings& settings : windows) window = &settings;
    // Compares before applying, so the window is written only after a change of settings and not
    // on every frame. A benchmark keeps the window it was started with.
    if (window && !launch::benchmark_mode(launch::process_arguments()) &&
        (!memory->applied || !memory->applied->same_values(*record))) {
        apply_window_switches(*window, *record);
        memory->applied = *record;
    }

    if (!menu->open) {
        // Clearing the root after the despawn prevents a second despawn and makes the next opening
        // build a new tree.
        if (menu->root) commands.entity(*menu->root).despawn();
        menu->root.reset();
        return;
    }
    // Without icons or a window nothing can be built; the menu stays open and the next run tries
    // again.
    if (!icons || !window) return;

    const auto& resolution = window->resolution;
    const glm::vec2 size = menu_size(static_cast<float>(resolution.physical_width()),
                                     static_cast<float>(resolution.physical_height()), resolution.scale_factor());
    // Decided before input is handled, so it also catches an opening, a resize or a tab changed
    // from elsewhere; perform can still set it below.
    bool rebuild = !menu->root || memory->built_size != size || menu->built_tab != menu->tab;
    memory->built_size = size;

    // These are the buttons of the tree built by an earlier run. On the run that first builds the
    // screen there may be none, and then nothing is focused, though Escape still closes it.
    std::vector<SettingsAction> present;
    for (auto [action, interaction, outline] : buttons) present.push_back(action);
    const std::vector<SettingsAction> order = focus_order(present);
    const auto pressed = [&](engine::KeyCode key) { return keyboard && keyboard->just_pressed(key); };
    // The check for an empty order protects next_focus from a remainder by zero. Left Shift held
    // reverses the direction.
    if (pressed(engine::KeyCode::Tab) && !order.empty())
        menu->focus = next_focus(menu->focus, order.size(), keyboard->pressed(engine::KeyCode::ShiftLeft));
    // The stored index can lie beyond the buttons now on screen; then nothing is focused until Tab
    // brings it back into range.
    const std::optional<SettingsAction> focused =
        menu->focus < order.size() ? std::optional<SettingsAction>(order[menu->focus]) : std::nullopt;

    // Only the frame in which the button goes down counts, so holding it on a step button changes
    // the value once.
    const bool clicking = mouse && mouse->just_pressed(engine::MouseButton::Left);
    std::optional<SettingsAction> clicked;
    for (auto [action, interaction, outline] : buttons) {
        const bool current_tab = action.kind == Kind::Tab && action.tab == menu->tab;
        const bool lit = (focused && *focused == action) || current_tab || interaction == engine::Interaction::Hovered;
        outline.color = lit ? FOCUS_COLOUR : engine::Color::srgba(0, 0, 0, 0);
        if (interaction == engine::Interaction::Pressed && clicking) clicked = action;
    }

    const KeyPresses keys{pressed(engine::KeyCode::Enter), pressed(engine::KeyCode::Space),
                          pressed(engine::KeyCode::ArrowLeft), pressed(engine::KeyCode::ArrowRight),
                          pressed(engine::KeyCode::Escape)};
    // Input edits this copy, so the comparison further down can tell whether anything changed.
    Settings working = *record;
    if (const std::optional<SettingsAction> action = frame_action(keys, focused, clicked)) {
        if (run) run->cues.push_back(CLICK_CUE);
        perform(*action, working, *menu, rebuild);
    }

    if (window->cursor_position) {
        // Node positions are in physical pixels, so the cursor is brought to the same unit before
        // it is compared with them.
        const glm::vec2 cursor = *window->cursor_position * resolution.scale_factor();
        if (mouse && mouse->pressed(engine::MouseButton::Left))
            for (auto [slider, interaction, node, transform] : sliders) {
                // Runs on each frame while the button is held, so the value follows the cursor.
                if (interaction != engine::Interaction::Pressed) continue;
                // The menu is scaled as a whole, so the track's width on screen is its layout
                // width times the transform's scale. A track 300 wide at scale 2, centred on 960,
                // spans 600 from 660; a cursor at 810 gives t = 0.25, a volume of 25.
                const float scale = transform ? transform->scale.x : 1.0f;
                const float centre = transform ? transform->translation.x : node.center().x;
                const float width = node.size.x * scale;
                const float left = centre - width * 0.5f;
                const float t = width > 0.0f ? (cursor.x - left) / width : 0.0f;
                apply_setting(working, slider.key, slider_value(slider.key, t));
            }
        // One wheel line moves the content by 48 pixels, and only in the area under the cursor.
        // Scrolling up is positive and lowers the offset, which stops at zero: from 30, one line
        // up gives 0 and one line down 78.
        const float lines = wheel ? wheel->delta.y : 0.0f;
        if (lines != 0.0f)
            for (auto [position, node, transform] : scroll_areas)
                if (engine::screen_rect(node, transform).contains(cursor))
                    position.offset.y = std::max(0.0f, position.offset.y - lines * 48.0f);
    }

    // A drag that stays within the same step of 5 leaves the values equal, so it does not save
    // again on each frame.
    if (!working.same_values(*record)) settings::save_settings(*record, working);

    // The widgets show the record and not the working copy, so they present what the settings hold
    // after the save.
    for (auto [text, value] : values) engine::set_text(text, value_text(*record, value.key));
    for (auto [node, fill] : fills) node.width = Val::percent(fill_percent(*record, fill.key));
    for (auto [node, thumb] : thumbs) node.left = Val::percent(fill_percent(*record, thumb.key));
    for (engine::Text& text : status_lines) engine::set_text(text, record->status.value_or(DEFAULT_STATUS));

    // Done in the same frame clears `open`, so a closing screen is not built again. New widgets
    // keep their placeholder values until the system runs again, because the loops above have
    // already passed.
    if (rebuild && menu->open) {
        if (menu->root) commands.entity(*menu->root).despawn();
        Builder builder{commands, *icons};
        menu->root = builder.spawn_screen(menu->tab, size);
        menu->built_tab = menu->tab;
    }
}

}  // namespace

// After the armory, so a screen it opens is built in the same frame and the key that
// closes this one has already passed it by; before the HUD's buttons, which then see
// `open` and `just_closed` of this frame.
void add_settings_screen(engine::App& app) {
    app.add_systems(engine::Update, settings_screen_system | engine::after(armory::handle_armory_input) |
                                        engine::in_set<phases::MenuInput>());
}

}  // namespace options_screen
