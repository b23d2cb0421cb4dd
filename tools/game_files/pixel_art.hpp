#pragma once
// Small drawing kit for the generated textures: an RGBA image, colour shades
// and a position hash, so every texture is the same on every build.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pixel_art {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

inline constexpr Rgba CLEAR{0, 0, 0, 0};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    Image(std::uint32_t w, std::uint32_t h, Rgba fill = CLEAR);
    void set(std::uint32_t x, std::uint32_t y, Rgba colour);
    Rgba get(std::uint32_t x, std::uint32_t y) const;
    void fill_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, Rgba colour);
};

// A well-mixed 32-bit value for a pixel position and a seed.
std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed);

// The colour lightened (positive) or darkened (negative) by `delta`, alpha kept.
Rgba shade(Rgba colour, int delta);

// One of `count` steps from -spread to +spread, chosen by the position hash.
int jitter(std::uint32_t x, std::uint32_t y, std::uint32_t seed, int spread);

// Encodes the image as an 8-bit RGBA PNG.
std::vector<std::uint8_t> encode_png(const Image& image);

}  // namespace pixel_art
