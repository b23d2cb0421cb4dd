#include "armory/armory_interaction.hpp"

#include <algorithm>
#include <cmath>

#include "app/probe_status.hpp"
#include "app/settings_state.hpp"
#include "armory/armory_actions.hpp"
#include "armory/armory_pages.hpp"
#include "armory/armory_screen.hpp"
#include "armory/armory_view.hpp"
#include "engine/app.hpp"
#include "engine/query.hpp"
#include "engine/render/camera.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/ui_draw.hpp"
#include "engine/ui/ui_layout.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "hud/hud_buttons.hpp"
#include "meta/meta_progress.hpp"
#include "meta/profile.hpp"
#include "meta/skins.hpp"
#include "preview/preview.hpp"
#include "run/combat.hpp"
#include "scene/gameplay_state.hpp"
#include "support/saturate.hpp"
#include "test_protocol/launch_options.hpp"
#include "world/texture_lookup.hpp"

namespace armory {

// The buttons' frame, plain and under the pointer.
const texture_lookup::Declared button_textures{"button", "button_hover"};

using engine::KeyCode;

MenuSize menu_size(float w, float h, float scale_factor) {
    const float a = std::max(h / 1080.0f, 1.0f);
    const float tall = h / 600.0f;
    const float b = std::max(std::isnan(tall) ? w / 800.0f : std::min(w / 800.0f, tall), 1.0f);
    const float scale = std::min({2.5f, std::max({1.0f, scale_factor, a}), b});
    return {std::min(support::saturating_cast<std::uint32_t>(w / scale), 1800u),
            support::saturating_cast<std::uint32_t>(h / scale), scale};
}

bool erase_from_name(std::string& buffer) {
    if (buffer.empty()) return false;
    std::size_t at = buffer.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(buffer[at]) & 0xC0) == 0x80) --at;
    buffer.erase(at);
    return true;
}

