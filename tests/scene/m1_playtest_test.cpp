// The movement playtest of --smoke-test, run in the real game on a scratch
// base folder with the offscreen video driver: it must pass and write its report.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "scene/game_process.hpp"

namespace {

using game_process::run_until;

TEST(gameplay_m1_playtest, smoke_test_walks_jumps_restarts_pulls_the_camera_in_and_freezes_on_pause) {
    game_process::ScratchBase base("m1-scratch-");
    const std::string log =
        run_until(base.path / "TellwickDunmarrows", "--smoke-test", "M1_PLAYTEST_PASSED", std::chrono::seconds(90));
    for (const char* line : {"M1_PLAYTEST mining_removed=true", "M1_PLAYTEST walked_start_path=true",
                             "M1_PLAYTEST jump=true", "M1_PLAYTEST landed=true", "M1_PLAYTEST reset=true",
                             "M1_PLAYTEST camera_collision=true", "M1_PLAYTEST pause_freezes_simulation=true",
                             "M1_PLAYTEST_PASSED"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    const std::string text = game_process::read_file(base.path / "artifacts" / "m1-playtest.json");
    EXPECT_NE(text.find("\"milestone\": \"M1\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"passed\": true"), std::string::npos) << text;
}

}  // namespace
