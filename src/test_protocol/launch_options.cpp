/*
 * Turns the argument list into launch flags and the choices that follow from them: capture path,
 * first seed, volume and window. read_launch_options gathers the flags into one value, from which
 * choose_seed and global_volume work, while window_plan looks at the arguments itself. The flags
 * need an exact match; is_automation_run and is_test_run also match by suffix or substring, so
 * they accept test options that no list here names.
 */
#include "test_protocol/launch_options.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <iterator>

namespace launch {

namespace {

// An option listed here makes the run a simulation test, with the fixed seed and no sound. One
// left out would still satisfy is_test_run by its suffix, but would not set scene_test.
constexpr std::array<std::string_view, 12> SCENE_TESTS = {
    "--feedback-test",         "--map-test",        "--forms-test",         "--boss-test",
    "--classes-test",          "--companions-test", "--roster-combat-test", "--ability-effects-test",
    "--unique-abilities-test", "--guardian-test",   "--graphics-test",      "--effects-test",
};

// These options silence the game through any_test_flag, but alone they keep the clock's seed,
// because simulation_test leaves menu_test out.
constexpr std::array<std::string_view, 8> MENU_TESTS = {
    "--outfits-test", "--migration-test", "--gear-test",  "--armory-test",
    "--roster-test",  "--menus-test",     "--icons-test", "--results-test",
};

template <std::size_t N>
bool has_any(std::span<const std::string> args, const std::array<std::string_view, N>& options) {
    return std::ranges::any_of(options, [&](std::string_view option) { return has_option(args, option); });
}

bool ends_with_test(std::string_view arg) { return arg.ends_with("-test"); }

}  // namespace

// The kernel ends each argument with a null byte. For "game\0--mute\0" (12 bytes) the ends are
// found at 4 and 11, and start then reaches 12, so no empty argument is added at the end. An empty
// argument between others is kept, and a file that cannot be opened gives an empty list.
Arguments process_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    Arguments args;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

bool has_option(std::span<const std::string> args, std::string_view option) {
    return std::ranges::any_of(args, [&](const std::string& arg) { return arg == option; });
}

bool benchmark_mode(std::span<const std::string> args) {
    return has_option(args, "--benchmark") || has_option(args, "--benchmark-1440");
}

bool is_scene_test(std::span<const std::string> args) { return has_any(args, SCENE_TESTS); }

bool is_menu_test(std::span<const std::string> args) { return has_any(args, MENU_TESTS); }

bool is_automation_run(std::span<const std::string> args) {
    return std::ranges::any_of(args, [](const std::string& arg) {
        return ends_with_test(arg) || arg.find("probe") != std::string::npos || arg == "--validate-forest";
    });
}

// The argument --benchmark matches neither this nor is_automation_run, although LaunchOptions
// counts it as a test flag.
bool is_test_run(std::span<const std::string> args) {
    return std::ranges::any_of(
        args, [](const std::string& arg) { return ends_with_test(arg) || arg == "--validate-forest"; });
}

bool LaunchOptions::any_test_flag() const { return menu_test || simulation_test(); }

bool LaunchOptions::simulation_test() const {
    return smoke_test || benchmark || forest_test || audio_test || scene_test;
}

bool LaunchOptions::plays_run_without_menus() const { return simulation_test() && !menu_test; }

std::filesystem::path capture_path(const std::filesystem::path& base, bool benchmark, bool smoke_test) {
    if (benchmark) return base / "artifacts/forest-horde.png";
    if (smoke_test) return base / "artifacts/m2-scene.png";
    return base / "artifacts/forest-stage.png";
}

LaunchOptions read_launch_options(std::span<const std::string> args, const std::filesystem::path& base) {
    LaunchOptions options;
    options.menu_test = is_menu_test(args);
    options.smoke_test = has_option(args, "--smoke-test");
    options.benchmark = benchmark_mode(args);
    options.forest_test = has_option(args, "--forest-test");
    options.audio_test = has_option(args, "--audio-test");
    options.scene_test = is_scene_test(args);
    // Uses two flags set above, so it must come after them.
    options.capture = capture_path(base, options.benchmark, options.smoke_test);
    return options;
}

std::uint32_t choose_seed(const LaunchOptions& options, std::int64_t unix_milliseconds) {
    if (options.simulation_test()) return TEST_SEED;
    if (unix_milliseconds < 0) return 0;
    // Keeps the low 32 bits: 4294967297 ms gives 1. The result can be 0, which random_state_for
    // replaces.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(unix_milliseconds) & 0xFFFF'FFFFu);
}

std::int64_t wall_clock_milliseconds() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

std::uint32_t random_state_for(std::uint32_t seed) { return seed == 0 ? 1u : seed; }

float global_volume(const LaunchOptions& options, std::span<const std::string> args) {
    if (options.any_test_flag()) return 0.0f;
    if (has_option(args, "--mute")) return 0.0f;
    return 1.0f;
}

WindowPlan window_plan(std::span<const std::string> args) {
    WindowPlan plan;
    if (!benchmark_mode(args)) return plan;
    // --benchmark-1440 wins when both benchmark options are given.
    bool large = has_option(args, "--benchmark-1440");
    plan.width = large ? 2560 : 1920;
    plan.height = large ? 1440 : 1080;
    plan.fixed_scale_factor = true;
    plan.vsync = false;
    plan.continuous_when_unfocused = true;
    return plan;
}

}  // namespace launch
