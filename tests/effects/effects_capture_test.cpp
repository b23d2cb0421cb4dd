// The effects capture in the real game: the staged fight shows every kind of
// world effect and leaves its two captures.

#include <gtest/gtest.h>

#include <filesystem>

#include "scene/game_process.hpp"

namespace {

TEST(effects_capture, staged_fight_shows_every_world_effect_and_is_captured_twice) {
    game_process::ScratchBase base("effects-scratch-");
    const std::string log = game_process::run_until(base.path / "TellwickDunmarrows", "--effects-test",
                                                    "EFFECTS_NATIVE_PASSED", game_process::WALL_GUARD);
    ASSERT_NE(log.find("EFFECTS_NATIVE_PASSED objects="), std::string::npos) << log;
    for (const char* name : {"effects-fight-1.png", "effects-fight-2.png"})
        EXPECT_GT(std::filesystem::file_size(base.path / "artifacts" / name), 10000u) << name;
}

}  // namespace
