/*
 * Blends two RGBA images by the usual "over" rule with straight alpha, writing into a copy of the
 * top image pixel by pixel.
 */
#include "effects/tinted_images.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "support/stop.hpp"

namespace tinted_images {

namespace {

// Halves round away from zero, then the byte range; the float is truncated only after the clamp.
std::uint8_t to_byte(float value) { return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f)); }

}  // namespace

engine::Image compose_tinted_image(const engine::Image& top, const engine::Image& base, std::array<float, 3> tint) {
    if (top.data.empty() || base.data.empty()) support::stop("compose_tinted_image: an image has no pixel data");
    engine::Image out = top;
    const std::size_t n = std::min(top.data.size() / 4, base.data.size() / 4);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* t = &out.data[i * 4];
        const std::uint8_t* b = &base.data[i * 4];
        const float at = static_cast<float>(t[3]) / 255.0f;
        const float ab = static_cast<float>(b[3]) / 255.0f;
        const float w = (1.0f - at) * ab;
        const float a = at + w;
        // Both pixels are fully transparent, so the copy keeps its bytes and the division by a
        // below never meets zero.
        if (a <= 0.0f) continue;
        for (std::size_t c = 0; c < 3; ++c) {
            const float blended = static_cast<float>(b[c]) * tint[c] * w + static_cast<float>(t[c]) * at;
            // The sum is weighted by alpha, and dividing by a undoes that. A clear top over an
            // opaque base of 200 with tint 0.5 gives 100.
            t[c] = to_byte(blended / a);
        }
        t[3] = to_byte(a * 255.0f);
    }
    return out;
}

}  // namespace tinted_images
