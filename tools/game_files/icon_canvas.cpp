/*
 * Draws on a 16 by 16 image through signed coordinates and finishes the shape with shading passes.
 * Strokes, discs, rings and masks all end in put, which drops what falls outside, so callers may
 * draw past the edge. bevel and outline look at neighbouring pixels and therefore belong after the
 * shape is painted; outline also takes its colours from the finished shape.
 */
#include "icon_canvas.hpp"

#include <cmath>
#include <cstdlib>

namespace icon_canvas {

using pixel_art::Rgba;
using pixel_art::shade;

Canvas::Canvas() : image_(SIZE, SIZE, pixel_art::CLEAR) {}

void Canvas::put(int x, int y, Rgba colour) {
    // Must precede the casts: -1 would become a huge unsigned coordinate.
    if (x < 0 || y < 0 || x >= SIZE || y >= SIZE) return;
    image_.set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), colour);
}

Rgba Canvas::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= SIZE || y >= SIZE) return pixel_art::CLEAR;
    return image_.get(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}

void Canvas::line(int x0, int y0, int x1, int y1, Rgba colour) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // Bresenham's algorithm with `dy` held negative, so one error term serves all directions. From
    // (0, 0) to (4, 2) it paints (0, 0), (1, 1), (2, 1), (3, 2), (4, 2), both ends included.
    int error = dx + dy;
    for (;;) {
        put(x0, y0, colour);
        if (x0 == x1 && y0 == y1) return;
        const int twice = 2 * error;
        if (twice >= dy) error += dy, x0 += sx;
        if (twice <= dx) error += dx, y0 += sy;
    }
}

void Canvas::hline(int x0, int x1, int y, Rgba colour) {
    // Both ends are included; nothing is drawn when x1 is below x0.
    for (int x = x0; x <= x1; ++x) put(x, y, colour);
}

void Canvas::rect(int x, int y, int w, int h, Rgba colour) {
    for (int j = y; j < y + h; ++j) hline(x, x + w - 1, j, colour);
}

void Canvas::disc(float cx, float cy, float radius, Rgba colour) {
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            // The halves cancel out, so centres are in pixel indices and 7.5 is the middle of the
            // canvas.
            const float dx = static_cast<float>(x) + 0.5f - (cx + 0.5f),
                        dy = static_cast<float>(y) + 0.5f - (cy + 0.5f);
            if (dx * dx + dy * dy <= radius * radius) put(x, y, colour);
        }
}

void Canvas::ring(float cx, float cy, float radius, Rgba colour, bool upper_half) {
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (std::abs(d - radius) <= 0.5f && (!upper_half || dy <= 0.0f)) put(x, y, colour);
        }
}

void Canvas::paint(const std::array<std::string_view, SIZE>& mask, Rgba colour) {
    // Mask rows need 16 characters; the index is unchecked.
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x)
            if (mask[y][x] == '#') put(x, y, colour);
}

void Canvas::bevel() {
    const pixel_art::Image before = image_;
    auto was_filled = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < SIZE && y < SIZE &&
               before.get(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)).a != 0;
    };
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            if (!was_filled(x, y)) continue;
            const Rgba c = at(x, y);
            // Light wins where both tests hold, so one-pixel strokes turn light. Outside the
            // canvas counts as empty.
            if (!was_filled(x, y - 1) || !was_filled(x - 1, y)) put(x, y, shade(c, 40));
            else if (!was_filled(x, y + 1) || !was_filled(x + 1, y)) put(x, y, shade(c, -40));
        }
}

void Canvas::sparkle(const std::array<std::string_view, SIZE>& mask, Rgba colour) {
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x)
            if (mask[y][x] == '#' && hash(x, y, 17) % 11 == 0) put(x, y, shade(colour, 70));
}

void Canvas::outline() {
    // The copy is essential: new outline pixels are opaque and would otherwise count as shape,
    // spreading the outline across the canvas.
    const pixel_art::Image before = image_;
    auto colour_at = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= SIZE || y >= SIZE) return pixel_art::CLEAR;
        return before.get(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    };
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            if (colour_at(x, y).a != 0) continue;
            // The first filled neighbour, in the order up, left, right, down, gives the hue.
            // Diagonal neighbours do not count, so corners stay open.
            for (auto [dx, dy] : {std::pair{0, -1}, {-1, 0}, {1, 0}, {0, 1}}) {
                const Rgba n = colour_at(x + dx, y + dy);
                if (n.a == 0) continue;
                // A third of the neighbour's colour: dark, but still its hue.
                put(x, y,
                    Rgba{static_cast<std::uint8_t>(n.r / 3), static_cast<std::uint8_t>(n.g / 3),
                         static_cast<std::uint8_t>(n.b / 3), 255});
                break;
            }
        }
}

std::uint32_t Canvas::hash(int x, int y, std::uint32_t seed) const {
    return pixel_art::hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed);
}

int Canvas::jitter(int x, int y, int spread) const {
    return pixel_art::jitter(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 977, spread);
}

}  // namespace icon_canvas
