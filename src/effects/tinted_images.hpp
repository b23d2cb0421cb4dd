#pragma once
// One image laid over a second whose colours are multiplied by a tint: thrown potions, potion
// projectiles and dyed item icons are a fixed overlay over a tinted liquid or cloth.

#include "engine/assets/image.hpp"

#include <array>

namespace tinted_images {

// A copy of `top` with `base` (times `tint`, per channel on the 0-255 scale, unclamped) showing
// through where `top` is not opaque. Pixels are paired by index over the shorter buffer, so
// images of different sizes compose their common prefix; the rest of `top` stays as it is.
// An image without pixels is a fault of the caller and stops the program.
engine::Image compose_tinted_image(const engine::Image& top, const engine::Image& base, std::array<float, 3> tint);

}  // namespace tinted_images
