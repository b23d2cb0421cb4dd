#pragma once
// Pixel work for icons made at run time from other textures: dyeing a base
// under an overlay, multiplying by a colour, and laying a top image over a
// tinted bottom one. Images are 8-bit RGBA with straight alpha.

#include <array>
#include <cstdint>
#include <optional>

#include "engine/assets/image.hpp"

namespace item_icons {

using Rgb = std::array<std::uint8_t, 3>;

// The overlay laid over the base dyed by `colour` ("over", straight alpha).
// None when the sizes differ or either image lacks its pixels.
std::optional<engine::Image> dye_with_overlay(const engine::Image& base, const engine::Image& overlay, Rgb colour);

// Every colour byte times colour / 255, alpha kept; stops on an image without pixels.
engine::Image tint_image(const engine::Image& image, Rgb colour);

// `top` laid over `bottom` multiplied by `tint` (factors, not divided by 255),
// over as many pixels as the smaller image holds. None when either lacks pixels.
std::optional<engine::Image> compose_tinted_image(const engine::Image& top, const engine::Image& bottom,
                                                  std::array<float, 3> tint);

}  // namespace item_icons