namespace {

const engine::Color FOCUS_OUTLINE = engine::Color::srgb_u8(231, 201, 139);
const engine::Color HOVER_OUTLINE = engine::Color::srgb_u8(161, 143, 113);

struct Pending {
    ArmoryAction action;
    bool secondary = false;
};

// What the system keeps between frames beside the armory state.
struct InputMemory {
    std::optional<profile::Profile> seen;
    engine::MessageId text_cursor = 0;
    engine::MessageId key_cursor = 0;
    // Where the page's scroll areas stood when the name began to be edited, and on which page:
    // the rebuilds while typing start them at 0, and the end of the edit puts them back, through
    // the rebuild that follows the saved name as well.
    std::vector<float> offsets_before_name;
    std::uint64_t page_before_name = 0;
    bool restoring_offsets = false;
};

// One change to the name being typed: a text, or Backspace going down (held, it repeats).
struct NameEdit {
    std::uint64_t sequence = 0;
    std::string text;
    bool erase = false;
};

// The texts typed and the Backspace presses since the last frame, in the order they came,
// each read once; skipping them is reading them unused.
std::vector<NameEdit> take_edits(engine::World& world, InputMemory& memory) {
    std::vector<NameEdit> edits;
    if (const auto* texts = world.get_resource<engine::Messages<engine::TextInput>>()) {
        for (const engine::TextInput& message : texts->since(memory.text_cursor))
            edits.push_back(NameEdit{message.sequence, message.text, false});
        memory.text_cursor = texts->next_id();
    }
    if (const auto* keys = world.get_resource<engine::Messages<engine::KeyboardInput>>()) {
        for (const engine::KeyboardInput& message : keys->since(memory.key_cursor))
            if (message.pressed && message.key_code == KeyCode::Backspace)
                edits.push_back(NameEdit{message.sequence, {}, true});
        memory.key_cursor = keys->next_id();
    }
    std::ranges::stable_sort(edits, {}, &NameEdit::sequence);
    return edits;
}

// The desktop's text input is on only while the name is typed: elsewhere an input method
// would take keys meant for the game.
void want_text_input(engine::World& world, bool on) {
    for (auto [entity, settings] :
         world.query<engine::Entity, const engine::WindowSettings&, engine::With<engine::PrimaryWindow>>())
        if (settings.text_input != on) world.get_mut<engine::WindowSettings>(entity)->text_input = on;
}

template <class T>
T* resource(engine::World& world) {
    return world.get_resource<T>();
}

// A request for the screen: over a live run it opens the talents for a look; after a run
// or before one it is the main menu.
void take_open_request(Armory& armory, hud::UiState& ui, const combat::RunState& state, gameplay::Session& session) {
    if (!armory.open) return;
    armory.open = false;
    if (ui.started && !(state.dead || state.won)) {
        if (!armory.open_over_run) {
            armory.open_over_run = true;
            armory.page = 4;
        }
        session.paused = true;
    } else {
        if (ui.started) ui.restart_on_start = true;
        ui.started = false;
        ui.large_map = ui.run_options_open = ui.equipment_open = ui.banish_mode = false;
        armory.open_over_run = false;
        armory.page = 0;
        armory.editing_name = false;
        armory.focus.reset();
    }
    armory.dirty = true;
}

// 1. Shown: automated modes, assets, a run not started or the screen opened over it, and no
// other panel or the options screen on top.
bool armory_shown(const launch::LaunchOptions& options, const launch::ProbeStatus& status, const hud::UiState& ui,
                  const Armory& armory, const settings::SettingsMenu* menu) {
    return !options.plays_run_without_menus() && status.ready && (!ui.started || armory.open_over_run) &&
           !ui.run_options_open && !ui.equipment_open && !(menu && menu->open);
}

// 2-3. A change of shown state rebuilds; the roots lay out or take no space.
void show_or_hide(engine::World& world, Armory& armory, bool shown) {
    if (shown != armory.visible) {
        armory.visible = shown;
        armory.dirty = true;
    }
    for (engine::Node& node : world.query<engine::Node&, engine::With<ArmoryRoot>>()) {
        const engine::Display display = shown ? engine::Display::Flex : engine::Display::None;
        if (node.display != display) node.display = display;
    }
    // Every page but the lobby is opaque and covers the whole window: the glade behind it
    // is not drawn, which in software rendering is most of a frame.
    const bool covered = shown && armory.page != 0;
    for (engine::Camera& camera : world.query<engine::Camera&, engine::With<engine::Camera3d>>())
        if (camera.target.is_window() && camera.is_active == covered) camera.is_active = !covered;
}

// 4. A hidden armory lets go of a drag and of the desktop's text input.
void while_hidden(engine::World& world, Armory& armory) {
    armory.dragging = false;
    want_text_input(world, false);
}

// 7. The menu's size and scale follow the window.
void keep_menu_size(Armory& armory, const engine::WindowResolution& resolution) {
    const MenuSize size = menu_size(static_cast<float>(resolution.physical_width()),
                                    static_cast<float>(resolution.physical_height()), resolution.scale_factor());
    if (size.width != armory.width || size.height != armory.height || std::abs(size.scale - armory.scale) > 0.001f) {
        armory.width = size.width;
        armory.height = size.height;
        armory.scale = size.scale;
        armory.dirty = true;
    }
}

// 8-10. A changed profile rebuilds, the store's message wins over the armory's own, and the
// codex selects no upgrade.
void follow_profile(Armory& armory, InputMemory& memory, const profile::ProfileStore& store) {
    if (!memory.seen || !(*memory.seen == store.data)) {
        memory.seen = store.data;
        armory.dirty = true;
    }
    if (store.message) armory.message = *store.message;
    if (armory.page == 3 && armory.selection < FIRST_CODEX_ENTRY) armory.selection = FIRST_CODEX_ENTRY;
}

// What this frame's keys, buttons, mouse and cursor did.
struct FrameInput {
    const engine::ButtonInput<KeyCode>* keys = nullptr;
    const engine::ButtonInput<engine::MouseButton>* mouse = nullptr;
    bool left = false;   // left button pressed this frame
    bool right = false;  // right button pressed this frame
    bool shift = false;  // either Shift held
    glm::vec2 motion{0.0f};
    float wheel = 0.0f;
    bool has_cursor = false;
    glm::vec2 cursor{0.0f};  // physical pixels
    float scale_factor = 1.0f;

