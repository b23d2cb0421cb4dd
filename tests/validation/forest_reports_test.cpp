// Replays a few seeds of the headless forest run and compares what they print and write with
// the reports kept beside this test: any change to the simulation's results shows here.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
