#pragma once
// The protocol every command-line test mode speaks: which driver an option
// selects, the result lines it logs, where its captures and reports go, the
// window it sizes, and how it ends the run. A driver is an engine system that does nothing unless
// its option is given; a pass or stage failure is one log record, a failed
// check stops the program with exit code 101.
//
//   void boss_test(engine::Commands commands, engine::MessageWriter<engine::AppExit> exit, ...) {
//       if (!test_protocol::selected(test_protocol::Driver::Boss)) return;
//       TEST_CHECK(boss.health > 0.0f);                       // "assertion failed: boss.health > 0.0f", 101
//       test_protocol::capture(commands, "boss-stage-1.png"); // artifacts/boss-stage-1.png, delivered later
//       test_protocol::write_report("boss-test.json", report, "Boss test report");
//       test_protocol::log_pass("BOSS_NATIVE", "warnings_reinforcements_enrage");
//       test_protocol::end_run(exit, test_protocol::Outcome::Passed);
//   }
//
// Exit codes of a test run: 0 a driver or the final capture ended it with
// success, 1 a stage failed or the 120-second watchdog ended it, 2 a fatal
// start-up error, 101 a failed check.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/app.hpp"
#include "engine/commands.hpp"
#include "engine/query.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/system.hpp"
#include "engine/window/window.hpp"
#include "support/json_writer.hpp"
#include "support/stop.hpp"

