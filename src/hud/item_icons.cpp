/*
 * Builds new icons pixel by pixel on copies, leaving the source images unchanged. Dyeing and
 * composing return nothing when pixels are missing, so a caller can try again, whereas tinting
 * treats that as fatal.
 */
#include "hud/item_icons.hpp"

#include <algorithm>
#include <cmath>

#include "effects/tinted_images.hpp"
#include "support/stop.hpp"

namespace item_icons {

namespace {

// Clamps before the cast, since converting an out-of-range float to a byte is undefined.
std::uint8_t byte_of(float value) { return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f)); }

}  // namespace

std::optional<engine::Image> dye_with_overlay(const engine::Image& base, const engine::Image& overlay, Rgb colour) {
    if (base.width != overlay.width || base.height != overlay.height) return std::nullopt;
    if (overlay.data.empty() || base.data.empty()) return std::nullopt;
    engine::Image out = base;
    // One byte offset must address the same pixel in all three buffers, so data longer or shorter
    // than level 0 is refused.
    if (out.data.size() != base.level0_size() || out.data.size() != overlay.data.size()) return std::nullopt;
    for (std::size_t i = 0; i + 3 < out.data.size(); i += 4) {
        const std::uint8_t* b = base.data.data() + i;
        const std::uint8_t* o = overlay.data.data() + i;
        const float ab = static_cast<float>(b[3]) / 255.0f, ao = static_cast<float>(o[3]) / 255.0f;
        // The base's weight is what the overlay lets through. Base 200 dyed by 128 is about 100.4;
        // under an opaque-base overlay of 50 at half alpha the result is 75.
        const float wb = (1.0f - ao) * ab;
        const float a = ao + wb;
        // Avoids dividing by zero; the copied pixel already has alpha 0.
        if (a <= 0.0f) continue;
        for (int c = 0; c < 3; ++c) {
            const float dyed = static_cast<float>(b[c]) * static_cast<float>(colour[c]) / 255.0f;
            out.data[i + c] = byte_of((dyed * wb + static_cast<float>(o[c]) * ao) / a);
        }
        out.data[i + 3] = byte_of(a * 255.0f);
    }
    return out;
}

engine::Image tint_image(const engine::Image& image, Rgb colour) {
    engine::Image out = image;
    if (out.data.empty()) support::stop("RGBA icon");
    for (std::size_t i = 0; i + 3 < out.data.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            out.data[i + c] = byte_of(static_cast<float>(out.data[i + c]) * static_cast<float>(colour[c]) / 255.0f);
    return out;
}

std::optional<engine::Image> compose_tinted_image(const engine::Image& top, const engine::Image& bottom,
                                                  std::array<float, 3> tint) {
    // An icon source still without pixels is retried later, never a stop.
    if (top.data.empty() || bottom.data.empty()) return std::nullopt;
    return tinted_images::compose_tinted_image(top, bottom, tint);
}

}  // namespace item_icons
