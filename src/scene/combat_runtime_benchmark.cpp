// The horde benchmark: three stages of a growing horde, sampled and reported.
#include "scene/combat_runtime.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>

#include <spdlog/spdlog.h>

#include "app/probe_status.hpp"
#include "effects/vanilla_effects.hpp"
#include "engine/render/render_stats.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"
#include "hud/hud.hpp"
#include "scene/gameplay.hpp"
#include "scene/simulation_hold.hpp"
#include "support/base_folder.hpp"
#include "support/stop.hpp"
#include "test_protocol/launch_options.hpp"
#include "test_protocol/test_protocol.hpp"

namespace combat_runtime {

namespace {

// Sorts by the total order of doubles: negative NaN first, positive NaN last.
std::int64_t total_order_key(double value) {
    // For a negative value the arithmetic shift fills all 64 bits with ones, and the unsigned
    // shift then drops the top one, so every bit but the sign is flipped and larger magnitudes get
    // smaller keys. -0.0 becomes -1 and so sorts just below +0.0, whose key is 0. Non-negative
    // values keep their bits.
    std::int64_t bits = std::bit_cast<std::int64_t>(value);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

const char* present_mode_name(engine::PresentMode mode) {
    switch (mode) {
        case engine::PresentMode::AutoVsync: return "AutoVsync";
        case engine::PresentMode::AutoNoVsync: return "AutoNoVsync";
        case engine::PresentMode::Fifo: return "Fifo";
        case engine::PresentMode::FifoRelaxed: return "FifoRelaxed";
        case engine::PresentMode::Immediate: return "Immediate";
        case engine::PresentMode::Mailbox: return "Mailbox";
    }
    return "AutoVsync";
}

// The modes whose presentation waits for the display's vertical sync.
bool waits_for_vsync(engine::PresentMode mode) {
    return mode == engine::PresentMode::AutoVsync || mode == engine::PresentMode::Fifo ||
           mode == engine::PresentMode::FifoRelaxed;
}

}  // namespace

// Without an interval the request itself is reported. An interval of 0 means no waiting, a
// negative one late swaps without waiting, a positive one full waiting, and the name is changed
// only where it would contradict that. Mailbox with interval 1 is reported as Fifo with vsync,
// AutoVsync with interval 0 as Immediate without.
PresentedMode presented_mode(engine::PresentMode requested, std::optional<int> interval) {
    const bool asked_sync = waits_for_vsync(requested);
    if (!interval) return {present_mode_name(requested), asked_sync};
    if (*interval == 0) return {asked_sync ? "Immediate" : present_mode_name(requested), false};
    if (*interval < 0) return {"FifoRelaxed", true};
    return {asked_sync ? present_mode_name(requested) : "Fifo", true};
}

namespace {

// Gives the text after the separator on the first line that starts with the key, and an empty
// string if the file can't be read or no line fits. A line with the key but no separator is passed
// over.
std::string first_line_value(const std::filesystem::path& path, std::string_view key, char separator) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with(key)) continue;
        const auto at = line.find(separator);
        if (at == std::string::npos) continue;
        std::string value = line.substr(at + 1);
        // If the value holds nothing but blanks and quotes, the search gives npos and erase
        // empties the whole string.
        value.erase(0, value.find_first_not_of(" \t\""));
        while (!value.empty() && (value.back() == '"' || value.back() == ' ')) value.pop_back();
        return value;
    }
    return {};
}

// The comparison is strict, so a frame of exactly the limit isn't counted, and neither is NaN.
std::uint64_t count_above(const std::vector<double>& values, double limit) {
    return static_cast<std::uint64_t>(std::ranges::count_if(values, [limit](double v) { return v > limit; }));
}

}  // namespace

// Picks a sample that was really measured, without interpolating: the position is rounded down.
// With 200 samples and q = 0.95 it is 0.95 * 199 = 189.05, so index 189. The copy keeps the
// caller's samples in the order they were taken.
double quantile(const std::vector<double>& values, double q) {
    std::vector<double> sorted = values;
    std::ranges::stable_sort(sorted, {}, total_order_key);
    // The test for empty must come first, because size() - 1 would wrap around. An empty series
    // then fails the bounds test below and gives 0.0.
    const std::size_t index = sorted.empty() ? 0 : static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1));
    return index < sorted.size() ? sorted[index] : 0.0;
}

bool footprint_blocked(const physics::BlockWorld& world, float x, float z) {
    return vanilla_effects::footprint_blocked(world, x, z);
}

