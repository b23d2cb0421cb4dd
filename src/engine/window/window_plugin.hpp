#pragma once
// The primary window as part of the application: WindowPlugin opens it (with
// its GL context) while the plugin is built, spawns its entity carrying
// WindowSettings and PrimaryWindow, turns desktop events into input and
// window state each frame, applies changed settings, and drives the frame
// loop by the update mode. Closing the window ends the app with code 0.

#include <memory>
#include <optional>

#include "engine/app.hpp"
#include "engine/input/input.hpp"
#include "engine/window/window.hpp"

namespace engine {

// The open SDL window, owned by the app; absent when none could be opened.
struct PrimaryWindowHandle {
    std::shared_ptr<SdlWindow> window;
};

// What the driver made of the primary window's present mode, read back after each change:
// 0 presents at once, 1 waits for the vertical sync, -1 waits unless a frame is late.
struct PresentedSwapInterval {
    std::optional<int> interval;  // none before the window was first applied
};

struct WindowPlugin {
    WindowSettings primary_window;
    WindowLoopSettings loop = WindowLoopSettings::game();
    void build(App& app);
};

// Maps an SDL scancode to our key code (exposed for tests).
KeyCode key_code_from_scancode(int scancode);

// The primary window's entity, or a placeholder when there is none.
Entity primary_window_entity(World& world);
// The primary window's settings, or null when there is none.
WindowSettings* primary_window(World& world);

// First: reads the desktop's events into PendingInput and the window's settings.
void pump_window_events(World& world);
// Last: brings the SDL window in line with its settings component.
void apply_window_settings(World& world);

}  // namespace engine
