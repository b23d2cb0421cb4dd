/*
 * Carries events and settings between SDL and the world. build opens the window and spawns its
 * entity; from then on First drains SDL's events into PendingInput and the window's settings, and
 * Last applies the settings, with whatever systems changed in between, back to the SDL window. The
 * runner repeats app.update and may sleep between frames. Size flows both ways: systems can ask
 * for one, and the size the window really got is written back.
 */
#include "engine/window/window_plugin.hpp"

#include <SDL2/SDL.h>

#include <spdlog/spdlog.h>

#include "engine/fatal.hpp"

namespace engine {

// Letters, digits 1 to 9, F1 to F12 and keypad 1 to 9 are mapped by their offset in the range, so
// the KeyCode enumerators must stay consecutive and in SDL's order. For example SDL_SCANCODE_C
// lies 2 after A and gives KeyA + 2. Scancodes name key positions, so the keyboard layout does not
// change the result.
KeyCode key_code_from_scancode(int scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + (scancode - SDL_SCANCODE_A));
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Digit1) + (scancode - SDL_SCANCODE_1));
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (scancode - SDL_SCANCODE_F1));
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Numpad1) + (scancode - SDL_SCANCODE_KP_1));
    switch (scancode) {
        // SDL places 0 after 9, on the main row and the keypad alike, so both zeros fall outside
        // the ranges above.
        case SDL_SCANCODE_0: return KeyCode::Digit0;
        case SDL_SCANCODE_KP_0: return KeyCode::Numpad0;
        case SDL_SCANCODE_ESCAPE: return KeyCode::Escape;
        case SDL_SCANCODE_RETURN: return KeyCode::Enter;
        case SDL_SCANCODE_TAB: return KeyCode::Tab;
        case SDL_SCANCODE_BACKSPACE: return KeyCode::Backspace;
        case SDL_SCANCODE_SPACE: return KeyCode::Space;
        case SDL_SCANCODE_DELETE: return KeyCode::Delete;
        case SDL_SCANCODE_INSERT: return KeyCode::Insert;
        case SDL_SCANCODE_HOME: return KeyCode::Home;
        case SDL_SCANCODE_END: return KeyCode::End;
        case SDL_SCANCODE_PAGEUP: return KeyCode::PageUp;
        case SDL_SCANCODE_PAGEDOWN: return KeyCode::PageDown;
        case SDL_SCANCODE_UP: return KeyCode::ArrowUp;
        case SDL_SCANCODE_DOWN: return KeyCode::ArrowDown;
        case SDL_SCANCODE_LEFT: return KeyCode::ArrowLeft;
        case SDL_SCANCODE_RIGHT: return KeyCode::ArrowRight;
        case SDL_SCANCODE_LSHIFT: return KeyCode::ShiftLeft;
        case SDL_SCANCODE_RSHIFT: return KeyCode::ShiftRight;
        case SDL_SCANCODE_LCTRL: return KeyCode::ControlLeft;
        case SDL_SCANCODE_RCTRL: return KeyCode::ControlRight;
        case SDL_SCANCODE_LALT: return KeyCode::AltLeft;
        case SDL_SCANCODE_RALT: return KeyCode::AltRight;
        case SDL_SCANCODE_LGUI: return KeyCode::SuperLeft;
        case SDL_SCANCODE_RGUI: return KeyCode::SuperRight;
        case SDL_SCANCODE_PRINTSCREEN: return KeyCode::PrintScreen;
        case SDL_SCANCODE_PAUSE: return KeyCode::Pause;
        case SDL_SCANCODE_CAPSLOCK: return KeyCode::CapsLock;
        case SDL_SCANCODE_MINUS: return KeyCode::Minus;
        case SDL_SCANCODE_EQUALS: return KeyCode::Equal;
        case SDL_SCANCODE_LEFTBRACKET: return KeyCode::BracketLeft;
        case SDL_SCANCODE_RIGHTBRACKET: return KeyCode::BracketRight;
        case SDL_SCANCODE_BACKSLASH: return KeyCode::Backslash;
        case SDL_SCANCODE_SEMICOLON: return KeyCode::Semicolon;
        case SDL_SCANCODE_APOSTROPHE: return KeyCode::Quote;
        case SDL_SCANCODE_GRAVE: return KeyCode::Backquote;
        case SDL_SCANCODE_COMMA: return KeyCode::Comma;
        case SDL_SCANCODE_PERIOD: return KeyCode::Period;
        case SDL_SCANCODE_SLASH: return KeyCode::Slash;
        case SDL_SCANCODE_KP_ENTER: return KeyCode::NumpadEnter;
        case SDL_SCANCODE_KP_PLUS: return KeyCode::NumpadAdd;
        case SDL_SCANCODE_KP_MINUS: return KeyCode::NumpadSubtract;
        case SDL_SCANCODE_KP_MULTIPLY: return KeyCode::NumpadMultiply;
        case SDL_SCANCODE_KP_DIVIDE: return KeyCode::NumpadDivide;
        case SDL_SCANCODE_KP_PERIOD: return KeyCode::NumpadDecimal;
        // Keys without a mapping are still reported by pump_window_events, as Unidentified.
        default: return KeyCode::Unidentified;
    }
}

