#pragma once
// Keyboard and mouse as the game reads them: pressed and just-pressed sets,
// motion and wheel summed over the frame, and the raw events as messages.
// Everything here is plain data, so a test driver can press keys itself,
// either by writing these resources or by queueing events in PendingInput.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/entity.hpp"

namespace engine {

// Keys by their place on the keyboard (a US layout names them).
enum class KeyCode : std::uint16_t {
    Unidentified,
    KeyA,
    KeyB,
    KeyC,
    KeyD,
    KeyE,
    KeyF,
    KeyG,
    KeyH,
    KeyI,
    KeyJ,
    KeyK,
    KeyL,
    KeyM,
    KeyN,
    KeyO,
    KeyP,
    KeyQ,
    KeyR,
    KeyS,
    KeyT,
    KeyU,
    KeyV,
    KeyW,
    KeyX,
    KeyY,
    KeyZ,
    Digit0,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Escape,
    Enter,
    Tab,
    Backspace,
    Space,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    ShiftLeft,
    ShiftRight,
    ControlLeft,
    ControlRight,
    AltLeft,
    AltRight,
    SuperLeft,
    SuperRight,
    PrintScreen,
    Pause,
    CapsLock,
    Minus,
    Equal,
    BracketLeft,
    BracketRight,
    Backslash,
    Semicolon,
    Quote,
    Backquote,
    Comma,
    Period,
    Slash,
    Numpad0,
    Numpad1,
    Numpad2,
    Numpad3,
    Numpad4,
    Numpad5,
    Numpad6,
    Numpad7,
    Numpad8,
    Numpad9,
    NumpadEnter,
    NumpadAdd,
    NumpadSubtract,
    NumpadMultiply,
    NumpadDivide,
    NumpadDecimal,
};

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward };

template <class T>
class ButtonInput {
public:
    void press(T button) {
        if (pressed_.insert(button).second) just_pressed_.insert(button);
    }
    void release(T button) {
        if (pressed_.erase(button) > 0) just_released_.insert(button);
    }
    void release_all() {
        for (T button : pressed_) just_released_.insert(button);
        pressed_.clear();
    }
    bool pressed(T button) const { return pressed_.contains(button); }
    bool just_pressed(T button) const { return just_pressed_.contains(button); }
    bool just_released(T button) const { return just_released_.contains(button); }
    bool any_pressed(std::initializer_list<T> buttons) const {
        return std::ranges::any_of(buttons, [&](T b) { return pressed(b); });
    }
    bool any_just_pressed(std::initializer_list<T> buttons) const {
        return std::ranges::any_of(buttons, [&](T b) { return just_pressed(b); });
    }
    // Forgets that a button was just pressed, so later readers in this frame do not act on it.
    bool clear_just_pressed(T button) { return just_pressed_.erase(button) > 0; }
    const std::set<T>& get_pressed() const { return pressed_; }
    const std::set<T>& get_just_pressed() const { return just_pressed_; }
    const std::set<T>& get_just_released() const { return just_released_; }
    // Start of a frame: nothing was just pressed or released yet.
    void clear() {
        just_pressed_.clear();
        just_released_.clear();
    }
    void reset_all() {
        pressed_.clear();
        clear();
    }

private:
    std::set<T> pressed_;
    std::set<T> just_pressed_;
    std::set<T> just_released_;
};

enum class MouseScrollUnit : std::uint8_t { Line, Pixel };

// Sums over the current frame.
struct AccumulatedMouseMotion {
    glm::vec2 delta{0.0f};
};
struct AccumulatedMouseScroll {
    MouseScrollUnit unit = MouseScrollUnit::Line;
    glm::vec2 delta{0.0f};
};

// Messages, one per raw event. `sequence` is the message's place among all keyboard
// and text messages (it rises by one with each), so a reader of both can merge them
// in the order they came; the input update numbers them.
struct KeyboardInput {
    KeyCode key_code = KeyCode::Unidentified;
    bool pressed = true;
    Entity window;
    // A press the desktop repeats while the key is held: a message only, the key
    // state already holds the key as pressed.
    bool repeat = false;
    std::uint64_t sequence = 0;
};
// The characters a key (or the desktop's input method) typed, in UTF-8, as the
// keyboard's layout has them. Sent only while the window's text input is on.
struct TextInput {
    std::string text;
    Entity window;
    std::uint64_t sequence = 0;
};
struct MouseButtonInput {
    MouseButton button = MouseButton::Left;
    bool pressed = true;
    Entity window;
};
struct MouseMotion {
    glm::vec2 delta{0.0f};
};
struct MouseWheel {
    MouseScrollUnit unit = MouseScrollUnit::Line;
    float x = 0.0f;
    float y = 0.0f;  // positive: away from the user
    Entity window;
};
struct CursorMoved {
    glm::vec2 position{0.0f};  // logical units from the window's top left
    Entity window;
};
struct WindowFocused {
    bool focused = true;
    Entity window;
};

// Raw input waiting for the next input update: the window layer queues what
// the desktop reports, test drivers queue what they pretend.
using InputEvent =
    std::variant<KeyboardInput, TextInput, MouseButtonInput, MouseMotion, MouseWheel, CursorMoved, WindowFocused>;
struct PendingInput {
    std::vector<InputEvent> events;

    // Out of line: a variant moved in where its alternative is known makes GCC 12 warn of a
    // string that it never reads.
    void push(InputEvent event);
    void press_key(KeyCode key) { push(KeyboardInput{key, true, {}}); }
    void release_key(KeyCode key) { push(KeyboardInput{key, false, {}}); }
    void repeat_key(KeyCode key) { push(KeyboardInput{key, true, {}, true}); }
    void type_text(std::string text) { push(TextInput{std::move(text), {}}); }
    void press_mouse(MouseButton b) { push(MouseButtonInput{b, true, {}}); }
    void release_mouse(MouseButton b) { push(MouseButtonInput{b, false, {}}); }
    void move_mouse(glm::vec2 delta) { push(MouseMotion{delta}); }
    void scroll(float lines) { push(MouseWheel{MouseScrollUnit::Line, 0.0f, lines, {}}); }
    void move_cursor(glm::vec2 position) { push(CursorMoved{position, {}}); }
};

}  // namespace engine
