#include "engine/window/x_window_size.hpp"

#include <dlfcn.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace engine {

namespace {

using GetGeometry = Status (*)(Display*, Drawable, ::Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);

// libX11 is SDL's (its X11 driver has loaded it), so it is looked up rather
// than linked; a game built without X11 never needs it.
GetGeometry get_geometry() {
    static const GetGeometry found = [] {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        return x11 ? reinterpret_cast<GetGeometry>(dlsym(x11, "XGetGeometry")) : nullptr;
    }();
    return found;
}

}  // namespace

std::optional<glm::uvec2> x_window_size(void* sdl_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdl_window), &info) || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    GetGeometry geometry = get_geometry();
    if (geometry == nullptr) return std::nullopt;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // A round trip: the server answers after every request sent before it.
    if (!geometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &width, &height, &border, &depth))
        return std::nullopt;
    return glm::uvec2(width, height);
}

}  // namespace engine
