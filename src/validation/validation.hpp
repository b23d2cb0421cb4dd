#pragma once
// The test drivers of the command-line test modes, and the headless forest run: a whole forest
// run played by the built-in bot without a window, ending in a report and a verdict.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "run/combat.hpp"
#include "run/physics.hpp"
#include "run/run_rules.hpp"
#include "support/json_writer.hpp"
#include "test_protocol/test_protocol.hpp"

namespace engine {
class App;
}

namespace validation {

struct ValidationPlugin {
    std::string name() const { return "ValidationPlugin"; }
    void build(engine::App& app);
};

// The progress of the forest test's chain of drivers; all zero outside the forest test.
struct ForestTest {
    std::uint64_t tracked = 0;    // boss row the forest playtest fights
    std::uint32_t step = 0;       // steps inside the playtest's current stage
    float stage_time = 0.0f;      // run time when the playtest entered its stage
    std::uint8_t stage = 0;       // the playtest's stage, 0 before its first step
    bool complete = false;        // the playtest reached victory
    bool hold = false;            // the scripted scenarios hold the simulation
    bool scenarios_done = false;  // the scripted scenarios have finished
    bool upgrade_captured = false;
    bool victory_captured = false;
    std::uint8_t hud_captures_saved = 0;  // HUD screenshot captures written to disk
};

// The HUD screenshot scenario's captures: three of the walk, four of the HUD. The final capture
// of the forest test waits for all of them, as it ends the run.
inline constexpr std::uint8_t HUD_SCREENSHOT_CAPTURES = 7;

// --- the headless forest run -------------------------------------------------------------------

inline constexpr std::uint32_t HEADLESS_SEED = 251732805u;  // 0x0F012345
inline constexpr float HEADLESS_STEP = 1.0f / 30.0f;
inline constexpr float HEADLESS_TIME_LIMIT = 1800.0f;
inline constexpr std::uint32_t HEADLESS_ITERATION_LIMIT = 150000;
inline constexpr std::uint32_t PROGRESS_EVERY = 1800;

// Plays the whole run with the process arguments `args` (the program's path may come first);
// true when it was won. The caller turns the verdict into the exit code.
bool run_headless_forest(std::span<const std::string> args);

// The remainder of the first argument that begins with "--run-options=" or "--seed=".
std::optional<std::string> run_options_argument(std::span<const std::string> args);
std::optional<std::string> seed_argument(std::span<const std::string> args);

// "density,health,damage,speed", each 100 to 200 in steps of 25, or the error text.
std::expected<run_rules::RunOptions, std::string> parse_run_options(std::string_view text);
// A nonzero unsigned 32-bit decimal (one leading "+" allowed), or none.
std::optional<std::uint32_t> parse_seed(std::string_view text);

// The two progress lines, without their line breaks.
std::string bot_line(const combat::RunState& state);
std::string position_line(const combat::RunState& state, const physics::PlayerMotion& body);

// The report of a finished run, every object's keys in byte order.
support::json::Node forest_report(const combat::RunState& state, std::uint32_t steps);
// The report's file under the base folder.
std::filesystem::path report_path(bool seed_given, std::uint32_t seed, run_rules::RunOptions options);
// The result lines share the test protocol's one-line JSON form.
using test_protocol::compact_json;

}  // namespace validation
