#pragma once
// Pointer interaction: each node with an `Interaction` learns whether the
// cursor is over it (Hovered) or it was pressed with the left button
// (Pressed, until the button is released). Nodes are tried topmost first; a
// node that blocks (FocusPolicy::Block, the default for interactive nodes)
// hides everything below it from the pointer. The wheel scrolls the topmost
// scrolling node under the cursor.

#include <cstdint>
#include <optional>

#include <glm/vec2.hpp>

#include "engine/input/input.hpp"

namespace engine {

class World;

enum class Interaction : std::uint8_t { None, Pressed, Hovered };

// Whether a node stops the pointer from reaching what lies below it.
// Without this component: interactive nodes block, others let it pass.
enum class FocusPolicy : std::uint8_t { Block, Pass };

// The pointer as interaction sees it this frame.
struct UiPointer {
    std::optional<glm::vec2> cursor;  // physical pixels; none while outside the window
    bool pressed = false;             // left button held
    bool just_pressed = false;
    MouseScrollUnit scroll_unit = MouseScrollUnit::Line;
    glm::vec2 scroll{0.0f};  // positive y: away from the user
};

// How far one wheel line scrolls, in logical pixels.
inline constexpr float SCROLL_LINE_HEIGHT = 20.0f;

// Reads the primary window's cursor, the mouse buttons and the wheel.
UiPointer read_ui_pointer(World& world);

void update_interaction(World& world, const UiPointer& pointer);
void scroll_under_pointer(World& world, const UiPointer& pointer);

// Both, from the engine's input (a system for PreUpdate, after the input).
void ui_pointer_system(World& world);

}  // namespace engine
