// --armory-test in the real game on a scratch base folder: the armory after the
// loading screen, a class picked with the mouse, a run started with Enter, its
// end, the armory again, and the profile the armory saved.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "meta/profile.hpp"
#include "scene/game_process.hpp"

namespace {

TEST(armory_loop, launch_armory_class_change_run_results_armory_and_the_saved_profile) {
    game_process::ScratchBase base("armory-loop-scratch-");
    const std::string log = game_process::run_until(base.path / "TellwickDunmarrows", "--armory-test",
                                                    "ARMORY_LOOP_PASSED", std::chrono::seconds(120));
    ASSERT_NE(log.find("ARMORY_LOOP_PASSED"), std::string::npos) << log;
    const auto artifacts = base.path / "artifacts";
    for (const char* capture : {"armory-loop-home.png", "armory-loop-class.png", "armory-loop-return.png"})
        EXPECT_TRUE(std::filesystem::exists(artifacts / capture)) << capture;
    const auto saved = profile::decode_profile(game_process::read_file(artifacts / "armory-test-profile.json"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->meta.archetype, 3u);
}

}  // namespace
