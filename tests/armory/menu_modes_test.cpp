// The report-writing armory modes in the real game on a scratch base folder:
// each must end by writing its report, and each leaves one capture per stage.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "armory/gear_roster_tests.hpp"
#include "meta/profile.hpp"
#include "scene/game_process.hpp"

namespace {

namespace fs = std::filesystem;

// Runs a mode to its end (no line ends it early); the log, for the failure's message.
std::string run_mode(const game_process::ScratchBase& base, const std::string& option) {
    return game_process::run_until(base.path / "TellwickDunmarrows", option, "\x01 never logged",
                                   game_process::WALL_GUARD);
}

// Matches plain pieces of the JSON text, so the spacing after a colon matters. The assertion on an
// empty report leaves only this helper, and the caller goes on with its own checks.
void expect_report(const fs::path& report, const std::string& log, const std::string& must_hold) {
    const std::string text = game_process::read_file(report);
    ASSERT_FALSE(text.empty()) << report << "\n" << log;
    EXPECT_NE(text.find("\"passed\": true"), std::string::npos) << text;
    EXPECT_NE(text.find(must_hold), std::string::npos) << text;
}

// The gear walk and the migration walk share their report, stages and saved gear.
void expect_gear_walk(const std::string& prefix, const std::string& option) {
    // Each walk gets its own prefix, so the files of one can't be taken for those of the other.
    game_process::ScratchBase base(prefix);
    const std::string log = run_mode(base, option);
    const fs::path artifacts = base.path / "artifacts";
    expect_report(artifacts / "class-gear-test.json", log, "\"scenes\": 8");
    for (int stage = 0; stage < 8; ++stage)
        EXPECT_TRUE(fs::exists(artifacts / ("class-gear-" + std::to_string(stage) + ".png"))) << stage;
    const auto saved = profile::decode_profile(game_process::read_file(artifacts / "armory-test-profile.json"));
    ASSERT_TRUE(saved.has_value());
    // This is the state after stage 3 of the table: 101000 was replaced by 101010, and 101840 was
    // put on and taken off again. Reading it from the saved file shows that the changes reached
    // the disk.
    EXPECT_EQ(saved->meta.class_gear.equipped, (std::vector<std::uint32_t>{101010}));
}

TEST(armory_modes, class_gear_walk_equips_replaces_unequips_and_reloads) {
    expect_gear_walk("armory-gear-scratch-", "--gear-test");
}

TEST(armory_modes, migration_walk_repairs_the_profile_and_shows_the_collection_log) {
    expect_gear_walk("armory-migration-scratch-", "--migration-test");
}

TEST(armory_modes, roster_selects_all_nine_classes_at_both_sizes) {
    game_process::ScratchBase base("armory-roster-scratch-");
    const std::string log = run_mode(base, "--roster-test");
    const fs::path artifacts = base.path / "artifacts";
    expect_report(artifacts / "roster-test.json", log, "\"classes\": 9");
    // Nine classes at two sizes make 18 stages, numbered 0 to 17.
    for (int stage = 0; stage < 18; ++stage)
        EXPECT_TRUE(fs::exists(artifacts / ("roster-" + std::to_string(stage) + ".png"))) << stage;
    const auto saved = profile::decode_profile(game_process::read_file(artifacts / "armory-test-profile.json"));
    ASSERT_TRUE(saved.has_value());
    // The saved profile must hold class 9, so the selection is kept and not merely displayed.
    EXPECT_EQ(saved->meta.archetype, 9u);
}

// Checks the table by itself, without starting the game. Stage 1 replaces the piece from stage 0,
// stage 2 adds a second one and stage 3 takes that one off.
TEST(armory_modes, the_gear_stage_table_wears_replaces_and_takes_off) {
    EXPECT_EQ(armory::gear_stage(0).equipped_after, (std::vector<std::uint32_t>{101000}));
    EXPECT_EQ(armory::gear_stage(1).equipped_after, (std::vector<std::uint32_t>{101010}));
    EXPECT_EQ(armory::gear_stage(2).equipped_after, (std::vector<std::uint32_t>{101010, 101840}));
    EXPECT_EQ(armory::gear_stage(3).equipped_after, (std::vector<std::uint32_t>{101010}));
    // An unset optional means that the stage expects nothing about the gear. An optional holding
    // an empty list would count as true here and fail.
    for (std::uint32_t stage = 4; stage < 8; ++stage) EXPECT_FALSE(armory::gear_stage(stage).equipped_after) << stage;
    for (std::uint32_t stage = 0; stage < 8; ++stage)
        EXPECT_EQ(armory::gear_stage(stage).width, stage % 2 == 0 ? 1920u : 1024u) << stage;
}

}  // namespace
