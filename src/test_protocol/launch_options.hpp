#pragma once
// The command line: how an option is recognised, the shared flag tests, and
// the launch flags that start-up hands to the running game.
//
// Every test takes the whole argument list, the program's own path first, so
// a suffix or substring test also sees the path the program was started by.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launch {

using Arguments = std::vector<std::string>;

// This process's arguments, read again at each call (from /proc/self/cmdline).
Arguments process_arguments();

// An option is present when some argument equals it exactly.
bool has_option(std::span<const std::string> args, std::string_view option);

bool benchmark_mode(std::span<const std::string> args);
bool is_scene_test(std::span<const std::string> args);
bool is_menu_test(std::span<const std::string> args);
// Some argument ends with "-test", contains "probe", or is --validate-forest.
bool is_automation_run(std::span<const std::string> args);
// Some argument ends with "-test" or is --validate-forest.
bool is_test_run(std::span<const std::string> args);

inline constexpr std::uint32_t TEST_SEED = 2732598787u;
// Game time per frame in a run any test flag selects.
inline constexpr double AUTOMATED_FRAME_SECONDS = 1.0 / 60.0;

// The launch flags, an engine resource from start-up on.
struct LaunchOptions {
    std::filesystem::path capture{};
    bool menu_test = false;
    bool smoke_test = false;
    bool benchmark = false;
    bool forest_test = false;
    bool audio_test = false;
    bool scene_test = false;

    bool any_test_flag() const;
    // The modes that drive the run simulation: all test flags but the menu tests.
    bool simulation_test() const;
    // A simulation test mode with no menu test beside it: the test plays the run itself, so
    // the armory stays hidden, the overlay offers its own start form, and the profile is
    // neither carried into the run nor credited.
    bool plays_run_without_menus() const;
};

// The capture image path below `base`, by the benchmark, then the smoke test.
std::filesystem::path capture_path(const std::filesystem::path& base, bool benchmark, bool smoke_test);

LaunchOptions read_launch_options(std::span<const std::string> args, const std::filesystem::path& base);

// The seed of the first run: the fixed test seed in the simulation test modes,
// else the clock's whole milliseconds since the epoch modulo 2^32 (0 before it).
std::uint32_t choose_seed(const LaunchOptions& options, std::int64_t unix_milliseconds);
// Milliseconds since the Unix epoch by the wall clock; negative before it.
std::int64_t wall_clock_milliseconds();
// The random state for a seed: the seed, with 0 replaced by 1.
std::uint32_t random_state_for(std::uint32_t seed);

// Global audio volume: silent in every test mode and with --mute.
float global_volume(const LaunchOptions& options, std::span<const std::string> args);

struct WindowPlan {
    std::uint32_t width = 1280;
    std::uint32_t height = 800;
    bool fixed_scale_factor = false;  // size in physical pixels, scale factor 1
    bool vsync = true;
    bool continuous_when_unfocused = false;
};
WindowPlan window_plan(std::span<const std::string> args);

}  // namespace launch
