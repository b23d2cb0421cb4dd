// --smoke-test (its movement and combat playtests, one run) and the horde
// benchmark, run in the real game on scratch base folders with the offscreen video driver.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "scene/game_process.hpp"

namespace {

// Starts the game once and reads its output until the screenshot marker, with WALL_GUARD as the
// limit. That marker must be the last one waited for, because the checks below need both playtests
// to have written their reports.
TEST(combat_runtime_smoke_test, walks_jumps_kills_dies_restarts_freezes_and_captures_the_scene) {
    game_process::ScratchBase base("smoke-scratch-");
    const std::string log = game_process::run_until(base.path / "TellwickDunmarrows", "--smoke-test",
                                                    "M2_SCREENSHOT_CAPTURED", game_process::WALL_GUARD);
    // Each line is looked for anywhere in the log, so order is not checked. The entry ending in
    // attacks= stops there because the count after it may differ between runs.
    for (const char* line : {"M1_PLAYTEST mining_removed=true", "M1_PLAYTEST walked_start_path=true",
                             "M1_PLAYTEST jump=true", "M1_PLAYTEST landed=true", "M1_PLAYTEST reset=true",
                             "M1_PLAYTEST camera_collision=true", "M1_PLAYTEST pause_freezes_simulation=true",
                             "M1_PLAYTEST_PASSED", "M2_PLAYTEST automatic_weapon_kills=true attacks=",
                             "M2_PLAYTEST telegraph_and_player_death=true", "M2_PLAYTEST restart_clears_combat=true",
                             "M2_PLAYTEST pause_freezes_combat=true", "M2_PLAYTEST_PASSED", "M2_SCREENSHOT_CAPTURED"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The reports are searched as plain text, so the space after each colon is part of what is
    // checked.
    const std::string movement = game_process::read_file(base.path / "artifacts" / "m1-playtest.json");
    EXPECT_NE(movement.find("\"milestone\": \"M1\""), std::string::npos) << movement;
    EXPECT_NE(movement.find("\"passed\": true"), std::string::npos) << movement;
    const std::string report = game_process::read_file(base.path / "artifacts" / "m2-playtest.json");
    EXPECT_NE(report.find("\"milestone\": \"M2\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"reference_config\": \"config/combat.json\""), std::string::npos) << report;
    // Only the presence of the picture is checked, not its content.
    EXPECT_TRUE(std::filesystem::exists(base.path / "artifacts" / "m2-scene.png"));
}

TEST(combat_runtime_benchmark, three_stages_of_zombies_are_measured_and_reported) {
    game_process::ScratchBase base("horde-scratch-");
    const std::string log = game_process::run_until(base.path / "TellwickDunmarrows", "--benchmark",
                                                    "M2_HORDE_COMPLETE", game_process::WALL_GUARD);
    // The stage lines in the log have no space after the colon, unlike the report file below.
    for (const char* enemies : {"\"enemies\":100", "\"enemies\":250", "\"enemies\":500"})
        EXPECT_NE(log.find(enemies), std::string::npos) << enemies << "\n" << log;
    // Stops here if the run never completed, since the report would then be missing or partial and
    // its failures would hide the cause.
    ASSERT_NE(log.find("M2_HORDE_COMPLETE"), std::string::npos) << log;
    const std::string report = game_process::read_file(base.path / "artifacts" / "m2-horde.json");
    // The hardware and note entries are prefixes, so the driver's own text may follow. The vsync
    // entries hold only where the offscreen driver does not force sync on; a reported interval of
    // 1 would turn the mode into Fifo.
    for (const char* key : {"\"hardware\": \"OpenGL ", "\"milestone\": \"M2\"", "\"note\": \"Messung mit VSync aus",
                            "\"present_mode\": \"AutoNoVsync\"", "\"vsync\": false", "\"frame_ms_p95\""})
        EXPECT_NE(report.find(key), std::string::npos) << key << "\n" << report;
}

}  // namespace
