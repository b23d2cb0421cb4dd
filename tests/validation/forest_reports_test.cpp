// Replays a few seeds of the headless forest run and compares what they print and write with
// the reports kept beside this test: any change to the simulation's results shows here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "headless_fixture.hpp"

namespace {

using namespace headless_fixture;

// Short runs that still meet bosses, guardians, chests and loot on the way.
constexpr unsigned SEEDS[] = {27, 17, 72};

TEST(forest_reports, seeds_replay_byte_for_byte) {
    const fs::path expected = fs::path(TEST_SOURCE_DIR) / "tests/validation/forest_reports";
    for (const unsigned seed : SEEDS) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Installation game;
        const auto outcome = run(game.executable(), {"--validate-forest", "--seed=" + std::to_string(seed)});
        EXPECT_EQ(outcome.err, "");
        const std::string name = "seed-" + std::to_string(seed);
        // A rule change that is meant to change the runs replaces these files with the new output.
        EXPECT_EQ(outcome.out, read_file(expected / (name + ".txt")));
        EXPECT_EQ(read_file(game.base() / "artifacts" / ("forest-full-run-" + std::to_string(seed) + ".json")),
                  read_file(expected / (name + ".json")));
    }
}

// The same game built with clang (tools/build-clang): $TELLWICK_CLANG_GAME, or the clang folder
// beside this build. Its runs must match this build's byte for byte, so that neither compiler's
// floating point (contraction, library maths) decides a run.
fs::path clang_game() {
    if (const char* given = std::getenv("TELLWICK_CLANG_GAME")) return given;
    return fs::path(GAME_BASE_DIR).parent_path().string() + "-clang/game/TellwickDunmarrows";
}

TEST(forest_reports, clang_build_replays_this_builds_runs_byte_for_byte) {
    const fs::path other = clang_game();
    if (!std::getenv("TELLWICK_CLANG_GAME") && !fs::exists(other)) GTEST_SKIP() << "no clang build at " << other;
    ASSERT_TRUE(fs::exists(other)) << other;
    for (const unsigned seed : {3u, 11u, 29u, 58u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<std::string> args = {"--validate-forest", "--seed=" + std::to_string(seed)};
        const std::string report = "artifacts/forest-full-run-" + std::to_string(seed) + ".json";
        Installation ours;
        Installation theirs(other);
        const auto expected = run(ours.executable(), args);
        const auto outcome = run(theirs.executable(), args);
        EXPECT_EQ(outcome.exit_code, expected.exit_code);
        EXPECT_EQ(outcome.err, expected.err);
        EXPECT_EQ(outcome.out, expected.out);
        EXPECT_EQ(read_file(theirs.base() / report), read_file(ours.base() / report));
    }
}

}  // namespace
