/*
 * Holds the steps the test drivers share: deciding from the arguments which drivers run, logging
 * results, capturing images, writing JSON reports and ending the run. A failure leaves in one of
 * two ways: check_failed stops the process on the spot, while fail_stage and end_run only send an
 * exit message to the engine and return. A named capture or report goes to the artifacts folder
 * below the base folder, and one that cannot be saved ends in check_failed. The context text is
 * shared by the whole process and is logged when a check fails.
 */
#include "test_protocol/test_protocol.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <utility>

#include "engine/render/screenshot.hpp"
#include "support/atomic_file.hpp"
#include "support/base_folder.hpp"
#include "test_protocol/launch_options.hpp"

namespace test_protocol {

namespace {

bool any_of(std::span<const std::string> args, std::span<const std::string_view> options) {
    return std::ranges::any_of(options, [&](std::string_view option) { return launch::has_option(args, option); });
}

// The same options as SCENE_TESTS in launch_options.cpp, in another order. The lists are separate,
// so a new option has to be added to both; one missing here would not keep the Feedback driver
// from running beside it.
constexpr std::array<std::string_view, 12> COMBAT_OPTIONS = {
    "--map-test",
    "--boss-test",
    "--forms-test",
    "--classes-test",
    "--feedback-test",
    "--guardian-test",
    "--graphics-test",
    "--companions-test",
    "--roster-combat-test",
    "--ability-effects-test",
    "--unique-abilities-test",
    "--effects-test",
};

// The same options as MENU_TESTS in launch_options.cpp. Each one selects ResultsLayout, and each
// except --armory-test itself turns ArmoryNative off.
constexpr std::array<std::string_view, 8> INTERFACE_OPTIONS = {
    "--gear-test",   "--menus-test",   "--icons-test",     "--armory-test",
    "--roster-test", "--outfits-test", "--migration-test", "--results-test",
};

// `except` is the caller's own option, left out so that a driver does not rule itself out.
bool other_combat_option(std::span<const std::string> args, std::string_view except) {
    for (std::string_view option : COMBAT_OPTIONS)
        if (option != except && launch::has_option(args, option)) return true;
    return false;
}

bool other_interface_option(std::span<const std::string> args, std::string_view except) {
    for (std::string_view option : INTERFACE_OPTIONS)
        if (option != except && launch::has_option(args, option)) return true;
    return false;
}

bool ability_option(std::span<const std::string> args) {
    return launch::has_option(args, "--ability-effects-test") || launch::has_option(args, "--unique-abilities-test");
}

}  // namespace

// Each driver is judged by itself, so one command line can select several: --gear-test selects
// both Gear and ResultsLayout. Where drivers exclude each other, the condition of the one that
// yields names the option that wins.
bool selected(Driver driver, std::span<const std::string> args) {
    const auto has = [&](std::string_view option) { return launch::has_option(args, option); };
    switch (driver) {
        case Driver::Smoke: return has("--smoke-test");
        case Driver::Benchmark: return launch::benchmark_mode(args);
        case Driver::Forest: return has("--forest-test");
        case Driver::Audio: return has("--audio-test");
        case Driver::Guardian: return has("--guardian-test");
        case Driver::Map: return has("--map-test") && !has("--guardian-test");
        // Guardian goes before Map and Map before Boss: --map-test with --boss-test selects Map
        // alone, and adding --guardian-test leaves Guardian alone of the three.
        case Driver::Boss: return has("--boss-test") && !has("--map-test") && !has("--guardian-test");
        case Driver::Feedback:
            // Yields to every other combat option, and also to --icons-test, which is an interface
            // option and so is not in COMBAT_OPTIONS.
            return has("--feedback-test") && !other_combat_option(args, "--feedback-test") && !has("--icons-test");
        case Driver::AbilityEffects: return ability_option(args);
        // The ability options take precedence: given with --roster-combat-test, they select
        // AbilityEffects instead.
        case Driver::RosterCombat: return has("--roster-combat-test") && !ability_option(args);
        case Driver::Forms: return has("--forms-test");
        case Driver::Classes: return has("--classes-test");
        case Driver::Companions: return has("--companions-test");
        case Driver::Graphics: return has("--graphics-test");
        case Driver::ArmoryNative: return has("--armory-test") && !other_interface_option(args, "--armory-test");
        case Driver::Menus: return has("--menus-test");
        case Driver::Gear: return has("--gear-test") || has("--migration-test");
        case Driver::Roster: return has("--roster-test");
        case Driver::Outfits: return has("--outfits-test");
        case Driver::Icons: return has("--icons-test");
        case Driver::Results: return has("--results-test");
        case Driver::ResultsLayout: return any_of(args, INTERFACE_OPTIONS);
        case Driver::Effects: return has("--effects-test");
    }
    // The switch has no default, so a value outside its cases ends here and selects nothing.
    return false;
}

// Reads and splits /proc/self/cmdline again at each call; a caller that already holds the
// arguments can use the other overload.
bool selected(Driver driver) { return selected(driver, launch::process_arguments()); }

std::string pass_line(std::string_view tag, std::string_view features) {
    std::string line = std::string(tag) + "_PASSED";
    // The space comes with the features, so an empty list leaves no trailing space: tag MAP gives
    // "MAP_PASSED".
    if (!features.empty()) line += " " + std::string(features);
    return line;
}

std::string pass_detail_line(std::string_view tag, std::string_view detail) {
    return std::string(tag) + "_PASSED: " + std::string(detail);
}

std::string stage_failure_line(std::string_view tag, unsigned stage) {
    return std::string(tag) + "_FAILED stage=" + std::to_string(stage);
}

void log_pass(std::string_view tag, std::string_view features) { spdlog::info("{}", pass_line(tag, features)); }

void log_pass_detail(std::string_view tag, std::string_view detail) {
    spdlog::info("{}", pass_detail_line(tag, detail));
}

void log_stage_failure(std::string_view tag, unsigned stage) { spdlog::error("{}", stage_failure_line(tag, stage)); }

namespace {
// Built on first use, so it is ready however early a context is set.
std::string& check_context() {
    static std::string context;
    return context;
}
}  // namespace

void set_check_context(std::string context) { check_context() = std::move(context); }

// support::stop runs no destructors, so the logger would not flush by itself at the end. The
// context line is therefore logged before the flush, and the flush comes before the stop.
void check_failed(std::string_view message) {
    if (!check_context().empty()) spdlog::error("check failed at {}", check_context());
    // The log may hold lines the failure explains; keep them.
    if (auto logger = spdlog::default_logger()) logger->flush();
    support::stop(message, EXIT_CHECK_FAILED);
}

std::filesystem::path artifact_path(std::string_view name) { return base_folder::base_dir() / "artifacts" / name; }

// The observer runs later, when the caller's `name` may be gone, so it owns a copy of the text and
// takes over the callback.
engine::Screenshot checked_capture(std::string_view name, std::function<void(engine::World&)> on_saved) {
    return engine::Screenshot::primary_window()
        .save_to_disk(artifact_path(name))
        .observe([file = std::string(name), on_saved = std::move(on_saved)](engine::World& world,
                                                                            const engine::ScreenshotCaptured& shot) {
            // Missing evidence fails the run rather than passing it.
            if (shot.error) check_failed("Capture " + file + " was not saved: " + *shot.error);
            // An empty on_saved is skipped, since calling an empty std::function throws.
            if (shot.saved_to && on_saved) on_saved(world);
        });
}

void capture(engine::Commands& commands, std::string_view name) { commands.spawn(checked_capture(name)); }

void capture(engine::World& world, std::string_view name) { world.spawn(checked_capture(name)); }

// Works whether or not the resource exists yet, and a repeated call leaves it ready.
void mark_final_capture_ready(engine::World& world) {
    if (auto* final_capture = world.get_resource<FinalCaptureReady>()) final_capture->ready = true;
    else world.insert_resource(FinalCaptureReady{true});
}

void write_report_to(const std::filesystem::path& path, const support::json::Node& report,
                     std::string_view failure_message) {
    // Sorts a copy, because the caller's report is const and keeps its own key order.
    support::json::Node sorted = report;
    if (auto written = atomic_file::write_atomic(path, support::json::write(sorted.sort_keys())); !written)
        check_failed(std::string(failure_message) + ": " + written.error().message());
}

void write_report(std::string_view name, const support::json::Node& report, std::string_view failure_message) {
    write_report_to(artifact_path(name), report, failure_message);
}

// Drops whitespace outside strings and copies everything within them, so { "a b": 1 } becomes {"a
// b":1}. It follows only quotes and backslashes and does not check the input, which has to be
// valid JSON already.
std::string compact_json(std::string_view pretty) {
    std::string out;
    out.reserve(pretty.size());
    bool in_string = false;
    bool escaped = false;
    for (const char c : pretty) {
        if (in_string) {
            out += c;
            // A backslash shields just the one character after it: in \" the quote does not end
            // the string, while in \\" the second backslash is the shielded one and the quote
            // does.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
        if (c == '"') in_string = true;
        out += c;
    }
    return out;
}

std::string compact(const support::json::Node& report) {
    support::json::Node sorted = report;
    return compact_json(support::json::write(sorted.sort_keys()));
}

// Exactly one primary window is required. The check inside the loop runs before `found` is set, so
// it fails at the second window; the one after the loop fails when there was none.
engine::WindowSettings& primary_window(PrimaryWindows& windows) {
    engine::WindowSettings* found = nullptr;
    for (engine::WindowSettings& window : windows) {
        TEST_CHECK_MSG(!found, "primary window: several entities");
        found = &window;
    }
    TEST_CHECK_MSG(found, "primary window: no entity");
    return *found;
}

// The query ends with this function, so the returned reference relies on the query yielding the
// stored settings and not copies.
engine::WindowSettings& primary_window(engine::World& world) {
    PrimaryWindows windows = world.query<engine::WindowSettings&, engine::With<engine::PrimaryWindow>>();
    return primary_window(windows);
}

engine::Entity primary_window_entity(engine::World& world) {
    std::optional<engine::Entity> found;
    for (engine::Entity entity : world.query<engine::Entity, engine::With<engine::PrimaryWindow>>()) {
        TEST_CHECK_MSG(!found, "primary window: several entities");
        found = entity;
    }
    TEST_CHECK_MSG(found, "primary window: no entity");
    return *found;
}

void resize_window(PrimaryWindows& windows, std::uint32_t width, std::uint32_t height) {
    primary_window(windows).resolution.set_physical_resolution(width, height);
}

void resize_window(engine::World& world, std::uint32_t width, std::uint32_t height) {
    primary_window(world).resolution.set_physical_resolution(width, height);
}

// Every outcome other than Passed exits with EXIT_STAGE_FAILED.
void end_run(engine::MessageWriter<engine::AppExit>& exit, Outcome outcome) {
    exit.write(outcome == Outcome::Passed ? engine::AppExit::success() : engine::AppExit::error(EXIT_STAGE_FAILED));
}

// Returns to its caller, unlike check_failed, so the driver must itself leave the stage after
// calling it.
void fail_stage(engine::World& world, std::string_view tag, unsigned stage) {
    log_stage_failure(tag, stage);
    world.write_message(engine::AppExit::error(EXIT_STAGE_FAILED));
}

}  // namespace test_protocol
