// The menus at five window sizes and three scales: the stage table and the stage
// selection, and the real game run through every stage on a scratch base folder:
// it must end by writing its report, with one capture per stage.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "armory/menus_test.hpp"
#include "scene/game_process.hpp"

namespace {

namespace fs = std::filesystem;
using armory::MenusStages;

// Checks the stage table in two passes: chosen rows are compared field by field, then every stage
// is swept to collect the distinct widths, scales and scenes. The rows catch a stage that moved,
// the sweep catches a window, scale or scene that was added or dropped.
TEST(menus_mode, the_stage_table_covers_five_windows_three_scales_and_every_scene) {
    struct Row {
        std::uint32_t stage;
        armory::MenusStage expected;
    };
    // Several rows sit on either side of a change of window: stage 7 is still 2560x1440 with scene
    // 13, and stage 8 starts 1920x1080 back at scene 4. Scene numbers are not simply counted up
    // from the first stage of a window, since stages 0 to 7 run from scene 4 to 13.
    const Row rows[] = {
        {0, {2560, 1440, 1.25f, 4}},   {7, {2560, 1440, 1.25f, 13}}, {8, {1920, 1080, 1.0f, 4}},
        {10, {1024, 720, 1.0f, 14}},   {15, {1366, 768, 1.25f, 10}}, {16, {3840, 2160, 1.5f, 4}},
        {20, {2560, 1440, 1.25f, 23}}, {29, {1366, 768, 1.25f, 20}}, {30, {3840, 2160, 1.5f, 20}},
        {31, {2560, 1440, 1.25f, 30}}, {32, {1366, 768, 1.25f, 30}}, {36, {1024, 720, 1.0f, 33}},
        {37, {1366, 768, 1.0f, 40}},   {45, {1366, 768, 1.0f, 48}},  {46, {1920, 1080, 1.5f, 29}},
    };
    for (const Row& row : rows) {
        const armory::MenusStage found = armory::menus_stage(row.stage);
        EXPECT_EQ(found.width, row.expected.width) << row.stage;
        EXPECT_EQ(found.height, row.expected.height) << row.stage;
        // Exact comparison works here because 1.0, 1.25 and 1.5 have exact float values.
        EXPECT_EQ(found.scale, row.expected.scale) << row.stage;
        EXPECT_EQ(found.scene, row.expected.scene) << row.stage;
    }
    // Sets drop repeats, so scenes shown at several sizes count once; scene 4, for example,
    // appears at stages 0, 8 and 16.
    std::set<std::uint32_t> widths;
    std::set<float> scales;
    std::set<std::uint64_t> scenes;
    for (std::uint32_t stage = 0; stage < armory::MENUS_STAGES; ++stage) {
        widths.insert(armory::menus_stage(stage).width);
        scales.insert(armory::menus_stage(stage).scale);
        scenes.insert(armory::menus_stage(stage).scene);
    }
    EXPECT_EQ(widths, (std::set<std::uint32_t>{1024, 1366, 1920, 2560, 3840}));
    EXPECT_EQ(scales, (std::set<float>{1.0f, 1.25f, 1.5f}));
    EXPECT_EQ(scenes.size(), 32u);
}

TEST(menus_mode, a_stage_range_is_read_only_when_well_formed) {
    struct Case {
        const char* value;
        std::optional<MenusStages> expected;
    };
    // Both ends of a range are included and a single number stands for a range of one stage. 46 is
    // accepted as an end and 47 refused, so a change in the number of stages has to be followed
    // here.
    const Case cases[] = {
        {"0-46", MenusStages{0, 46}}, {"17", MenusStages{17, 17}}, {"37-45", MenusStages{37, 45}},
        {"", std::nullopt},           {"5-3", std::nullopt},       {"0-47", std::nullopt},
        {"-4", std::nullopt},         {"4-", std::nullopt},        {"+1-2", std::nullopt},
        {"1-2-3", std::nullopt},      {"a-b", std::nullopt},       {"99999999999-1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(armory::parse_menus_stages(c.value), c.expected) << c.value;
    // Without a --menus-stages option the selection is the whole table.
    EXPECT_TRUE(armory::menus_stages_of(std::vector<std::string>{"game", "--menus-test"}).whole());
    EXPECT_EQ(armory::menus_stages_of(std::vector<std::string>{"game", "--menus-test", "--menus-stages=3-9"}),
              (MenusStages{3, 9}));
    // A malformed range ends the process, so the call runs in a death test: a child process exits
    // with code 101 and its error output is matched against the pattern.
    EXPECT_EXIT(armory::menus_stages_of(std::vector<std::string>{"--menus-stages=3-99"}), testing::ExitedWithCode(101),
                "Invalid --menus-stages=3-99");
}

TEST(menus_mode, the_report_lists_the_checks_of_the_stages_run) {
    const auto all = armory::menus_checks(MenusStages{});
    ASSERT_EQ(all.size(), 15u);
    EXPECT_EQ(all.front(), "selection does not spend");
    EXPECT_EQ(all.back(), "eight simultaneous timed buffs top left");
    EXPECT_EQ(armory::menus_report_name(MenusStages{}), "menus-test.json");
    // A partial run lists just the checks that belong to its stages. Stages 31 and 32 both show
    // scene 30, at two window sizes, and yield two of the fifteen checks. The range also goes into
    // the report's name, which keeps it apart from the report of a whole run.
    EXPECT_EQ(armory::menus_checks(MenusStages{31, 32}),
              (std::vector<std::string>{"isolated save reload", "eight simultaneous timed buffs top left"}));
    EXPECT_EQ(armory::menus_report_name(MenusStages{31, 32}), "menus-test-stages-31-32.json");
}

// The whole mode in the real game: its report and one capture per stage. The stage
// ranges stay a developer's convenience; CTest draws every stage once, here.
TEST(menus_mode, the_whole_test_ends_with_its_report_and_a_capture_per_stage) {
    game_process::ScratchBase base("menus-scratch-");
    const std::string log = game_process::run_until(base.path / "TellwickDunmarrows", "--menus-test",
                                                    "\x01 never logged", game_process::WALL_GUARD);
    const fs::path artifacts = base.path / "artifacts";
    const std::string text = game_process::read_file(artifacts / armory::menus_report_name(MenusStages{}));
    // Stops here when there is no report text and prints the game's log, as the checks below would
    // have nothing to search.
    ASSERT_FALSE(text.empty()) << log;
    EXPECT_NE(text.find("\"passed\": true"), std::string::npos) << text;
    // A plain text search, so it depends on the report's spacing after the colon as well as on the
    // number.
    EXPECT_NE(text.find("\"scenes\": " + std::to_string(armory::MENUS_STAGES)), std::string::npos) << text;
    for (std::uint32_t stage = 0; stage < armory::MENUS_STAGES; ++stage) {
        char file[32];
        // Stage numbers are padded to two digits: stage 3 is looked up as menu-03.png and stage 46
        // as menu-46.png.
        std::snprintf(file, sizeof file, "menu-%02u.png", stage);
        EXPECT_TRUE(fs::exists(artifacts / file)) << file;
    }
}

}  // namespace
