#pragma once
// A 16 by 16 drawing surface for the item icons and effect frames: pixels,
// lines, discs and rings in signed coordinates (anything outside is dropped),
// plus the two finishing passes that make small sprites read: a bevel on the
// edges and a dark outline around the shape.

#include <array>
#include <cstdint>
#include <string_view>

#include "pixel_art.hpp"

namespace icon_canvas {

inline constexpr int SIZE = 16;

using Mask = std::array<std::string_view, SIZE>;

// The heart of the health icon and the heart particle.
inline constexpr Mask HEART{"................", "................", "...###....###...", "..#####..#####..",
                            ".##############.", ".##############.", ".##############.", "..############..",
                            "...##########...", "....########....", ".....######.....", "......####......",
                            ".......##.......", "................", "................", "................"};

class Canvas {
public:
    Canvas();

    void put(int x, int y, pixel_art::Rgba colour);
    pixel_art::Rgba at(int x, int y) const;  // clear outside the canvas
    bool filled(int x, int y) const { return at(x, y).a != 0; }

    void line(int x0, int y0, int x1, int y1, pixel_art::Rgba colour);
    void hline(int x0, int x1, int y, pixel_art::Rgba colour);
    void rect(int x, int y, int w, int h, pixel_art::Rgba colour);
    void disc(float cx, float cy, float radius, pixel_art::Rgba colour);
    // A one-pixel circle; `upper_half` keeps only the part above the centre (a handle).
    void ring(float cx, float cy, float radius, pixel_art::Rgba colour, bool upper_half = false);

    // Fills the '#' cells of a mask.
    void paint(const std::array<std::string_view, SIZE>& mask, pixel_art::Rgba colour);
    // Lightens the upper and left edges of the shape and darkens the lower and right ones.
    void bevel();
    // A few bright glints on the '#' cells of a mask, for polished materials.
    void sparkle(const std::array<std::string_view, SIZE>& mask, pixel_art::Rgba colour);
    // Rings the shape with a dark line in the colour of what it borders.
    void outline();

    std::uint32_t hash(int x, int y, std::uint32_t seed) const;
    int jitter(int x, int y, int spread) const;

    pixel_art::Image take() { return std::move(image_); }

private:
    pixel_art::Image image_;
};

}  // namespace icon_canvas