namespace {

// Buttons beyond these five give nullopt, and pump_window_events drops them.
std::optional<MouseButton> mouse_button(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return MouseButton::Left;
        case SDL_BUTTON_RIGHT: return MouseButton::Right;
        case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
        case SDL_BUTTON_X1: return MouseButton::Back;
        case SDL_BUTTON_X2: return MouseButton::Forward;
        default: return std::nullopt;
    }
}

// Runs frames until an exit is asked for, pausing between frames as the
// update mode allows while the window is unfocused.
std::uint8_t window_loop(App& app) {
    for (;;) {
        app.update();
        // Checked after the update, so at least one frame runs and the frame that asks for the
        // exit is completed.
        if (auto exit = app.should_exit()) return exit->code;
        World& world = app.world();
        const auto& loop = world.resource<WindowLoopSettings>();
        Entity window = primary_window_entity(world);
        const WindowSettings* settings = world.get<WindowSettings>(window);
        // With no window settings to read, the loop counts as focused.
        bool focused = settings == nullptr || settings->focused;
        const UpdateMode& mode = focused ? loop.focused_mode : loop.unfocused_mode;
        // A wait of zero runs without a pause even in a reactive mode.
        if (mode.kind != UpdateModeKind::Continuous && mode.wait_nanoseconds > 0) {
            // Wakes early on any desktop event; the pump reads it next frame.
            int wait_ms = static_cast<int>(std::max<std::uint64_t>(1, mode.wait_nanoseconds / 1'000'000));
            // The null event leaves whatever woke the wait in SDL's queue. The default 16'666'667
            // ns divides down to 16 ms; anything below a millisecond is raised to 1, as a timeout
            // of 0 would not wait at all.
            SDL_WaitEventTimeout(nullptr, wait_ms);
        }
    }
}

}  // namespace

// Takes the first match. Without one it returns the placeholder, so callers here look up
// WindowSettings by pointer and check for null.
Entity primary_window_entity(World& world) {
    for (Entity entity : world.query<Entity, With<PrimaryWindow>>()) return entity;
    return Entity::placeholder();
}

// Points at the component itself, so a write through it reaches the window when
// apply_window_settings next runs. Null when no entity has both the marker and the settings.
WindowSettings* primary_window(World& world) {
    for (WindowSettings& settings : world.query<WindowSettings&, With<PrimaryWindow>>()) return &settings;
    return nullptr;
}

