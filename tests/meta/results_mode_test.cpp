// --results-test in the real game on a scratch base folder with the offscreen video driver.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "meta/profile.hpp"
#include "scene/game_process.hpp"

namespace {

// Runs the game with --results-test, waits for its pass marker and then judges the run by the
// artifacts it left: the screenshot, the saved profile and the JSON report. The marker is asserted
// first, because the artifacts mean little without it. The run id ties the files together: the
// credited run, the last receipt and the report must name the same one.
TEST(run_results_mode, a_finished_run_shows_its_results_is_credited_and_the_next_run_carries_it) {
    game_process::ScratchBase base("results-scratch-");
    const std::string log = game_process::run_until(base.path / "TellwickDunmarrows", "--results-test",
                                                    "RESULTS_TEST_PASSED", game_process::WALL_GUARD);
    ASSERT_NE(log.find("RESULTS_TEST_PASSED"), std::string::npos) << log;
    const auto artifacts = base.path / "artifacts";
    EXPECT_TRUE(std::filesystem::exists(artifacts / "results-screen.png"));
    const profile::ProfileStore saved = profile::load_profile(artifacts / "results-save" / "profile.json");
    EXPECT_FALSE(saved.message.has_value());
    // These two checks are assertions because front() on an empty list and access through an empty
    // optional below would be undefined.
    ASSERT_EQ(saved.data.credited_runs.size(), 1u);
    ASSERT_TRUE(saved.data.last_receipt.has_value());
    EXPECT_EQ(saved.data.last_receipt->run_id, saved.data.credited_runs.front());
    const std::string report = game_process::read_file(artifacts / "results-test.json");
    EXPECT_NE(report.find("\"second_run_class\": 4"), std::string::npos) << report;
    EXPECT_NE(report.find("\"credited_run\": \"" + saved.data.credited_runs.front() + "\""), std::string::npos)
        << report;
}

}  // namespace