// Tries a grid 46 wide with a spacing of 0.96, row by row from (-22, -22); i = 47 lies at (-21.04,
// -21.04). x ends at 21.2, but row 98 would reach z = 72.08, past the limit, so at most 4508
// places can be used. If too many are blocked, the horde is smaller than count, which is why the
// report takes the real number of enemies.
void spawn_horde(combat::RunState& state, const combat::CombatConfig& config, const physics::BlockWorld& world,
                 std::size_t count) {
    state.enemies.clear();
    state.spawning = false;
    state.auto_attack = false;
    state.enemy_attacks = false;
    for (std::uint32_t i = 0; i < 10000 && state.enemies.size() < count; ++i) {
        const float x = static_cast<float>(i % 46) * 0.96f - 22.0f;
        const float z = static_cast<float>(i / 46) * 0.96f - 22.0f;
        if (std::abs(x) >= 71.7f || std::abs(z) >= 71.7f) continue;
        if (footprint_blocked(world, x, z)) continue;
        // A circle of radius 4 around the origin stays free of zombies.
        if (std::sqrt(x * x + z * z) > 4.0f) combat::spawn_arena_zombie(state, config, glm::vec3(x, 0.0f, z));
    }
}

// Must run before the caller clears the series for the next stage. An empty series gives zero for
// every time and count.
support::json::Node stage_result(const HordeBenchmark& bench, const StageFacts& facts) {
    double largest = 0.0;
    for (double v : bench.frame_ms)
        if (v > largest) largest = v;
    auto resolution = support::json::Node::array();
    resolution.push(facts.width).push(facts.height);
    auto result = support::json::Node::object();
    result.set("benchmark_background_mode", "continuous")
        .set("enemies", facts.enemies)
        .set("frame_ms_max", largest)
        .set("frame_ms_median", quantile(bench.frame_ms, 0.5))
        .set("frame_ms_p95", quantile(bench.frame_ms, 0.95))
        .set("frame_ms_p99", quantile(bench.frame_ms, 0.99))
        .set("frames_over_16_7ms", count_above(bench.frame_ms, 16.7))
        .set("frames_over_33_3ms", count_above(bench.frame_ms, 33.3))
        .set("present_mode", facts.present_mode)
        .set("resolution", std::move(resolution))
        .set("samples", static_cast<std::uint64_t>(bench.frame_ms.size()))
        .set("simulation_ms_p95", quantile(bench.simulation_ms, 0.95))
        .set("unfocused_samples", facts.unfocused_samples)
        .set("vsync", facts.vsync)
        .sort_keys();
    return result;
}

MachineFacts machine_facts(engine::World& world) {
    MachineFacts facts;
    if (const auto* info = world.get_resource<engine::RendererInfo>()) {
        facts.renderer = info->renderer;
        facts.gl_version = info->version;
    }
    facts.processor = first_line_value("/proc/cpuinfo", "model name", ':');
    facts.system = first_line_value("/etc/os-release", "PRETTY_NAME", '=');
    // The kernel's name and release are added to the distribution's name, with a comma only if
    // there is one. If uname fails, the text from os-release stands alone.
    utsname names{};
    if (::uname(&names) == 0)
        facts.system += std::string(facts.system.empty() ? "" : ", ") + names.sysname + " " + names.release;
    for (std::string* field : {&facts.renderer, &facts.gl_version, &facts.processor, &facts.system})
        if (field->empty()) *field = "unknown";
    return facts;
}

support::json::Node horde_report(const HordeBenchmark& bench, const MachineFacts& machine) {
    auto results = support::json::Node::array();
    bool vsync = false;
    // The stages are kept as finished nodes, so the flag is read back from their written text. One
    // stage with vsync is enough for the note to say "an".
    for (const auto& stage : bench.results) {
        for (const auto& [key, value] : stage.members())
            if (key == "vsync") vsync = vsync || support::json::write(value) == "true";
        results.push(stage);
    }
    const std::string hardware =
        "OpenGL " + machine.gl_version + " (" + machine.renderer + "); " + machine.processor + "; " + machine.system;
    const std::string note = std::string("Messung mit VSync ") + (vsync ? "an" : "aus") +
                             "; 1 s Aufwaermen und 4 s Messung je Stufe. Kein universelles Leistungsversprechen.";
    auto report = support::json::Node::object();
    report.set("hardware", hardware)
        .set("milestone", "M2")
        .set("note", note)
        .set("results", std::move(results))
        .sort_keys();
    return report;
}

