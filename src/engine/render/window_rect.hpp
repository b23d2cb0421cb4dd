#pragma once
// A rectangle of the window in pixels, rows counted downwards: how the
// interface and the renderer name the parts of the window they share.

#include <glm/vec2.hpp>

namespace engine {

struct WindowRect {
    glm::vec2 min{0.0f};
    glm::vec2 max{0.0f};
};

}  // namespace engine
