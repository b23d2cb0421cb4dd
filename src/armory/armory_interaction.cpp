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
#include "meta/profile.hpp"
#include "meta/skins.hpp"
#include "preview/preview.hpp"
#include "run/combat.hpp"
#include "scene/gameplay_state.hpp"
#include "support/saturate.hpp"
#include "support/utf8.hpp"
#include "test_protocol/launch_options.hpp"

namespace armory {

using engine::KeyCode;

MenuSize menu_size(float w, float h, float scale_factor) {
    const float a = std::max(h / 1080.0f, 1.0f);
    const float tall = h / 600.0f;
    const float b = std::max(std::isnan(tall) ? w / 800.0f : std::min(w / 800.0f, tall), 1.0f);
    const float scale = std::min({2.5f, std::max({1.0f, scale_factor, a}), b});
    return {std::min(support::saturating_cast<std::uint32_t>(w / scale), 1800u),
            support::saturating_cast<std::uint32_t>(h / scale), scale};
}

namespace {

std::size_t character_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

bool append_to_name(std::string& buffer, std::string_view text) {
    if (support::utf8_error(text)) return false;
    bool changed = false;
    std::size_t count = character_count(buffer);
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string_view piece = text.substr(i, length);
        i += length;
        // Only one- and two-byte characters can be control characters.
        const std::uint32_t code =
            length == 2 ? ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(piece[1]) & 0x3Fu) : lead;
        if (length <= 2 && (code < 32 || (code >= 127 && code <= 159))) continue;
        if (count + 1 > NAME_LIMIT) continue;
        buffer += piece;
        ++count;
        changed = true;
    }
    return changed;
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
};

// The texts typed since the last frame, each read once; skipping them is reading them unused.
std::vector<std::string> take_typed(engine::World& world, InputMemory& memory) {
    std::vector<std::string> typed;
    const auto* messages = world.get_resource<engine::Messages<engine::TextInput>>();
    if (!messages) return typed;
    for (const engine::TextInput& message : messages->since(memory.text_cursor)) typed.push_back(message.text);
    memory.text_cursor = messages->next_id();
    return typed;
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

void style_and_click(engine::World& world, Armory& armory, const hud::IconCache& icons, bool left, bool right,
                     std::optional<Pending>& pending) {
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
        if (interaction == engine::Interaction::Pressed && left) pending = Pending{action, false};
        if (action.kind == ArmoryAction::Talent && hovered && right) pending = Pending{action, true};
    }
}

