/*
 * Drives the start of a session through systems that share ProbeStatus. The asset watcher polls
 * the load states and sets `ready`; the watchdog advances the start-up clock and the ready-frame
 * count, from which it decides when to request the screenshot; the optional timer reads `ready`
 * and `presented` at the end of the frame. The decisions themselves sit in note_asset_progress and
 * capture_due, which work on plain values and need no engine world. The program is ended by
 * writing AppExit: an error for a failed asset or a timeout, success after a saved test capture or
 * a timing report.
 */
#include "app/startup_watchers.hpp"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>

#include "app/game_files_check.hpp"
#include "app/phases.hpp"
#include "engine/assets/asset_server.hpp"
#include "engine/input/input.hpp"
#include "engine/prelude.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/render/screenshot.hpp"
#include "test_protocol/test_protocol.hpp"

namespace launch {

namespace {

// Returns false on a failure alone. An asset still loading returns true and raises `total` without
// `loaded`, and that gap is what holds back readiness.
template <class T>
bool count_one(const engine::AssetServer& loader, const engine::Handle<T>& handle, const char* what,
               AssetCounts& counts) {
    ++counts.total;
    const engine::LoadState state = loader.load_state(handle.id);
    if (state.is_failed()) {
        counts.failure = std::string(what) + state.error;
        return false;
    }
    if (state.is_loaded()) ++counts.loaded;
    return true;
}

// Counts in watch order and stops at the first failure.
AssetCounts count_assets(const engine::AssetServer& loader, const ImportedAssets& imported) {
    // After a failure the counts cover the assets up to the failed one and no further, so callers
    // look at `failure` before they use the numbers.
    AssetCounts counts;
    for (const auto& handle : imported.texture_handles)
        if (!count_one(loader, handle, "Failed to load texture: ", counts)) return counts;
    for (const auto& handle : imported.sound_handles)
        if (!count_one(loader, handle, "Failed to load sound: ", counts)) return counts;
    // The result can be dropped because the font comes last; a failure is already recorded in
    // `counts`.
    if (imported.font) count_one(loader, *imported.font, "Vanilla font failed to load: ", counts);
    return counts;
}

// Polls until `ready` is set and does nothing afterwards, so the ready line is logged once.
void asset_watch_system(engine::ResMut<ProbeStatus> status, engine::Res<ImportedAssets> imported,
                        engine::Res<engine::AssetServer> loader, engine::Res<engine::Time<engine::Real>> real,
                        engine::OptionalResMut<LaunchOffset> launch, engine::MessageWriter<engine::AppExit> exit) {
    if (status->ready) return;
    const AssetCounts counts = count_assets(*loader, *imported);
    if (counts.failure) {
        spdlog::error("{}", *counts.failure);
        exit.write(engine::AppExit::error(1));
        return;
    }
    // Taken once, as the process age minus the engine clock at the same moment: an age of 3.4 s
    // with 0.4 s on the clock gives 3.0 s, which is then added to each later reading.
    if (launch && !launch->seconds)
        launch->seconds = static_cast<float>(milliseconds_since_process_start() / 1000.0) - real->elapsed_secs();
    // The offset was filled just above if it was empty, so the dereference has a value. Without
    // the resource the engine clock counts alone.
    const float real_seconds = real->elapsed_secs() + (launch ? *launch->seconds : 0.0f);
    if (note_asset_progress(*status, counts, real_seconds))
        spdlog::info("FOREST_ASSETS_READY: {} texture/audio files loaded successfully.", counts.loaded);
}

// The pointer is null when the resource does not exist, which means not ready. A run with none of
// these three flags gets no automatic capture.
bool scenario_capture_ready(const LaunchOptions& options, const test_protocol::FinalCaptureReady* final_capture) {
    return (options.smoke_test || options.benchmark || options.forest_test) && final_capture && final_capture->ready;
}

// `captured` is set at the request and not when the file is written; otherwise capture_due would
// ask again in each frame until the image arrives. The flag and the path are copied into the
// observer because it runs after this function has returned.
void request_reference_capture(engine::Commands& commands, ProbeStatus& status, const LaunchOptions& options) {
    status.captured = true;
    const bool any_test_flag = options.any_test_flag();
    const std::filesystem::path path = options.capture;
    commands.spawn(engine::Screenshot::primary_window().save_to_disk(path).observe(
        [any_test_flag, path](engine::World& world, const engine::ScreenshotCaptured& captured) {
            if (!captured.saved_to) return;  // the engine reports its own write failure
            spdlog::info("M2_SCREENSHOT_CAPTURED: {}", path.string());
            if (any_test_flag) world.write_message(engine::AppExit::success());
        }));
}

// F12 works before the assets are ready and as often as it is pressed. It also sets `captured`, so
// a manual capture takes the place of an automatic one that has not happened yet.
void capture_watchdog_system(engine::Commands commands, engine::ResMut<ProbeStatus> status,
                             engine::Res<LaunchOptions> options, engine::Res<engine::Time<>> time,
                             engine::OptionalRes<engine::ButtonInput<engine::KeyCode>> keys,
                             engine::OptionalRes<test_protocol::FinalCaptureReady> final_capture,
                             engine::MessageWriter<engine::AppExit> exit) {
    // The clock runs from the first update, loading included, while `frames` counts only updates
    // that find the assets ready.
    status->seconds += time->delta_secs();
    if (status->ready) ++status->frames;
    if (options->any_test_flag() && status->seconds > test_protocol::WATCHDOG_SECONDS) {
        spdlog::error("{}", test_protocol::TIMEOUT_LINE);
        exit.write(engine::AppExit::error(test_protocol::EXIT_STAGE_FAILED));
    }
    const bool scenario_ready = scenario_capture_ready(*options, final_capture.get());
    if (capture_due(*status, scenario_ready)) {
        request_reference_capture(commands, *status, *options);
    } else if (keys && keys->just_pressed(engine::KeyCode::F12)) {
        request_reference_capture(commands, *status, *options);
    }
}

// Kept between frames by the system below. Each time is written only while it is empty, so it
// holds the first occurrence.
struct StartupTimer {
    std::optional<double> first_frame_ms;
    std::optional<double> scene_ready_ms;
    std::optional<double> ready_ms;
    std::size_t assets = 0;
};

// After the frame was drawn and presented: the first frame's time, the time
// of the first frame that shows every watched asset loaded, that of the first
// ready frame and that of the frame that takes the loading screen away (the
// next one takes input).
void startup_timing_system(engine::Res<ImportedAssets> imported, engine::Res<engine::AssetServer> loader,
                           engine::Res<ProbeStatus> status, engine::Local<StartupTimer> timer,
                           engine::MessageWriter<engine::AppExit> exit) {
    const double now = milliseconds_since_process_start();
    if (!timer->first_frame_ms) timer->first_frame_ms = now;
    if (!timer->scene_ready_ms) {
        const AssetCounts counts = count_assets(*loader, *imported);
        // Leaves the later steps for another frame while something is still loading. After a
        // failure no timing is reported; the asset watcher ends the run with an error instead.
        // With nothing to watch, 0 of 0 passes at once.
        if (counts.failure || counts.loaded < counts.total) return;
        timer->scene_ready_ms = now;
        timer->assets = counts.loaded;
    }
    if (status->ready && !timer->ready_ms) timer->ready_ms = now;
    if (!status->presented) return;
    // If `presented` is set without a ready frame having been recorded, the current time stands in
    // for `ready_ms`.
    spdlog::info(
        "STARTUP_TIMING first_frame_ms={:.0f} scene_ready_ms={:.0f} ready_ms={:.0f} presented_ms={:.0f} assets={}",
        *timer->first_frame_ms, *timer->scene_ready_ms, timer->ready_ms.value_or(now), now, timer->assets);
    exit.write(engine::AppExit::success());
}

}  // namespace

// Subtracts the start time from the boot clock, which like the kernel's value counts time spent
// suspended. With 100 ticks per second, a start at tick 500000 is 5000000 ms; a boot clock of
// 5002.5 s then gives 2500 ms.
double milliseconds_since_process_start() {
    // Field 22 of /proc/self/stat: the start time in clock ticks since boot.
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name in field 2 is in parentheses and may itself contain spaces or ')', so the
    // fields are counted from the last ')'. Skipping two characters lands on field 3.
    const std::size_t after_name = text.rfind(')');
    if (after_name == std::string::npos) return 0.0;
    std::istringstream fields(text.substr(after_name + 2));
    std::string field;
    // Reads away fields 3 to 21, 19 words, so that the next extraction yields field 22.
    for (int i = 3; i < 22 && fields >> field;) ++i;
    unsigned long long start_ticks = 0;
    fields >> start_ticks;
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double now_ms = static_cast<double>(boot.tv_sec) * 1000.0 + static_cast<double>(boot.tv_nsec) / 1e6;
    return now_ms - static_cast<double>(start_ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// An empty watch list would divide by zero, so it counts as 0 of 1: the progress stays 0, yet the
// list becomes ready once the minimum time is over. 45 of 60 assets give 0.75.
bool note_asset_progress(ProbeStatus& status, const AssetCounts& counts, float real_seconds) {
    const std::size_t total = counts.total == 0 ? 1 : counts.total;
    status.progress = static_cast<float>(counts.loaded) / static_cast<float>(total);
    // Progress can stand at 1 before `ready` is set: assets that finish after 1 s still wait for
    // the 2.5 s mark.
    if (counts.loaded < counts.total || real_seconds < MINIMUM_READY_SECONDS) return false;
    status.ready = true;
    return true;
}

// Both limits must be met. At 60 frames per second 180 ready frames take 3 s, so the 10 s clock
// can be the later one; at 10 frames per second they take 18 s and the frame count decides.
bool capture_due(const ProbeStatus& status, bool scenario_ready) {
    return scenario_ready && status.ready && status.frames >= CAPTURE_READY_FRAMES &&
           status.seconds >= CAPTURE_READY_SECONDS && !status.captured;
}

void add_startup_watchers(engine::App& app) {
    app.add_systems(engine::Update, engine::group(asset_watch_system, capture_watchdog_system) |
                                        engine::in_set<phases::AfterInterface>());
    // Registered on request only, because this system ends the run once the loading screen is
    // gone.
    if (has_option(process_arguments(), "--startup-timing"))
        app.add_systems(engine::Last, startup_timing_system | engine::in_set<phases::FrameEnd>());
}

}  // namespace launch
