#pragma once
// The primary window: its settings as data that systems read and write, and
// the SDL window with its OpenGL 4.5 core context that applies them.
// With SDL_VIDEODRIVER=offscreen the same code runs without a display.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <glm/vec2.hpp>

namespace engine {

enum class WindowMode : std::uint8_t { Windowed, BorderlessFullscreen, Fullscreen };
enum class PresentMode : std::uint8_t { AutoVsync, AutoNoVsync, Fifo, FifoRelaxed, Immediate, Mailbox };
enum class CursorGrabMode : std::uint8_t { None, Confined, Locked };

struct CursorOptions {
    bool visible = true;
    CursorGrabMode grab_mode = CursorGrabMode::None;
    friend bool operator==(const CursorOptions&, const CursorOptions&) = default;
};

// The window's size: logical units times the scale factor give pixels. An
// override replaces the desktop's scale factor (1.0 makes the size physical).
struct WindowResolution {
    float width = 1280.0f;
    float height = 720.0f;
    std::optional<float> scale_factor_override;
    float base_scale_factor = 1.0f;  // reported by the desktop

    float scale_factor() const { return scale_factor_override.value_or(base_scale_factor); }
    std::uint32_t physical_width() const { return static_cast<std::uint32_t>(width * scale_factor() + 0.5f); }
    std::uint32_t physical_height() const { return static_cast<std::uint32_t>(height * scale_factor() + 0.5f); }
    // Sets the size in physical pixels, keeping the scale factor.
    void set_physical_resolution(std::uint32_t w, std::uint32_t h) {
        width = static_cast<float>(w) / scale_factor();
        height = static_cast<float>(h) / scale_factor();
    }
    friend bool operator==(const WindowResolution&, const WindowResolution&) = default;
};

// The primary window's settings; a component of the window entity (and the
// settings WindowPlugin opens it with).
struct WindowSettings {
    std::string title = "App";
    WindowResolution resolution;
    WindowMode mode = WindowMode::Windowed;
    PresentMode present_mode = PresentMode::AutoVsync;
    CursorOptions cursor;
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    // A windowed window larger than the display's usable area opens at the
    // largest size of its shape that fits, inside that area; off for a size
    // that must be exact (a benchmark's).
    bool fit_to_display = true;
    // Whether the desktop sends TextInput messages (and may show an input method); off
    // unless a text field is being edited.
    bool text_input = false;
    bool focused = true;                       // written by the window layer from the desktop's events
    std::optional<glm::vec2> cursor_position;  // logical units; none while outside
    friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

// Marks the primary window's entity.
struct PrimaryWindow {};

// How often the frame loop runs: continuously, or reactively (on input and
// window events, and at least once per wait) to save power.
enum class UpdateModeKind : std::uint8_t { Continuous, Reactive, ReactiveLowPower };
struct UpdateMode {
    UpdateModeKind kind = UpdateModeKind::Continuous;
    std::uint64_t wait_nanoseconds = 0;  // the longest pause between frames in reactive modes
    bool react_to_user_events = true;
    bool react_to_window_events = true;
    bool react_to_device_events = false;

    static UpdateMode continuous() { return {}; }
    static UpdateMode reactive_low_power(std::uint64_t wait_ns) {
        return {UpdateModeKind::ReactiveLowPower, wait_ns, true, true, false};
    }
};

// The loop's update mode while focused and while not.
struct WindowLoopSettings {
    UpdateMode focused_mode = UpdateMode::continuous();
    UpdateMode unfocused_mode = UpdateMode::reactive_low_power(16'666'667);

    static WindowLoopSettings game() { return {}; }
    static WindowLoopSettings continuous() { return {UpdateMode::continuous(), UpdateMode::continuous()}; }
};

class SdlWindow {
public:
    // Opens the window with its GL context; fails with SDL's error text.
    static std::expected<std::unique_ptr<SdlWindow>, std::string> open(const WindowSettings& settings);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Brings the window in line with changed settings (title, size, mode,
    // present mode, cursor).
    void apply(const WindowSettings& settings);
    // The drawable size in pixels, as the display server has it.
    glm::uvec2 drawable_size() const;
    // The drawable size when it differs from the one last taken (or opened
    // with); checked on a window event and for a while after a change of
    // size or mode, which a window manager may carry out late.
    std::optional<glm::uvec2> take_size_change(bool window_event);
    void make_current();
    void swap_buffers();
    // The swap interval the driver is using (SDL_GL_GetSwapInterval).
    int swap_interval() const;
    float desktop_scale_factor() const;
    std::uint32_t sdl_window_id() const;
    void* native() const { return window_; }

private:
    SdlWindow() = default;
    void apply_present_mode(PresentMode mode);

    void* window_ = nullptr;
    void* context_ = nullptr;
    WindowSettings applied_;
    glm::uvec2 taken_size_{0, 0};
    std::uint64_t settle_until_ms_ = 0;
};

}  // namespace engine
