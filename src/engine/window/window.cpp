#include "engine/window/window.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/window/x_window_size.hpp"

namespace engine {

namespace {

SDL_Window* as_sdl(void* w) { return static_cast<SDL_Window*>(w); }

bool offscreen_driver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::string_view(driver) == "offscreen";
}

Uint32 fullscreen_flags(WindowMode mode) {
    switch (mode) {
        case WindowMode::Windowed: return 0;
        case WindowMode::BorderlessFullscreen: return SDL_WINDOW_FULLSCREEN_DESKTOP;
        case WindowMode::Fullscreen: return SDL_WINDOW_FULLSCREEN;
    }
    return 0;
}

// How long after a change of size or mode the drawable size is still watched.
constexpr std::uint64_t SETTLE_MS = 2000;

struct Placement {
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    int width = 0;
    int height = 0;
};

// Where a window of the asked size opens: unchanged where it fits the display's
// usable area, else the largest size of the same shape that does, centred in it.
Placement initial_placement(const WindowSettings& settings) {
    Placement placement{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                        static_cast<int>(settings.resolution.physical_width()),
                        static_cast<int>(settings.resolution.physical_height())};
    SDL_Rect usable{};
    if (!settings.fit_to_display || settings.mode != WindowMode::Windowed || offscreen_driver() ||
        SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0 || placement.width <= 0 ||
        placement.height <= 0)
        return placement;
    if (placement.width <= usable.w && placement.height <= usable.h) return placement;
    const double shrink =
        std::min(static_cast<double>(usable.w) / placement.width, static_cast<double>(usable.h) / placement.height);
    placement.width = std::clamp(static_cast<int>(std::floor(placement.width * shrink)), 1, usable.w);
    placement.height = std::clamp(static_cast<int>(std::floor(placement.height * shrink)), 1, usable.h);
    placement.x = usable.x + (usable.w - placement.width) / 2;
    placement.y = usable.y + (usable.h - placement.height) / 2;
    return placement;
}

}  // namespace

std::expected<std::unique_ptr<SdlWindow>, std::string> SdlWindow::open(const WindowSettings& settings) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::unexpected(std::string(SDL_GetError()));
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | fullscreen_flags(settings.mode);
    if (settings.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!settings.decorations) flags |= SDL_WINDOW_BORDERLESS;
    flags |= settings.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    auto window = std::unique_ptr<SdlWindow>(new SdlWindow());
    const Placement placement = initial_placement(settings);
    window->window_ =
        SDL_CreateWindow(settings.title.c_str(), placement.x, placement.y, placement.width, placement.height, flags);
    if (!window->window_) return std::unexpected(std::string(SDL_GetError()));
    window->context_ = SDL_GL_CreateContext(as_sdl(window->window_));
    if (!window->context_) return std::unexpected(std::string(SDL_GetError()));
    // What the window was given, not what was asked, is what the next change is measured against.
    WindowSettings given = settings;
    window->taken_size_ = window->drawable_size();
    given.resolution.set_physical_resolution(window->taken_size_.x, window->taken_size_.y);
    window->applied_ = given;
    window->apply_present_mode(given.present_mode);
    // SDL turns text input on by itself on some desktops; it is on only while asked for.
    given.text_input ? SDL_StartTextInput() : SDL_StopTextInput();
    window->apply(given);
    return window;
}

SdlWindow::~SdlWindow() {
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) SDL_DestroyWindow(as_sdl(window_));
}