namespace test_protocol {

inline constexpr std::uint8_t EXIT_SUCCESS_CODE = 0;
inline constexpr std::uint8_t EXIT_STAGE_FAILED = 1;
inline constexpr std::uint8_t EXIT_STARTUP_ERROR = 2;
inline constexpr std::uint8_t EXIT_CHECK_FAILED = 101;

// Seconds a test run has, from its first frame, to end itself.
inline constexpr float WATCHDOG_SECONDS = 120.0f;
inline constexpr const char* TIMEOUT_LINE = "PLAYTEST_TIMEOUT: Capture did not complete within 120 seconds.";

// --- which driver runs -------------------------------------------------------------------------

// The drivers that the test options select. Several options may be given
// together; each driver runs when its own condition holds.
enum class Driver : std::uint8_t {
    Smoke,           // --smoke-test: the M1 and M2 playtests
    Benchmark,       // --benchmark, --benchmark-1440: the horde benchmark
    Forest,          // --forest-test: scenarios, forest playtest, HUD tests
    Audio,           // --audio-test
    Guardian,        // --guardian-test (wins over the map and boss tests)
    Map,             // --map-test (wins over the boss test)
    Boss,            // --boss-test
    Feedback,        // --feedback-test, alone among the combat options and without --icons-test
    AbilityEffects,  // --ability-effects-test or --unique-abilities-test
    RosterCombat,    // --roster-combat-test, without either ability option
    Forms,           // --forms-test
    Classes,         // --classes-test
    Companions,      // --companions-test
    Graphics,        // --graphics-test
    ArmoryNative,    // --armory-test, without any other interface test option
    Menus,           // --menus-test; with --menus-stages=A-B only those stages
    Gear,            // --gear-test or --migration-test
    Roster,          // --roster-test
    Outfits,         // --outfits-test
    Icons,           // --icons-test
    Results,         // --results-test
    ResultsLayout,   // any interface test option
    Effects,         // --effects-test
};

// Whether `driver` runs for these process arguments (the program's path may come first).
bool selected(Driver driver, std::span<const std::string> args);
// The same for this process's arguments, read again at each call.
bool selected(Driver driver);

// --- result lines ------------------------------------------------------------------------------

// "TAG_PASSED", "TAG_PASSED feature_words more_words", with the feature groups as given.
std::string pass_line(std::string_view tag, std::string_view features = {});
// "TAG_PASSED: detail".
std::string pass_detail_line(std::string_view tag, std::string_view detail);
// "TAG_FAILED stage=N".
std::string stage_failure_line(std::string_view tag, unsigned stage);

// A pass is an info record whose message is exactly the result line.
void log_pass(std::string_view tag, std::string_view features = {});
void log_pass_detail(std::string_view tag, std::string_view detail);
// A stage failure is an error record; the driver then ends the run with code 1.
void log_stage_failure(std::string_view tag, unsigned stage);

// --- checks ------------------------------------------------------------------------------------

// Stops the program at once with `message` and exit code 101. Captures and
// reports already written stay.
[[noreturn]] void check_failed(std::string_view message);
// Where the driver is ("armory test frame 296"); a failed check logs it as an
// error record before its message. Empty: nothing is logged.
void set_check_context(std::string context);

// --- artifacts ---------------------------------------------------------------------------------

// `name` inside the base folder's "artifacts".
std::filesystem::path artifact_path(std::string_view name);

// Requests a PNG capture of the primary window into artifacts/`name`. The
// engine writes it one or more frames later; drivers do not wait for it.
// A capture that is not saved stops the program when it is delivered (code 101).
void capture(engine::Commands& commands, std::string_view name);
void capture(engine::World& world, std::string_view name);
// The same capture request, for drivers that spawn it themselves; `on_saved`, if given, runs
// once the file is written.
engine::Screenshot checked_capture(std::string_view name, std::function<void(engine::World&)> on_saved = {});

// The scene a driver ends on is ready for the run's final capture (the
// `--capture` file), which the start-up's watchdog then takes: the one word a
// driver gives the start-up, so that no game system reads a driver's state.
struct FinalCaptureReady {
    bool ready = false;
};
void mark_final_capture_ready(engine::World& world);

// Reports store every 32-bit float widened to 64 bits (84.3f is written 84.30000305175781).
inline double widen(float value) { return static_cast<double>(value); }

// Writes `report` pretty-printed to artifacts/`name`, replacing any earlier
// file; keys come out in byte order, 32-bit floats widened. A failed write
// stops the program with `failure_message` and the write error (code 101).
void write_report(std::string_view name, const support::json::Node& report, std::string_view failure_message);
void write_report_to(const std::filesystem::path& path, const support::json::Node& report,
                     std::string_view failure_message);
// The report in the one-line form a result line carries.
std::string compact(const support::json::Node& report);
// The one-line form of a pretty JSON text: every space and line break outside strings removed.
std::string compact_json(std::string_view pretty);

// --- the window --------------------------------------------------------------------------------

// The primary window, as a driver's system asks for it.
using PrimaryWindows = engine::Query<engine::WindowSettings&, engine::With<engine::PrimaryWindow>>;

// The single primary window; stops the test when there is none or several.
engine::WindowSettings& primary_window(PrimaryWindows& windows);
engine::WindowSettings& primary_window(engine::World& world);
engine::Entity primary_window_entity(engine::World& world);
// Resizes the primary window to `width` x `height` physical pixels, keeping its scale factor.
void resize_window(PrimaryWindows& windows, std::uint32_t width, std::uint32_t height);
void resize_window(engine::World& world, std::uint32_t width, std::uint32_t height);

// --- ending the run ----------------------------------------------------------------------------

enum class Outcome : std::uint8_t { Passed, Failed };

// Asks the application to end after this frame: exit code 0 or 1.
void end_run(engine::MessageWriter<engine::AppExit>& exit, Outcome outcome);

// --- stages ------------------------------------------------------------------------------------

// The driver's next stage, whose frames are counted from 0.
template <class Stages>
void next_stage(Stages& test) {
    ++test.stage;
    test.frames = 0;
}

// A failed stage: logs "TAG_FAILED stage=N" and asks the application to end with code 1.
void fail_stage(engine::World& world, std::string_view tag, unsigned stage);

}  // namespace test_protocol

// Stops with "assertion failed: <cond as written>" and exit code 101 when cond is false.
#define TEST_CHECK(cond) ((cond) ? void(0) : ::test_protocol::check_failed(std::string("assertion failed: ") + #cond))

// Stops with the driver's own message and exit code 101 when cond is false.
#define TEST_CHECK_MSG(cond, message) ((cond) ? void(0) : ::test_protocol::check_failed(message))

// Stops with both values shown when they differ, exit code 101.
#define TEST_CHECK_EQ(found, expected)                                                                               \
    do {                                                                                                             \
        const auto& test_found_ = (found);                                                                           \
        const auto& test_expected_ = (expected);                                                                     \
        if (!::support::detail::values_equal(test_found_, test_expected_))                                           \
            ::test_protocol::check_failed(std::string("assertion failed: ") + #found " == " #expected + " (found " + \
                                          ::support::detail::show_value(test_found_) + ", expected " +               \
                                          ::support::detail::show_value(test_expected_) + ")");                      \
    } while (0)
