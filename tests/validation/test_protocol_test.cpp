/*
 * Checks the text, exit codes and files by which a scripted test run reports its outcome, and the
 * startup watchers that end a stalled run. The first tests call the test_protocol functions
 * directly. Code that must stop the process runs inside EXPECT_EXIT, which executes it in a child
 * process so that the test binary survives. The later tests build an engine::App, insert the
 * resources the watchers work with, and step it by hand on a manual clock, so minutes of run time
 * pass without waiting.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_files_check.hpp"
#include "app/probe_status.hpp"
#include "app/startup_watchers.hpp"
#include "engine/assets/asset_server.hpp"
#include "engine/input/input.hpp"
#include "engine/prelude.hpp"
#include "engine/render/screenshot.hpp"
#include "test_protocol/launch_options.hpp"
#include "test_protocol/test_protocol.hpp"
#include "validation/validation.hpp"

namespace {

using test_protocol::Driver;

// Puts a program path at index 0, as in a real argument list. The result is therefore never empty,
// and back() can be called on it even when no options were given.
std::vector<std::string> args_of(std::initializer_list<const char*> options) {
    std::vector<std::string> args = {"/games/TellwickDunmarrows"};
    for (const char* option : options) args.emplace_back(option);
    return args;
}

// The optional detail of pass_line follows after a space, while pass_detail_line joins its detail
// with a colon and a space. Stage 0 is printed like any other stage number.
TEST(test_protocol, result_lines_take_their_three_forms) {
    EXPECT_EQ(test_protocol::pass_line("HUD_TEST"), "HUD_TEST_PASSED");
    EXPECT_EQ(test_protocol::pass_line("AMULET_UI", "new_legendary_empower replace count=3"),
              "AMULET_UI_PASSED new_legendary_empower replace count=3");
    EXPECT_EQ(test_protocol::pass_detail_line("M1_PLAYTEST", "moved 12 blocks"), "M1_PLAYTEST_PASSED: moved 12 blocks");
    EXPECT_EQ(test_protocol::stage_failure_line("FOREST_PLAYTEST", 0), "FOREST_PLAYTEST_FAILED stage=0");
    EXPECT_EQ(test_protocol::stage_failure_line("M2_PLAYTEST", 14), "M2_PLAYTEST_FAILED stage=14");
}

// When several options are given, one driver wins and the others must report false. The rows
// establish that menus beats armory, guardian beats map, map beats boss and boss beats feedback.
// The order of the options on the command line does not decide: feedback stands before boss in its
// row and still loses.
TEST(test_protocol, options_select_drivers_by_their_precedence) {
    struct Case {
        std::vector<std::string> args;
        Driver driver;
        bool runs;
    };
    // Most argument lists with two options appear twice, once for the winning driver and once for
    // the losing one, so a change of precedence fails both rows. Some drivers answer to an option
    // of another name: --migration-test selects Gear and --outfits-test selects ResultsLayout.
    const std::vector<Case> cases = {
        {args_of({"--armory-test", "--menus-test"}), Driver::Menus, true},
        {args_of({"--armory-test", "--menus-test"}), Driver::ArmoryNative, false},
        {args_of({"--armory-test"}), Driver::ArmoryNative, true},
        {args_of({"--feedback-test", "--boss-test"}), Driver::Boss, true},
        {args_of({"--feedback-test", "--boss-test"}), Driver::Feedback, false},
        {args_of({"--feedback-test", "--icons-test"}), Driver::Feedback, false},
        {args_of({"--feedback-test"}), Driver::Feedback, true},
        {args_of({"--guardian-test", "--map-test"}), Driver::Guardian, true},
        {args_of({"--guardian-test", "--map-test"}), Driver::Map, false},
        {args_of({"--map-test", "--boss-test"}), Driver::Map, true},
        {args_of({"--map-test", "--boss-test"}), Driver::Boss, false},
        {args_of({"--roster-combat-test", "--unique-abilities-test"}), Driver::AbilityEffects, true},
        {args_of({"--roster-combat-test", "--unique-abilities-test"}), Driver::RosterCombat, false},
        {args_of({"--migration-test"}), Driver::Gear, true},
        {args_of({"--outfits-test"}), Driver::ResultsLayout, true},
        {args_of({"--boss-test"}), Driver::ResultsLayout, false},
        {args_of({"--benchmark-1440"}), Driver::Benchmark, true},
        // Only whole, exact arguments count.
        {args_of({"--boss-test=1"}), Driver::Boss, false},
        {args_of({"--Boss-test"}), Driver::Boss, false},
        {args_of({}), Driver::Forest, false},
    };
    // The failure message names a row by its last argument; for the row without options that is
    // the program path.
    for (const Case& c : cases)
        EXPECT_EQ(test_protocol::selected(c.driver, c.args), c.runs)
            << c.args.back() << " driver " << static_cast<int>(c.driver);
}

TEST(test_protocol, a_failed_check_stops_with_its_message_and_code_101) {
    // The expected text is a regular expression searched for in the child's error output, so the
    // plus signs and parentheses of the checked expression have to be escaped.
    EXPECT_EXIT(TEST_CHECK(1 + 1 == 3), ::testing::ExitedWithCode(101), "assertion failed: 1 \\+ 1 == 3");
    EXPECT_EXIT(TEST_CHECK_MSG(false, "HUD must reflect the next chest price immediately after buying"),
                ::testing::ExitedWithCode(101), "HUD must reflect the next chest price");
    // The equality check prints the source text of both sides and then their values, first operand
    // as found and second as expected; swapping the operands would swap those labels.
    EXPECT_EXIT(TEST_CHECK_EQ(2 + 2, 5), ::testing::ExitedWithCode(101),
                "assertion failed: 2 \\+ 2 == 5 \\(found 4, expected 5\\)");
}

// Calls the capture callback by hand with made-up results, so neither a renderer nor a real image
// file is needed. Only the file name of save_to is compared, which leaves the folder open.
TEST(test_protocol, a_capture_that_is_not_saved_stops_the_run) {
    const engine::Screenshot shot = test_protocol::checked_capture("boss-0-warning.png");
    ASSERT_TRUE(shot.on_captured);
    ASSERT_TRUE(shot.save_to);
    EXPECT_EQ(shot.save_to->filename(), "boss-0-warning.png");
    engine::World world;
    // Success is a result with a path and no error; the failed result below has no path and
    // carries the error text that must reach the message.
    engine::ScreenshotCaptured saved{engine::Entity{}, engine::Image{}, *shot.save_to, std::nullopt};
    shot.on_captured(world, saved);  // a saved capture passes quietly
    engine::ScreenshotCaptured failed{engine::Entity{}, engine::Image{}, std::nullopt, "disk full"};
    EXPECT_EXIT(shot.on_captured(world, failed), ::testing::ExitedWithCode(101),
                "Capture boss-0-warning.png was not saved: disk full");
}

// Keys are set as zeta, alpha, mid and must come out sorted. The float 84.3f widened to double is
// 84.30000305175781, and the report must show that value rather than a shortened 84.3. The whole
// number 1800.0 keeps its decimal point, while the integer 1 has none.
TEST(test_protocol, reports_list_keys_in_byte_order_and_widen_floats) {
    const auto folder = std::filesystem::temp_directory_path() / "test_protocol_report";
    // Clears leftovers of an aborted run, and also means the folder does not exist when the report
    // is written, so the writer has to create it.
    std::filesystem::remove_all(folder);
    support::json::Node report = support::json::Node::object();
    report.set("zeta", 1).set("alpha", test_protocol::widen(84.3f)).set("mid", 1800.0);
    test_protocol::write_report_to(folder / "report.json", report, "Test report");
    std::ifstream in(folder / "report.json");
    std::stringstream text;
    text << in.rdbuf();
    // The comparison covers the entire file, so even a newline added after the closing brace would
    // fail it.
    EXPECT_EQ(text.str(), "{\n  \"alpha\": 84.30000305175781,\n  \"mid\": 1800.0,\n  \"zeta\": 1\n}");
    EXPECT_EQ(test_protocol::compact(report), "{\"alpha\":84.30000305175781,\"mid\":1800.0,\"zeta\":1}");
    std::filesystem::remove_all(folder);
}

TEST(test_protocol, a_report_that_cannot_be_written_stops_with_the_drivers_message) {
    const auto blocked = std::filesystem::temp_directory_path() / "test_protocol_blocked";
    // A regular file takes the place of the parent folder, so nothing can be created beneath it.
    // The temporary stream closes at the end of the statement, before the report is attempted.
    std::ofstream(blocked) << "a file where the folder should be";
    EXPECT_EXIT(
        test_protocol::write_report_to(blocked / "report.json", support::json::Node::object(), "Forest test report"),
        ::testing::ExitedWithCode(101), "Forest test report: ");
    std::filesystem::remove(blocked);
}

// A test run with a driver that never ends: the watchdog ends it with its
// timeout line and exit code 1 once 120 seconds have passed, not before.
TEST(test_protocol, a_stalled_test_run_ends_by_the_watchdog) {
    engine::App app;
    // Each update advances the clock by 0.25 seconds, so 120 seconds take 480 updates. A quarter
    // is exact in binary, so adding it up brings no rounding error into the bounds checked below.
    app.insert_resource(engine::TimeUpdateStrategy::manual_secs(0.25));
    launch::LaunchOptions options;
    options.forest_test = true;
    app.insert_resource(options);
    app.insert_resource(launch::ProbeStatus{});
    app.add_plugins(validation::ValidationPlugin{});
    launch::add_startup_watchers(app);
    // The asset watcher needs the loader and the imported assets; an empty
    // manifest has nothing to wait for.
    app.init_resource<engine::AssetServer>();
    app.insert_resource(launch::ImportedAssets{});
    std::ostringstream log;
    auto previous = spdlog::default_logger();
    // The sink keeps a reference to the local stream, so the previous logger has to be restored
    // before this function returns. That is done ahead of the ASSERT below, which can leave the
    // test early.
    spdlog::set_default_logger(
        std::make_shared<spdlog::logger>("test", std::make_shared<spdlog::sinks::ostream_sink_mt>(log)));
    int frames = 0;
    // The cap of 1000 frames is 250 simulated seconds, well past the limit, so a watchdog that
    // never fires fails the test instead of hanging it.
    while (!app.should_exit() && frames < 1000) {
        app.update();
        ++frames;
    }
    spdlog::set_default_logger(previous);
    EXPECT_NE(log.str().find("[error] PLAYTEST_TIMEOUT: Capture did not complete within 120 seconds."),
              std::string::npos)
        << log.str();
    ASSERT_TRUE(app.should_exit().has_value());
    EXPECT_EQ(app.should_exit()->code, 1);
    // The two bounds allow just the first quarter-second step beyond 120: ending at exactly 120.0
    // would be too early, and 120.5 a step too late.
    EXPECT_GT(app.world().resource<launch::ProbeStatus>().seconds, 120.0f);
    EXPECT_LE(app.world().resource<launch::ProbeStatus>().seconds, 120.25f);
    EXPECT_FALSE(app.world().resource<launch::ProbeStatus>().captured);
}

TEST(test_protocol, outside_test_runs_the_watchdog_ends_nothing) {
    engine::App app;
    app.insert_resource(engine::TimeUpdateStrategy::manual_secs(0.25));
    app.insert_resource(launch::LaunchOptions{});
    app.insert_resource(launch::ProbeStatus{});
    launch::add_startup_watchers(app);
    app.init_resource<engine::AssetServer>();
    app.insert_resource(launch::ImportedAssets{});
    // 600 updates are 150 simulated seconds, past the 120 at which a test run would have been
    // ended.
    for (int i = 0; i < 600; ++i) app.update();
    EXPECT_FALSE(app.should_exit().has_value());
    EXPECT_TRUE(app.world().resource<launch::ProbeStatus>().ready);
}

}  // namespace

namespace {

// F12 takes the capture in every run, again after an earlier one, and ends nothing outside test runs.
TEST(test_protocol, f12_captures_twice_in_a_normal_run) {
    engine::App app;
    app.insert_resource(engine::TimeUpdateStrategy::manual_secs(0.25));
    app.insert_resource(launch::LaunchOptions{});
    app.insert_resource(launch::ProbeStatus{});
    app.init_resource<engine::ButtonInput<engine::KeyCode>>();
    app.init_resource<engine::AssetServer>();
    app.insert_resource(launch::ImportedAssets{});
    launch::add_startup_watchers(app);
    // Counts the screenshot requests present in the world. Both are expected to be there at the
    // end, so the second press must add one rather than reuse the first.
    auto screenshots = [&] {
        std::size_t count = 0;
        for (const engine::Screenshot& shot : app.world().query<const engine::Screenshot&>()) {
            (void)shot;
            ++count;
        }
        return count;
    };
    // The second update of each round runs with the key up, which makes the next press a new one
    // instead of a key still held.
    for (int press = 0; press < 2; ++press) {
        auto& keys = app.world().resource_mut<engine::ButtonInput<engine::KeyCode>>();
        keys.press(engine::KeyCode::F12);
        app.update();
        keys.release(engine::KeyCode::F12);
        keys.clear();
        app.update();
    }
    EXPECT_EQ(screenshots(), 2u);
    EXPECT_TRUE(app.world().resource<launch::ProbeStatus>().captured);
    EXPECT_FALSE(app.should_exit().has_value());
}

}  // namespace
