#pragma once
// The humanoid box layout of character skins: each cuboid's six faces lie in
// one texture region, tops and bottoms in the first row, then the sides.

#include <cstdint>
#include <functional>

#include "pixel_art.hpp"

namespace skin_boxes {

enum class Face { top, bottom, right, front, left, back };

using FacePainter =
    std::function<pixel_art::Rgba(Face face, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h)>;

// Paints the six faces of a cuboid of size (w, h, d) whose texture region
// starts at (u, v): tops and bottoms in the first row, then right, front,
// left and back side by side.
void paint_box(pixel_art::Image& image, std::uint32_t u, std::uint32_t v, std::uint32_t w, std::uint32_t h,
               std::uint32_t d, const FacePainter& paint);

}  // namespace skin_boxes