void move_focus(engine::World& world, Armory& armory, bool backwards, float scale_factor) {
    std::vector<FocusEntry> entries;
    for (auto [entity, action, enabled, transform] :
         world.query<engine::Entity, const ArmoryAction&, const MenuEnabled&, const engine::UiGlobalTransform&>())
        if (enabled.enabled) entries.push_back(FocusEntry{action, entity, transform.translation});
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
    const bool shown = !options.plays_run_without_menus() && status.ready && (!ui->started || armory->open_over_run) &&
                       !ui->run_options_open && !ui->equipment_open && !(menu && menu->open);
    if (shown != armory->visible) {
        armory->visible = shown;
        armory->dirty = true;
    }
    for (engine::Node& node : world.query<engine::Node&, engine::With<ArmoryRoot>>()) {
        const engine::Display display = shown ? engine::Display::Flex : engine::Display::None;
        if (node.display != display) node.display = display;
    }
    // Every page but the lobby is opaque and covers the whole window: the glade behind it
    // is not drawn, which in software rendering is most of a frame.
    const bool covered = shown && armory->page != 0;
    for (engine::Camera& camera : world.query<engine::Camera&, engine::With<engine::Camera3d>>())
        if (camera.target.is_window() && camera.is_active == covered) camera.is_active = !covered;
    auto& memory =
        world.get_resource<InputMemory>() ? world.resource<InputMemory>() : world.insert_resource(InputMemory{});
    const std::vector<std::string> typed = take_typed(world, memory);
    if (!shown) {
        armory->dragging = false;
        want_text_input(world, false);
        return;
    }
    session->paused = true;
    const bool between_runs = !ui->started || state->dead || state->won;

    const auto& resolution = window->resolution;
    const MenuSize size = menu_size(static_cast<float>(resolution.physical_width()),
                                    static_cast<float>(resolution.physical_height()), resolution.scale_factor());
    if (size.width != armory->width || size.height != armory->height || std::abs(size.scale - armory->scale) > 0.001f) {
        armory->width = size.width;
        armory->height = size.height;
        armory->scale = size.scale;
        armory->dirty = true;
    }
    if (!memory.seen || !(*memory.seen == store->data)) {
        memory.seen = store->data;
        armory->dirty = true;
    }
    if (store->message) armory->message = *store->message;
    if (armory->page == 3 && armory->selection < FIRST_CODEX_ENTRY) armory->selection = FIRST_CODEX_ENTRY;

    const auto* keys = world.get_resource<engine::ButtonInput<KeyCode>>();
    const auto* mouse = world.get_resource<engine::ButtonInput<engine::MouseButton>>();
    const bool left = mouse && mouse->just_pressed(engine::MouseButton::Left);
    const bool right = mouse && mouse->just_pressed(engine::MouseButton::Right);
    std::optional<Pending> pending;
    style_and_click(world, *armory, *icons, left, right, pending);

    const auto down = [&](KeyCode key) { return keys && keys->just_pressed(key); };
    const bool shift = keys && (keys->pressed(KeyCode::ShiftLeft) || keys->pressed(KeyCode::ShiftRight));
    if (armory->editing_name) {
        for (const std::string& text : typed)
            if (append_to_name(armory->name_buffer, text)) armory->dirty = true;
        if (down(KeyCode::Backspace) && erase_from_name(armory->name_buffer)) armory->dirty = true;
        if (down(KeyCode::Enter)) pending = Pending{ArmoryAction::of(ArmoryAction::Name)};
        if (down(KeyCode::Escape)) {
            armory->editing_name = false;
            armory->dirty = true;
        }
    } else {
        if (down(KeyCode::Tab)) move_focus(world, *armory, shift, resolution.scale_factor());
        if (down(KeyCode::Escape)) pending = Pending{ArmoryAction::of(ArmoryAction::Done)};
        if (down(KeyCode::Enter) || down(KeyCode::Space)) {
            if (armory->focus) pending = Pending{*armory->focus};
            else if (armory->page == 0 && down(KeyCode::Enter))
                pending = Pending{ArmoryAction::of(ArmoryAction::Start)};
        }
        if (armory->page == 4) {
            if (down(KeyCode::Equal)) pending = Pending{ArmoryAction::of(ArmoryAction::LearnTalent, armory->selection)};
            if (down(KeyCode::Backspace))
                pending = Pending{ArmoryAction::of(ArmoryAction::RefundTalent, armory->selection), true};
        }
    }

    auto* preview = world.get_resource<preview::Preview>();
    bool over_surface = false;
    std::optional<glm::vec2> surface_size;
    for (auto [interaction, node] :
         world.query<const engine::Interaction&, const engine::ComputedNode&, engine::With<PreviewSurface>>()) {
        over_surface = over_surface || interaction != engine::Interaction::None;
        if (!surface_size) surface_size = node.size;
    }
    const glm::vec2 motion = world.get_resource<engine::AccumulatedMouseMotion>()
                                 ? world.resource<engine::AccumulatedMouseMotion>().delta
                                 : glm::vec2(0.0f);
    const float wheel = world.get_resource<engine::AccumulatedMouseScroll>()
                            ? world.resource<engine::AccumulatedMouseScroll>().delta.y
                            : 0.0f;
    const bool turning_page = armory->page == 0 || armory->page == 7;
    if (left) armory->dragging = over_surface;
    if (mouse && mouse->pressed(engine::MouseButton::Left) && armory->dragging) {
        if (turning_page && preview) {
            preview->yaw += motion.x * 0.012f;
            preview->pitch = std::clamp(preview->pitch + motion.y * 0.008f, -0.5f, 0.7f);
        } else if (armory->page == 4) {
            armory->canvas_offset += motion / armory->scale;
        }
    }
    if (!(mouse && mouse->pressed(engine::MouseButton::Left))) armory->dragging = false;

    const bool has_cursor = window->cursor_position.has_value();
    const glm::vec2 cursor = window->cursor_position.value_or(glm::vec2(0.0f)) * resolution.scale_factor();
    if (turning_page && over_surface && preview)
        preview->distance = std::clamp(preview->distance - wheel * 0.3f, 3.0f, 7.0f);
    if (armory->page == 4) {
        if (has_cursor && cursor.x / armory->scale < static_cast<float>(armory->width) - 360.0f)
            armory->canvas_offset.y += wheel * 40.0f;
        if (surface_size) {
            const float w = static_cast<float>(armory->width);
            const float canvas_w = w < 1500.0f ? std::max(w - 374.0f, 420.0f) : std::max(w - 404.0f, 900.0f);
            const float canvas_h =
                std::clamp((static_cast<float>(armory->height) - 380.0f) / 7.0f, 84.0f, 108.0f) * 7.0f + 72.0f;
            armory->canvas_offset.x =
                std::clamp(armory->canvas_offset.x, -std::max(canvas_w - surface_size->x, 0.0f), 0.0f);
            armory->canvas_offset.y =
                std::clamp(armory->canvas_offset.y, -std::max(canvas_h - surface_size->y, 0.0f), 0.0f);
        }
        for (engine::Node& node : world.query<engine::Node&, engine::With<TalentCanvas>>()) {
            node.left = engine::Val::px(armory->canvas_offset.x);
            node.top = engine::Val::px(armory->canvas_offset.y);
        }
    }
    if (wheel != 0.0f && has_cursor)
        for (auto [scroll, node, transform] : world.query<engine::ScrollPosition&, const engine::ComputedNode&,
                                                          const engine::UiGlobalTransform*, engine::With<ScrollArea>>())
            if (engine::screen_rect(node, transform).contains(cursor))
                scroll.offset.y = armory_pages::wheel_scroll(
                    scroll.offset.y, wheel, (node.size.y - node.border.z - node.border.w) * node.inverse_scale_factor,
                    node.content_size.y * node.inverse_scale_factor);

    if (status.presented && pending) {
        state->cues.push_back("button_click");
        armory->dirty = true;
        ActionContext context{
            *armory, *store,  profile::profile_path(options), *ui,          *session,           *state,
            *config, preview, menu ? &menu->open : nullptr,   between_runs, pending->secondary, {},
            {},      false};
        context.start_run = [&] {
            auto* run_options = world.get_resource<run_rules::RunOptions>();
            if (!run_options) return;
            hud::ButtonContext hud_context{*state, *config, *ui, *session, *controls, *run_options};
            hud::perform(hud_context, hud::Action{hud::Action::Resume, 0, 0});
        };
        context.import_skin = [&] { skins::start_skin_import(*armory); };
        carry_out(context, pending->action);
        if (context.quit) world.write_message(engine::AppExit::success());
    }

    if (armory->dirty) {
        engine::CommandQueue queue;
        engine::Commands commands(world, queue);
        if (armory->root) commands.entity(*armory->root).despawn();
        armory->root.reset();
        const auto image = preview ? preview->image : engine::Handle<engine::Image>{};
        armory->root = armory_view::build_armory_screen(commands, *icons, *armory, store->data, state->forest, image,
                                                        between_runs);
        armory->dirty = false;
        queue.apply(world);
    }
    want_text_input(world, armory->editing_name);
}

}  // namespace armory