    bool down(KeyCode key) const { return keys && keys->just_pressed(key); }
    bool holding_left() const { return mouse && mouse->pressed(engine::MouseButton::Left); }
};

FrameInput read_input(engine::World& world, const engine::WindowSettings& window) {
    FrameInput input;
    input.keys = world.get_resource<engine::ButtonInput<KeyCode>>();
    input.mouse = world.get_resource<engine::ButtonInput<engine::MouseButton>>();
    input.left = input.mouse && input.mouse->just_pressed(engine::MouseButton::Left);
    input.right = input.mouse && input.mouse->just_pressed(engine::MouseButton::Right);
    input.shift = input.keys && (input.keys->pressed(KeyCode::ShiftLeft) || input.keys->pressed(KeyCode::ShiftRight));
    if (const auto* motion = world.get_resource<engine::AccumulatedMouseMotion>()) input.motion = motion->delta;
    if (const auto* scroll = world.get_resource<engine::AccumulatedMouseScroll>()) input.wheel = scroll->delta.y;
    input.scale_factor = window.resolution.scale_factor();
    input.has_cursor = window.cursor_position.has_value();
    input.cursor = window.cursor_position.value_or(glm::vec2(0.0f)) * input.scale_factor;
    return input;
}

// 11. Button styling and clicks: outlines and hover images, and the click that becomes the
// pending action (the last qualifying button wins).
void style_buttons_and_take_clicks(engine::World& world, const Armory& armory, const hud::IconCache& icons,
                                   const FrameInput& input, std::optional<Pending>& pending) {
    const auto plain = hud::required_image(icons, "button");
    const auto hover = hud::required_image(icons, "button_hover");
    for (auto [action, interaction, image, outline, tile] :
         world.query<const ArmoryAction&, const engine::Interaction&, engine::ImageNode*, engine::Outline&,
                     const armory_view::ItemTile*>()) {
        const bool hovered = interaction == engine::Interaction::Hovered;
        const bool lit = (armory.focus && *armory.focus == action) ||
                         (action.kind == ArmoryAction::Tab && action.value == armory.page) || (tile && tile->selected);
        const engine::Color colour = lit       ? FOCUS_OUTLINE
                                     : hovered ? HOVER_OUTLINE
                                               : engine::Color::srgba(0.0f, 0.0f, 0.0f, 0.0f);
        if (!(outline.color == colour)) outline.color = colour;
        if (image && !tile && action.kind != ArmoryAction::Talent) {
            const auto& wanted = hovered ? hover : plain;
            if (image->image.id != wanted.id) image->image = wanted;
            if (action.kind == ArmoryAction::Gear) image->color = engine::Color::white();
        }
        if (interaction == engine::Interaction::Pressed && input.left) pending = Pending{action, false};
        if (action.kind == ArmoryAction::Talent && hovered && input.right) pending = Pending{action, true};
    }
}

// 12, while the name is typed: the frame's texts and Backspace presses in order, Enter to keep
// it, Escape to leave.
void type_name(Armory& armory, const std::vector<NameEdit>& edits, const FrameInput& input,
               std::optional<Pending>& pending) {
    for (const NameEdit& edit : edits)
        if (edit.erase ? erase_from_name(armory.name_buffer)
                       : meta_progress::append_to_name(armory.name_buffer, edit.text))
            armory.dirty = true;
    if (input.down(KeyCode::Enter)) pending = Pending{ArmoryAction::of(ArmoryAction::Name)};
    if (input.down(KeyCode::Escape)) {
        armory.editing_name = false;
        armory.dirty = true;
    }
}

// 12. Keyboard focus: Tab to the next enabled control in screen order (Shift: the one before),
// scrolled into view; a talent node also becomes the selection.
void move_focus(engine::World& world, Armory& armory, bool backwards, float scale_factor) {
    std::vector<FocusEntry> entries = collect_focus_entries(world);
    sort_focus_entries(entries);
    const std::optional<std::size_t> next = next_focus(entries, armory.focus, backwards);
    if (!next) return;
    const FocusEntry& entry = entries[*next];
    armory.focus = entry.action;
    for (engine::Entity at = world.parent_of(entry.entity); !at.is_placeholder(); at = world.parent_of(at)) {
        if (!world.has<ScrollArea>(at)) continue;
        const auto* node = world.get<engine::ComputedNode>(at);
        const auto* transform = world.get<engine::UiGlobalTransform>(at);
        auto* scroll = world.get_mut<engine::ScrollPosition>(at);
        if (!node || !scroll) continue;
        const float m = std::max(node->size.y * 0.5f - 30.0f, 0.0f);
        const float centre = transform ? transform->translation.y : node->center().y;
        const float d = entry.centre.y - centre;
        if (std::abs(d) > m)
            scroll->offset.y = std::max(scroll->offset.y + (d - std::clamp(d, -m, m)) / scale_factor, 0.0f);
    }
    if (entry.action.kind == ArmoryAction::Talent) {
        const std::uint64_t n = entry.action.value;
        armory.selection = n;
        armory.dirty = true;
        const auto* store = world.get_resource<profile::ProfileStore>();
        const std::uint64_t c = store ? store->data.meta.archetype : 0;
        std::uint64_t branch = n / 14;
        std::uint64_t row = (n % 14) / 2;
        if (c != 0)
            if (const auto* tree = class_progression::tree_of(c); tree && n < tree->nodes.size()) {
                branch = tree->nodes[n].branch;
                row = tree->nodes[n].row;
            }
        armory.branch = branch;
        const float r = std::clamp((static_cast<float>(armory.height) - 380.0f) / 7.0f, 84.0f, 108.0f);
        armory.canvas_offset = {0.0f, -std::max(r * static_cast<float>(row) - 80.0f, 0.0f)};
    }
}

// 12, otherwise: Tab moves the focus, and keys become the pending action over a click.
void keys_to_action(engine::World& world, Armory& armory, const FrameInput& input, std::optional<Pending>& pending) {
    if (input.down(KeyCode::Tab)) move_focus(world, armory, input.shift, input.scale_factor);
    if (input.down(KeyCode::Escape)) pending = Pending{ArmoryAction::of(ArmoryAction::Done)};
    if (input.down(KeyCode::Enter) || input.down(KeyCode::Space)) {
        if (armory.focus) pending = Pending{*armory.focus};
        else if (armory.page == 0 && input.down(KeyCode::Enter))
            pending = Pending{ArmoryAction::of(ArmoryAction::Start)};
    }
    // Last, so that the talent keys win.
    if (armory.page == 4) {
        if (input.down(KeyCode::Equal))
            pending = Pending{ArmoryAction::of(ArmoryAction::LearnTalent, armory.selection)};
        if (input.down(KeyCode::Backspace))
            pending = Pending{ArmoryAction::of(ArmoryAction::RefundTalent, armory.selection), true};
    }
}

// The preview surfaces: whether the pointer is over one, and the first one's laid-out size.
struct Surfaces {
    bool under_pointer = false;
    std::optional<glm::vec2> size;
};

Surfaces preview_surfaces(engine::World& world) {
    Surfaces surfaces;
    for (auto [interaction, node] :
         world.query<const engine::Interaction&, const engine::ComputedNode&, engine::With<PreviewSurface>>()) {
        surfaces.under_pointer = surfaces.under_pointer || interaction != engine::Interaction::None;
        if (!surfaces.size) surfaces.size = node.size;
    }
    return surfaces;
}

bool turns_preview(const Armory& armory) { return armory.page == 0 || armory.page == 7; }

// 13. A drag that starts on a preview surface turns the preview, or pans the talent canvas.
void drag_preview_or_canvas(Armory& armory, preview::Preview* preview, const FrameInput& input,
                            const Surfaces& surfaces) {
    if (input.left) armory.dragging = surfaces.under_pointer;
    if (input.holding_left() && armory.dragging) {
        if (turns_preview(armory) && preview) {
            preview->yaw += input.motion.x * 0.012f;
            preview->pitch = std::clamp(preview->pitch + input.motion.y * 0.008f, -0.5f, 0.7f);
        } else if (armory.page == 4) {
            armory.canvas_offset += input.motion / armory.scale;
        }
    }
    if (!input.holding_left()) armory.dragging = false;
}

// 14. The wheel over a preview surface zooms the preview.
void zoom_preview(const Armory& armory, preview::Preview* preview, const FrameInput& input, const Surfaces& surfaces) {
    if (turns_preview(armory) && surfaces.under_pointer && preview)
        preview->distance = std::clamp(preview->distance - input.wheel * 0.3f, 3.0f, 7.0f);
}

// 14. On the talent page the wheel pans the canvas left of the details panel; the offset is
// kept inside the canvas and placed on its nodes.
void pan_talent_canvas(engine::World& world, Armory& armory, const FrameInput& input, const Surfaces& surfaces) {
    if (armory.page != 4) return;
    if (input.has_cursor && input.cursor.x / armory.scale < static_cast<float>(armory.width) - 360.0f)
        armory.canvas_offset.y += input.wheel * 40.0f;
    if (surfaces.size) {
        const float w = static_cast<float>(armory.width);
        const float canvas_w = w < 1500.0f ? std::max(w - 374.0f, 420.0f) : std::max(w - 404.0f, 900.0f);
        const float canvas_h =
            std::clamp((static_cast<float>(armory.height) - 380.0f) / 7.0f, 84.0f, 108.0f) * 7.0f + 72.0f;
        armory.canvas_offset.x = std::clamp(armory.canvas_offset.x, -std::max(canvas_w - surfaces.size->x, 0.0f), 0.0f);
        armory.canvas_offset.y = std::clamp(armory.canvas_offset.y, -std::max(canvas_h - surfaces.size->y, 0.0f), 0.0f);
    }
    for (engine::Node& node : world.query<engine::Node&, engine::With<TalentCanvas>>()) {
        node.left = engine::Val::px(armory.canvas_offset.x);
        node.top = engine::Val::px(armory.canvas_offset.y);
    }
}

// 15. The wheel scrolls every scroll area under the cursor, nested ones included.
void scroll_under_cursor(engine::World& world, const FrameInput& input) {
    if (input.wheel == 0.0f || !input.has_cursor) return;
    for (auto [scroll, node, transform] : world.query<engine::ScrollPosition&, const engine::ComputedNode&,
                                                      const engine::UiGlobalTransform*, engine::With<ScrollArea>>())
        if (engine::screen_rect(node, transform).contains(input.cursor))
            scroll.offset.y = armory_pages::wheel_scroll(
                scroll.offset.y, input.wheel, (node.size.y - node.border.z - node.border.w) * node.inverse_scale_factor,
                node.content_size.y * node.inverse_scale_factor);
}

// What carrying out an action changes beyond the armory.
struct Targets {
    hud::UiState& ui;
    gameplay::Session& session;
    gameplay::Controls& controls;
    combat::RunState& state;
    profile::ProfileStore& store;
    const combat::CombatConfig& config;
    preview::Preview* preview;
    settings::SettingsMenu* menu;
};

// 16. The click sound for every pending action, refused ones too, then the action itself.
void click_and_carry_out(engine::World& world, Armory& armory, const Targets& t, const launch::LaunchOptions& options,
                         bool between_runs, const Pending& pending) {
    t.state.cues.push_back("button_click");
    armory.dirty = true;
    ActionContext context{
        armory,   t.store,   profile::profile_path(options),   t.ui,         t.session,         t.state,
        t.config, t.preview, t.menu ? &t.menu->open : nullptr, between_runs, pending.secondary, {},
        {},       false};
    context.start_run = [&] {
        auto* run_options = world.get_resource<run_rules::RunOptions>();
        if (!run_options) return;
        hud::ButtonContext hud_context{t.state, t.config, t.ui, t.session, t.controls, *run_options};
        hud::perform(hud_context, hud::Action{hud::Action::Resume, 0, 0});
    };
    context.import_skin = [&] { skins::start_skin_import(armory); };
    carry_out(context, pending.action);
    if (context.quit) world.write_message(engine::AppExit::success());
}

// Each scroll position of a scroll area at or below `at`, in the tree's order.
template <class Visit>
void for_each_scroll_area(engine::World& world, engine::Entity at, const Visit& visit) {
    if (world.has<ScrollArea>(at))
        if (auto* scroll = world.get_mut<engine::ScrollPosition>(at)) visit(*scroll);
    for (const engine::Entity child : world.children_of(at)) for_each_scroll_area(world, child, visit);
}

std::vector<float> scroll_offsets(engine::World& world, engine::Entity root) {
    std::vector<float> offsets;
    for_each_scroll_area(world, root, [&](engine::ScrollPosition& scroll) { offsets.push_back(scroll.offset.y); });
    return offsets;
}

void set_scroll_offsets(engine::World& world, engine::Entity root, const std::vector<float>& offsets) {
    std::size_t next = 0;
    for_each_scroll_area(world, root, [&](engine::ScrollPosition& scroll) {
        if (next < offsets.size()) scroll.offset.y = offsets[next++];
    });
}

// 17. The menu tree is built anew; scroll offsets start again at 0.
void rebuild_menu(engine::World& world, Armory& armory, const hud::IconCache& icons, const profile::ProfileStore& store,
                  const combat::RunState& state, const preview::Preview* preview, bool between_runs) {
    engine::CommandQueue queue;
    engine::Commands commands(world, queue);
    if (armory.root) commands.entity(*armory.root).despawn();
    armory.root.reset();
    const auto image = preview ? preview->image : engine::Handle<engine::Image>{};
    armory.root =
        armory_view::build_armory_screen(commands, icons, armory, store.data, state.forest, image, between_runs);
    armory.dirty = false;
    queue.apply(world);
}

}  // namespace

