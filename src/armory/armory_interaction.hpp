#pragma once
// The armory's one per-frame system: whether the menu is shown, its size and
// scale, button looks, clicks, keys with the keyboard focus, name typing,
// wheel, drag, the click sound, the pending action and the rebuild.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>

#include "engine/input/input.hpp"

namespace engine {
class World;
}

namespace armory {

struct MenuSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float scale = 1.0f;
};
// The menu's size in menu pixels and its scale for a window of physical size `w` x `h`.
MenuSize menu_size(float w, float h, float scale_factor);

// Backspace: removes the last character, a whole UTF-8 sequence; false on an empty name.
bool erase_from_name(std::string& buffer);

void handle_armory_input(engine::World& world);

}  // namespace armory
