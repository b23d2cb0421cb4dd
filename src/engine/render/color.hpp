#pragma once
// Colours as the renderer and the interface take them: a colour space tag and
// four floats. Two colours are equal only when tag and all four floats match,
// so an sRGB colour never equals its linear twin.

#include <array>
#include <cmath>
#include <cstdint>

#include <glm/vec4.hpp>

namespace engine {

enum class ColorSpace : std::uint8_t { Srgba, LinearRgba };

// Encoding between sRGB and linear light for one channel.
inline float srgb_to_linear(float c) {
    if (c <= 0.04045f) return c / 12.92f;
    return std::pow((c + 0.055f) / 1.055f, 2.4f);
}
inline float linear_to_srgb(float c) {
    if (c <= 0.0031308f) return c * 12.92f;
    return 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

struct Color {
    ColorSpace space = ColorSpace::Srgba;
    float red = 1.0f;
    float green = 1.0f;
    float blue = 1.0f;
    float alpha = 1.0f;

    static constexpr Color srgb(float r, float g, float b) { return {ColorSpace::Srgba, r, g, b, 1.0f}; }
    static constexpr Color srgba(float r, float g, float b, float a) { return {ColorSpace::Srgba, r, g, b, a}; }
    static constexpr Color srgb_u8(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return {ColorSpace::Srgba, r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
    }
    static constexpr Color srgb_u8(const std::array<std::uint8_t, 3>& rgb) { return srgb_u8(rgb[0], rgb[1], rgb[2]); }
    static constexpr Color linear_rgb(float r, float g, float b) { return {ColorSpace::LinearRgba, r, g, b, 1.0f}; }
    static constexpr Color linear_rgba(float r, float g, float b, float a) {
        return {ColorSpace::LinearRgba, r, g, b, a};
    }
    static constexpr Color white() { return linear_rgb(1.0f, 1.0f, 1.0f); }
    static constexpr Color black() { return linear_rgb(0.0f, 0.0f, 0.0f); }

    // Linear-light red, green, blue and alpha, whatever the tag.
    glm::vec4 to_linear() const {
        if (space == ColorSpace::LinearRgba) return {red, green, blue, alpha};
        return {srgb_to_linear(red), srgb_to_linear(green), srgb_to_linear(blue), alpha};
    }
    // sRGB-encoded red, green, blue and alpha, whatever the tag.
    glm::vec4 to_srgba() const {
        if (space == ColorSpace::Srgba) return {red, green, blue, alpha};
        return {linear_to_srgb(red), linear_to_srgb(green), linear_to_srgb(blue), alpha};
    }

    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace engine
