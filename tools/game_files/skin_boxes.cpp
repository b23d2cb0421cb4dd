/*
 * Unfolds a cuboid into six rectangles and asks the painter for each pixel in coordinates local to
 * its face.
 */
#include "skin_boxes.hpp"

namespace skin_boxes {

void paint_box(pixel_art::Image& image, std::uint32_t u, std::uint32_t v, std::uint32_t w, std::uint32_t h,
               std::uint32_t d, const FacePainter& paint) {
    struct Region {
        Face face;
        std::uint32_t x, y, w, h;
    };
    // A box of 8, 12, 4 at (16, 16) has its front at (20, 20) and its back at (32, 20).
    const Region regions[] = {
        {Face::top, u + d, v, w, d},          {Face::bottom, u + d + w, v, w, d},
        {Face::right, u, v + d, d, h},        {Face::front, u + d, v + d, w, h},
        {Face::left, u + d + w, v + d, d, h}, {Face::back, u + 2 * d + w, v + d, w, h},
    };
    for (const Region& r : regions)
        for (std::uint32_t y = 0; y < r.h; ++y)
            for (std::uint32_t x = 0; x < r.w; ++x) image.set(r.x + x, r.y + y, paint(r.face, x, y, r.w, r.h));
}

}  // namespace skin_boxes
