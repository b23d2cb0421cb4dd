#pragma once
// The interface flags, read by the world, the effects, the audio and the menus as well as the HUD.

#include <cstddef>
#include <cstdint>

namespace hud {

// The interface flags that about fifty systems read; never replaced, a new run keeps it.
struct UiState {
    bool started = false;          // a run is under way in the interface (first: callers build it so)
    std::uint64_t banish_run = 0;  // the area number banish mode was last kept for
    std::size_t option_row = 0;    // selected row of the run-options pane, 0 to 3
    float map_zoom = 24.0f;        // half the minimap's side in world units, 12 to 48
    float map_timer = 0.0f;
    float map_span = 48.0f;
    bool large_map = false;
    bool muted = false;  // every sound plays at volume 0
    bool run_options_open = false;
    bool equipment_open = false;
    bool detailed_tooltips = false;
    bool restart_on_start = false;
    bool equipment_pause = false;  // the session's pause flag when the equipment panel opened
    bool banish_mode = false;
    bool map_pause = false;  // the session's pause flag when the large map opened
    bool map_drawn_large = false;
};

}  // namespace hud
