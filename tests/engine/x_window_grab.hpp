#pragma once
// Reads a window's pixels back from the X server that shows it. Kept apart
// from the engine's headers, which Xlib's macros would trample.

#include <cstdint>
#include <optional>
#include <vector>

namespace render_test {

struct GrabbedPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows from the top, alpha 255
};

// `sdl_window` is an SDL_Window on SDL's X11 driver; nothing on any other.
std::optional<GrabbedPixels> grab_x_window(void* sdl_window);

// Where the X server has the window, on its screen, and the screen's size.
struct XWindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int screen_width = 0;
    int screen_height = 0;
    bool inside_screen() const { return x >= 0 && y >= 0 && x + width <= screen_width && y + height <= screen_height; }
};
std::optional<XWindowRect> x_window_rect(void* sdl_window);

}  // namespace render_test
