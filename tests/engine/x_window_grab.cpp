/*
 * Reads an SDL window's pixels and its place on the screen straight from the X server. Both entry
 * points first ask SDL for the native display and window, and return nothing unless the subsystem
 * is X11. They then look up the Xlib functions they need at run time and release the library
 * handle once the result is copied into plain structs.
 */
#include "x_window_grab.hpp"

#include <dlfcn.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace render_test {

namespace {

// Scales one colour channel to 0..255. The mask is shifted down to bit 0 with the pixel alongside,
// so its value is also the channel's maximum. With mask 0xF800 and pixel 0x8000 both move 11
// places, giving 16 * 255 / 31 = 131. The mask's set bits have to be contiguous.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    // A zero mask has no set bit to stop the loop below.
    if (mask == 0) return 0;
    while ((mask & 1) == 0) {
        mask >>= 1;
        pixel >>= 1;
    }
    return static_cast<std::uint8_t>((pixel & mask) * 255 / mask);
}

}  // namespace

// libX11 is SDL's (its X11 driver has loaded it), so it is looked up rather
// than linked.
std::optional<GrabbedPixels> grab_x_window(void* sdl_window) {
    auto* window = static_cast<SDL_Window*>(sdl_window);
    SDL_SysWMinfo info;
    // SDL reads the version from the struct to learn its layout, so it must be filled in before
    // the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (x11 == nullptr) return std::nullopt;
    using GetImage = XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int);
    using Sync = int (*)(Display*, Bool);
    auto get_image = reinterpret_cast<GetImage>(dlsym(x11, "XGetImage"));
    auto sync = reinterpret_cast<Sync>(dlsym(x11, "XSync"));
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    std::optional<GrabbedPixels> grabbed;
    if (get_image != nullptr && sync != nullptr && w > 0 && h > 0) {
        // Waits until the server has handled the requests sent so far, so the image includes them.
        // `False` keeps queued events.
        sync(info.info.x11.display, False);
        XImage* shot = get_image(info.info.x11.display, info.info.x11.window, 0, 0, static_cast<unsigned>(w),
                                 static_cast<unsigned>(h), AllPlanes, ZPixmap);
        if (shot != nullptr) {
            GrabbedPixels pixels{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
            pixels.rgba.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // The image carries its own accessor functions, so reading and freeing it
                    // needs no further symbol lookup.
                    const unsigned long p = shot->f.get_pixel(shot, x, y);
                    pixels.rgba.push_back(channel(p, shot->red_mask));
                    pixels.rgba.push_back(channel(p, shot->green_mask));
                    pixels.rgba.push_back(channel(p, shot->blue_mask));
                    pixels.rgba.push_back(255);
                }
            // The destroy function belongs to libX11, so it runs before the handle is closed.
            shot->f.destroy_image(shot);
            grabbed = std::move(pixels);
        }
    }
    dlclose(x11);
    return grabbed;
}

std::optional<XWindowRect> x_window_rect(void* sdl_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdl_window), &info) || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (x11 == nullptr) return std::nullopt;
    using GetGeometry = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);
    using Translate = Bool (*)(Display*, Window, Window, int, int, int*, int*, Window*);
    auto geometry = reinterpret_cast<GetGeometry>(dlsym(x11, "XGetGeometry"));
    auto translate = reinterpret_cast<Translate>(dlsym(x11, "XTranslateCoordinates"));
    std::optional<XWindowRect> rect;
    Display* display = info.info.x11.display;
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0, root_w = 0, root_h = 0;
    // The order matters: the first call supplies `root`, the second measures it for the screen
    // size. Both also write `x` and `y`, but relative to a parent, so the translation comes last
    // and leaves the window's origin in root coordinates.
    if (geometry && translate && geometry(display, info.info.x11.window, &root, &x, &y, &w, &h, &border, &depth) &&
        geometry(display, root, &root, &x, &y, &root_w, &root_h, &border, &depth) &&
        translate(display, info.info.x11.window, root, 0, 0, &x, &y, &child))
        rect = XWindowRect{
            x, y, static_cast<int>(w), static_cast<int>(h), static_cast<int>(root_w), static_cast<int>(root_h)};
    dlclose(x11);
    return rect;
}

}  // namespace render_test
