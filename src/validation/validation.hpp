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

#include "app/launch.hpp"
#include "run/combat.hpp"
#include "run/physics.hpp"
#include "run/run_rules.hpp"
#include "support/json_writer.hpp"
#include "test_protocol/test_protocol.hpp"
#include "validation/forest_test.hpp"

namespace engine {
class App;
}

namespace validation {

// The test modes as the start-up takes them: the headless forest run, this plugin and the
// class scene tests.
launch::TestModes test_modes();

struct ValidationPlugin {
    std::string name() const { return "ValidationPlugin"; }
    void build(engine::App& app);
};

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
