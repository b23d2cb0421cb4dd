#pragma once
// The size the X server gives a window. Without a window manager SDL takes a
// fullscreen request as done and reports the display's size, while the X
// window keeps its old one; the server's answer is the one that is drawn.
// Kept apart from the window's own file, which Xlib's macros would trample.

#include <optional>

#include <glm/vec2.hpp>

namespace engine {

// `sdl_window` is an SDL_Window; none unless it is on SDL's X11 driver.
std::optional<glm::uvec2> x_window_size(void* sdl_window);

}  // namespace engine
