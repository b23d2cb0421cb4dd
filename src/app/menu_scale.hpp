#pragma once
// The menu scale and the marker of a menu root that follows the window, which the HUD's
// panels share with the full-screen menus.

#include <algorithm>
#include <cmath>

namespace menu_layout {

// Marks a menu root whose size and scale follow the window.
struct AdaptiveMenu {};

inline constexpr float MAX_MENU_SCALE = 2.5f;

// The menu scale for a window of `width` x `height` physical pixels at
// `scale_factor`: from 1 to 2.5, never shrinking the canvas below 800 x 600.
inline float menu_scale(float width, float height, float scale_factor) {
    const float a = std::max({1.0f, scale_factor, height / 1080.0f});
    const float tall = height / 600.0f;
    const float fit = std::isnan(tall) ? width / 800.0f : std::min(width / 800.0f, tall);
    const float b = std::max(1.0f, fit);
    return std::min({MAX_MENU_SCALE, a, b});
}

}  // namespace menu_layout
