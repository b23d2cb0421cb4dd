#pragma once
// The watchers of every start: the asset watcher decides when everything the
// scene set-up requested has loaded (and ends the program when something
// cannot be), the capture watchdog keeps the start-up clock, takes the
// reference capture (automatically when the test scenario is ready, or on
// F12 in any run) and ends a test run that does not end itself in 120 s.

#include <cstddef>
#include <optional>
#include <string>

#include "app/probe_status.hpp"
#include "test_protocol/launch_options.hpp"

namespace engine {
class App;
}

namespace launch {

// Real seconds from the launch that must pass before the assets count as ready.
inline constexpr float MINIMUM_READY_SECONDS = 2.5f;

// Real time that passed from the launch to the engine's first frame (the window
// and the scene take their share); the real clock counts on from there. The
// game inserts it empty and the asset watcher takes it in its first frame.
struct LaunchOffset {
    std::optional<float> seconds;
};
// The automatic capture waits for this many ready frames and start-up seconds.
inline constexpr std::uint32_t CAPTURE_READY_FRAMES = 180;
inline constexpr float CAPTURE_READY_SECONDS = 10.0f;

// The load states of the watched assets, counted in watch order: textures,
// then sounds, then the font.
struct AssetCounts {
    std::size_t total = 0;
    std::size_t loaded = 0;
    // The first failed asset's log line ("Failed to load texture: ...").
    std::optional<std::string> failure;
};

// One watcher step on `status` from the counts and the real seconds since
// start-up: the progress, and `ready` once everything is loaded and the
// minimum time has passed. True when this step made the assets ready.
bool note_asset_progress(ProbeStatus& status, const AssetCounts& counts, float real_seconds);

// Whether the automatic reference capture is due this frame.
bool capture_due(const ProbeStatus& status, bool scenario_ready);

// Milliseconds from the start of this process (as the kernel recorded it) until now.
double milliseconds_since_process_start();

// Adds the asset watcher and the capture watchdog to the per-frame update;
// with --startup-timing also the timer that reports how long the first
// frame, the loaded scene and the loading screen took and then ends the run.
void add_startup_watchers(engine::App& app);

}  // namespace launch