void pump_window_events(World& world) {
    auto* handle = world.get_resource<PrimaryWindowHandle>();
    if (handle == nullptr || !handle->window) return;
    Entity window = primary_window_entity(world);
    auto& pending = world.resource_mut<PendingInput>();
    // Asked on each pump, because SdlWindow::apply can replace the SDL window, and the new one has
    // another id.
    std::uint32_t our_id = handle->window->sdl_window_id();
    bool window_event = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT: world.write_message(AppExit::success()); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                // Repeats from a held key are passed on with their flag set, so readers can tell
                // them from a first press.
                pending.push(KeyboardInput{key_code_from_scancode(event.key.keysym.scancode), event.type == SDL_KEYDOWN,
                                           window, event.key.repeat != 0});
                break;
            case SDL_TEXTINPUT: pending.push(TextInput{event.text.text, window}); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (auto b = mouse_button(event.button.button))
                    pending.push(MouseButtonInput{*b, event.type == SDL_MOUSEBUTTONDOWN, window});
                break;
            case SDL_MOUSEMOTION: {
                pending.push(
                    MouseMotion{{static_cast<float>(event.motion.xrel), static_cast<float>(event.motion.yrel)}});
                const WindowSettings* s = world.get<WindowSettings>(window);
                // Only the position is scaled: at a factor of 2, (800, 600) becomes (400, 300),
                // while the relative motion pushed above keeps SDL's own units. Missing settings
                // count as a factor of 1.
                float scale = s ? s->resolution.scale_factor() : 1.0f;
                // SDL reports pixels; the game works in logical units.
                pending.push(CursorMoved{
                    {static_cast<float>(event.motion.x) / scale, static_cast<float>(event.motion.y) / scale}, window});
                break;
            }
            case SDL_MOUSEWHEEL:
                pending.push(MouseWheel{MouseScrollUnit::Line, event.wheel.preciseX, event.wheel.preciseY, window});
                break;
            case SDL_WINDOWEVENT:
                // Leaves the switch before window_event is set, so another window's events do not
                // trigger a size check.
                if (event.window.windowID != our_id) break;
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) pending.push(WindowFocused{true, window});
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) pending.push(WindowFocused{false, window});
                // Closing the last window usually makes SDL queue SDL_QUIT as well, so one pump
                // may write the exit message twice.
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) world.write_message(AppExit::success());
                if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
                    if (auto* s = world.get_mut<WindowSettings>(window)) s->cursor_position.reset();
                }
                window_event = true;
                break;
            default: break;
        }
    }
    // The size the window really has, not the one SDL was asked for or believes.
    if (auto size = handle->window->take_size_change(window_event)) {
        // Stored in logical units: 2560 pixels at a factor of 2 become a width of 1280. This
        // differs from what SdlWindow last applied, so apply passes the size to SDL again and
        // restarts its settling period.
        if (auto* s = world.get_mut<WindowSettings>(window)) s->resolution.set_physical_resolution(size->x, size->y);
    }
}

void apply_window_settings(World& world) {
    auto* handle = world.get_resource<PrimaryWindowHandle>();
    if (handle == nullptr || !handle->window) return;
    Entity window = primary_window_entity(world);
    if (const WindowSettings* settings = world.get<WindowSettings>(window)) handle->window->apply(*settings);
    auto& presented = world.init_resource<PresentedSwapInterval>();
    // Read back from the driver, since adaptive sync falls back to an interval of 1 where it is
    // missing.
    const int interval = handle->window->swap_interval();
    if (presented.interval != interval) presented.interval = interval;
}

void WindowPlugin::build(App& app) {
    app.insert_resource(loop);
    app.init_resource<PendingInput>();
    WindowSettings settings = primary_window;
    auto opened = SdlWindow::open(settings);
    // The lines below dereference the result, so they rely on fatal not returning.
    if (!opened) fatal("the window could not be opened: " + opened.error());
    // Must come before set_physical_resolution, which divides by the scale factor: a 2560 pixel
    // drawable at 2 gives 1280 logical units, but at the default 1 it would give 2560.
    settings.resolution.base_scale_factor = (*opened)->desktop_scale_factor();
    // The window may have opened smaller than asked, to fit its display.
    const glm::uvec2 opened_size = (*opened)->drawable_size();
    settings.resolution.set_physical_resolution(opened_size.x, opened_size.y);
    app.world().spawn(settings, PrimaryWindow{});
    // Ownership moves into the resource here and leaves the unique_ptr empty, so the scale and
    // size are read beforehand.
    app.insert_resource(PrimaryWindowHandle{std::shared_ptr<SdlWindow>(std::move(*opened))});
    // Pumping in First lets the frame's later systems see fresh input, and applying in Last
    // gathers their changes into one call.
    app.add_systems(First, pump_window_events);
    app.add_systems(Last, apply_window_settings);
    app.set_runner(window_loop);
}

}  // namespace engine