void SdlWindow::apply(const WindowSettings& s) {
    SDL_Window* w = as_sdl(window_);
    if (s.title != applied_.title) SDL_SetWindowTitle(w, s.title.c_str());
    if (s.mode != applied_.mode) {
        SDL_SetWindowFullscreen(w, fullscreen_flags(s.mode));
        settle_until_ms_ = SDL_GetTicks64() + SETTLE_MS;
    }
    if (s.resolution.physical_width() != applied_.resolution.physical_width() ||
        s.resolution.physical_height() != applied_.resolution.physical_height()) {
        settle_until_ms_ = SDL_GetTicks64() + SETTLE_MS;
        const int width = static_cast<int>(s.resolution.physical_width());
        const int height = static_cast<int>(s.resolution.physical_height());
        if (offscreen_driver()) {
            // The offscreen driver's surface keeps the size it was made with; a new window
            // of the new size takes the same context, so every GL object survives.
            SDL_Window* bigger = SDL_CreateWindow(s.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                                  width, height, SDL_GetWindowFlags(w));
            if (bigger && SDL_GL_MakeCurrent(bigger, static_cast<SDL_GLContext>(context_)) == 0) {
                SDL_DestroyWindow(w);
                window_ = w = bigger;
                apply_present_mode(applied_.present_mode);
            } else {
                if (bigger) SDL_DestroyWindow(bigger);
                SDL_GL_MakeCurrent(w, static_cast<SDL_GLContext>(context_));
                SDL_SetWindowSize(w, width, height);
            }
        } else {
            SDL_SetWindowSize(w, width, height);
        }
    }
    if (s.present_mode != applied_.present_mode) apply_present_mode(s.present_mode);
    if (s.decorations != applied_.decorations) SDL_SetWindowBordered(w, s.decorations ? SDL_TRUE : SDL_FALSE);
    if (s.text_input != applied_.text_input) s.text_input ? SDL_StartTextInput() : SDL_StopTextInput();
    if (s.resizable != applied_.resizable) SDL_SetWindowResizable(w, s.resizable ? SDL_TRUE : SDL_FALSE);
    // The cursor is applied every time: SDL may drop a grab when focus leaves.
    bool locked = s.cursor.grab_mode == CursorGrabMode::Locked;
    SDL_SetRelativeMouseMode(locked && s.focused ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowGrab(w, s.cursor.grab_mode != CursorGrabMode::None && s.focused ? SDL_TRUE : SDL_FALSE);
    SDL_ShowCursor(s.cursor.visible ? SDL_ENABLE : SDL_DISABLE);
    applied_ = s;
}

void SdlWindow::apply_present_mode(PresentMode mode) {
    switch (mode) {
        case PresentMode::AutoVsync:
            // Adaptive sync first, plain sync where it is missing.
            if (SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
            break;
        case PresentMode::Fifo: SDL_GL_SetSwapInterval(1); break;
        case PresentMode::FifoRelaxed:
            if (SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
            break;
        case PresentMode::AutoNoVsync:
        case PresentMode::Immediate:
        case PresentMode::Mailbox: SDL_GL_SetSwapInterval(0); break;
    }
}

glm::uvec2 SdlWindow::drawable_size() const {
    // Without a window manager SDL reports a fullscreen window at the display's
    // size while the X window keeps its own; the X server knows what is drawn.
    if (auto size = x_window_size(window_)) return *size;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(as_sdl(window_), &w, &h);
    return {static_cast<unsigned>(w), static_cast<unsigned>(h)};
}

std::optional<glm::uvec2> SdlWindow::take_size_change(bool window_event) {
    if (!window_event && SDL_GetTicks64() > settle_until_ms_) return std::nullopt;
    const glm::uvec2 size = drawable_size();
    if (size == taken_size_) return std::nullopt;
    taken_size_ = size;
    return size;
}

void SdlWindow::make_current() { SDL_GL_MakeCurrent(as_sdl(window_), static_cast<SDL_GLContext>(context_)); }
void SdlWindow::swap_buffers() { SDL_GL_SwapWindow(as_sdl(window_)); }
int SdlWindow::swap_interval() const { return SDL_GL_GetSwapInterval(); }

float SdlWindow::desktop_scale_factor() const {
    int window_w = 0, window_h = 0;
    SDL_GetWindowSize(as_sdl(window_), &window_w, &window_h);
    int drawable_w = 0, drawable_h = 0;
    SDL_GL_GetDrawableSize(as_sdl(window_), &drawable_w, &drawable_h);
    return window_w > 0 ? static_cast<float>(drawable_w) / static_cast<float>(window_w) : 1.0f;
}

std::uint32_t SdlWindow::sdl_window_id() const { return SDL_GetWindowID(as_sdl(window_)); }

}  // namespace engine