void handle_armory_input(engine::World& world) {
    auto* armory = resource<Armory>(world);
    auto* ui = resource<hud::UiState>(world);
    auto* session = resource<gameplay::Session>(world);
    auto* controls = resource<gameplay::Controls>(world);
    auto* state = resource<combat::RunState>(world);
    auto* store = resource<profile::ProfileStore>(world);
    const auto* icons = resource<hud::IconCache>(world);
    const auto* config = resource<combat::CombatConfig>(world);
    if (!armory || !ui || !session || !controls || !state || !store || !icons || !config) return;
    const engine::WindowSettings* window = engine::primary_window(world);
    if (!window) return;
    const auto options = world.resource_or_default<launch::LaunchOptions>();
    const auto status = world.resource_or_default<launch::ProbeStatus>();
    auto* menu = resource<settings::SettingsMenu>(world);

    take_open_request(*armory, *ui, *state, *session);
    const bool shown = armory_shown(options, status, *ui, *armory, menu);
    show_or_hide(world, *armory, shown);
    auto& memory =
        world.get_resource<InputMemory>() ? world.resource<InputMemory>() : world.insert_resource(InputMemory{});
    const std::vector<NameEdit> edits = take_edits(world, memory);
    if (!shown) {
        while_hidden(world, *armory);
        return;
    }
    session->paused = true;
    const bool between_runs = !ui->started || state->dead || state->won;
    keep_menu_size(*armory, window->resolution);
    follow_profile(*armory, memory, *store);

    const FrameInput input = read_input(world, *window);
    const bool was_editing = armory->editing_name;
    std::optional<Pending> pending;
    style_buttons_and_take_clicks(world, *armory, *icons, input, pending);
    if (armory->editing_name) type_name(*armory, edits, input, pending);
    else keys_to_action(world, *armory, input, pending);

    auto* preview = world.get_resource<preview::Preview>();
    const Surfaces surfaces = preview_surfaces(world);
    drag_preview_or_canvas(*armory, preview, input, surfaces);
    zoom_preview(*armory, preview, input, surfaces);
    pan_talent_canvas(world, *armory, input, surfaces);
    scroll_under_cursor(world, input);

    if (status.presented && pending)
        click_and_carry_out(world, *armory, Targets{*ui, *session, *controls, *state, *store, *config, preview, menu},
                            options, between_runs, *pending);
    // The name's button sits at the top of its column, whole in view at offset 0 while it is typed
    // in; when the edit ends on the same page the columns go back to where they were.
    if (!was_editing && armory->editing_name && armory->root) {
        memory.offsets_before_name = scroll_offsets(world, *armory->root);
        memory.page_before_name = armory->page;
    }
    if (was_editing && !armory->editing_name) memory.restoring_offsets = armory->page == memory.page_before_name;
    if (armory->dirty) {
        rebuild_menu(world, *armory, *icons, *store, *state, preview, between_runs);
        if (memory.restoring_offsets && armory->root && armory->page == memory.page_before_name)
            set_scroll_offsets(world, *armory->root, memory.offsets_before_name);
    } else {
        memory.restoring_offsets = false;
    }
    want_text_input(world, armory->editing_name);
}

}  // namespace armory