// Works as a state machine, one call a frame. A call without window_start sets up a stage and
// returns, later calls warm up and sample, and the call at five seconds stores the result and
// clears window_start, so that the next call starts the next horde.
void run_horde_benchmark(engine::World& world) {
    auto* performance = world.get_resource<Performance>();
    auto* bench = world.get_resource<HordeBenchmark>();
    const auto* options = world.get_resource<launch::LaunchOptions>();
    // The first stage starts once the loading screen is gone, so that none samples it.
    const auto* status = world.get_resource<launch::ProbeStatus>();
    const bool shown = status && status->ready && status->presented;
    if (!performance || !bench || !options || !options->benchmark || !shown || bench->finished) {
        // Outside a running benchmark the time is dropped, so that nothing left from loading gets
        // into a sample.
        if (performance) performance->simulation_ms = 0.0;
        return;
    }
    auto* state = world.get_resource<combat::RunState>();
    const auto* config = world.get_resource<combat::CombatConfig>();
    const auto* blocks = world.get_resource<physics::BlockWorld>();
    auto* epoch = world.get_resource<gameplay::SceneEpoch>();
    auto* session = world.get_resource<gameplay::Session>();
    const auto* window = engine::primary_window(world);
    if (!state || !config || !blocks || !epoch || !session || !window) return;
    session->paused = false;
    const auto now = std::chrono::steady_clock::now();
    if (!bench->window_start) {
        // The horde is shown as in a run under way, not behind the menus.
        world.init_resource<hud::UiState>().started = true;
        // move_player returns early during a benchmark and never reaches restart_run, so the epoch
        // is raised here.
        ++epoch->value;
        combat::reset_run(*state, *config, epoch->value);
        spawn_horde(*state, *config, *blocks, HORDE_SIZES[bench->stage]);
        // The time was taken before the horde was spawned, so the cost of spawning falls into the
        // warm-up and not into the samples.
        bench->window_start = now;
        bench->settle_frames = 0;
        performance->simulation_ms = 0.0;
        return;
    }
    const double t = std::chrono::duration<double>(now - *bench->window_start).count();
    ++bench->settle_frames;
    // Both limits are needed: on a slow machine a second can pass in a handful of frames, on a
    // fast one the frames pass in far less than a second.
    if (t > 1.0 && bench->settle_frames > HORDE_SETTLE_FRAMES) {
        // Any other mode could stretch the frames while another window has the focus, and the
        // samples would measure that waiting instead of the work.
        const auto* loop = world.get_resource<engine::WindowLoopSettings>();
        if (!loop || loop->unfocused_mode.kind != engine::UpdateModeKind::Continuous)
            support::stop("Horde benchmark: updates must continue while the window has no focus");
        // The two series grow together, so both always have the same length.
        bench->frame_ms.push_back(world.resource<engine::Time<engine::Real>>().delta_secs_f64() * 1000.0);
        bench->simulation_ms.push_back(performance->simulation_ms);
        if (!window->focused) ++bench->unfocused_samples;
    }
    // Cleared only after it was sampled, so that each sample holds the time of one frame.
    performance->simulation_ms = 0.0;
    if (t < 5.0) return;

    StageFacts facts;
    facts.enemies = state->enemies.size();
    // What the driver did with the request, not the request.
    const auto* swap = world.get_resource<engine::PresentedSwapInterval>();
    const PresentedMode presented = presented_mode(window->present_mode, swap ? swap->interval : std::nullopt);
    facts.present_mode = presented.name;
    facts.vsync = presented.vsync;
    facts.width = window->resolution.physical_width();
    facts.height = window->resolution.physical_height();
    facts.unfocused_samples = bench->unfocused_samples;
    auto result = stage_result(*bench, facts);
    spdlog::info("M2_HORDE_SAMPLE {}", test_protocol::compact(result));
    bench->results.push_back(std::move(result));
    ++bench->stage;
    // The stage was already raised, so 1 and 2 are still to be run and 3 ends the benchmark.
    // HORDE_SIZES is never read beyond index 2.
    if (bench->stage <= 2) {
        bench->window_start.reset();
        bench->frame_ms.clear();
        bench->simulation_ms.clear();
        bench->unfocused_samples = 0;
        return;
    }
    bench->finished = true;
    test_protocol::mark_final_capture_ready(world);
    if (auto* hold = world.get_resource<simulation_hold::SimulationHold>())
        hold->set(simulation_hold::HORDE_BENCHMARK, true, false);
    test_protocol::write_report_to(base_folder::base_dir() / "artifacts" / "m2-horde.json",
                                   horde_report(*bench, machine_facts(world)), "Write horde report");
    spdlog::info("M2_HORDE_COMPLETE");
}

}  // namespace combat_runtime
