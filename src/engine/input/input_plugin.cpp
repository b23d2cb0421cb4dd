/*
 * Once per PreUpdate, update_input resets the button, motion and scroll resources, then empties
 * the PendingInput queue through apply_input_event in arrival order. That function updates the
 * matching resource or window settings and sends the event on as a message. A caller may also use
 * it directly after update_input; the results then stay in the resources until the next reset.
 * InputPlugin::build registers the resources and message types both rely on.
 */
#include "engine/input/input_plugin.hpp"

#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"

namespace engine {

namespace {

// The next number for a keyboard or text message.
struct KeyboardSequence {
    std::uint64_t next = 0;
};

}  // namespace

void PendingInput::push(InputEvent event) { events.push_back(std::move(event)); }

void update_input(World& world) {
    auto& keys = world.resource_mut<ButtonInput<KeyCode>>();
    auto& buttons = world.resource_mut<ButtonInput<MouseButton>>();
    auto& motion = world.resource_mut<AccumulatedMouseMotion>();
    auto& scroll = world.resource_mut<AccumulatedMouseScroll>();
    keys.clear();
    buttons.clear();
    motion = {};
    scroll = {};
    // Taking the queue out first means an event pushed while these are applied waits for the next
    // call instead of changing the vector being walked.
    std::vector<InputEvent> events = std::move(world.resource_mut<PendingInput>().events);
    // A moved-from vector has no guaranteed contents, so it is emptied explicitly.
    world.resource_mut<PendingInput>().events.clear();
    for (InputEvent& event : events) apply_input_event(world, std::move(event));
}

void apply_input_event(World& world, InputEvent event) {
    auto& keys = world.resource_mut<ButtonInput<KeyCode>>();
    auto& buttons = world.resource_mut<ButtonInput<MouseButton>>();
    auto& motion = world.resource_mut<AccumulatedMouseMotion>();
    auto& scroll = world.resource_mut<AccumulatedMouseScroll>();
    const Entity window = primary_window_entity(world);
    std::uint64_t& sequence = world.init_resource<KeyboardSequence>().next;
    std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            // Only event types with a window member compile this step; a placeholder there becomes
            // the primary window before the lookups below use it.
            if constexpr (requires { e.window; }) {
                if (e.window.is_placeholder()) e.window = window;
            }
            // Both types draw from one counter, so readers can restore their order across two
            // separate queues: key, text, key get 0, 1, 2.
            if constexpr (std::is_same_v<E, KeyboardInput> || std::is_same_v<E, TextInput>) e.sequence = sequence++;
            if constexpr (std::is_same_v<E, KeyboardInput>) {
                // A repeat is no new press; after a focus loss it must not press the key again.
                if (!e.repeat) e.pressed ? keys.press(e.key_code) : keys.release(e.key_code);
            } else if constexpr (std::is_same_v<E, MouseButtonInput>) {
                e.pressed ? buttons.press(e.button) : buttons.release(e.button);
            } else if constexpr (std::is_same_v<E, MouseMotion>) {
                // Several events in a frame add up: (3, 0) and (2, 1) give (5, 1).
                motion.delta += e.delta;
            } else if constexpr (std::is_same_v<E, MouseWheel>) {
                scroll.unit = e.unit;
                scroll.delta += glm::vec2(e.x, e.y);
            } else if constexpr (std::is_same_v<E, CursorMoved>) {
                if (auto* settings = world.get_mut<WindowSettings>(e.window)) settings->cursor_position = e.position;
            } else if constexpr (std::is_same_v<E, WindowFocused>) {
                if (auto* settings = world.get_mut<WindowSettings>(e.window)) settings->focused = e.focused;
                // Keys held while focus leaves would never see their release.
                if (!e.focused) {
                    keys.release_all();
                    buttons.release_all();
                }
            }
            // Sent last, so the message carries the filled-in window and sequence. Key repeats are
            // sent too, though they leave the button state alone.
            world.write_message(e);
        },
        event);
}

void InputPlugin::build(App& app) {
    app.init_resource<ButtonInput<KeyCode>>();
    app.init_resource<ButtonInput<MouseButton>>();
    app.init_resource<AccumulatedMouseMotion>();
    app.init_resource<AccumulatedMouseScroll>();
    app.init_resource<PendingInput>();
    app.add_message<KeyboardInput>();
    app.add_message<TextInput>();
    app.add_message<MouseButtonInput>();
    app.add_message<MouseMotion>();
    app.add_message<MouseWheel>();
    app.add_message<CursorMoved>();
    app.add_message<WindowFocused>();
    app.add_systems(PreUpdate, update_input | in_set<InputSystems>());
}

}  // namespace engine
