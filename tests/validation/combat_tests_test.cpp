// The staged boss and map tests in the real game, and the pieces they measure with.

#include <gtest/gtest.h>

#include <filesystem>

#include "headless_fixture.hpp"
#include "run/physics.hpp"
#include "validation/combat_tests.hpp"

namespace {

namespace fs = std::filesystem;

TEST(combat_tests, standable_cells_lose_only_the_cells_a_blocking_box_overlaps) {
    physics::BlockWorld world;
    EXPECT_EQ(combat_tests::count_standable_cells(world), 144u * 144u);

    // A box over x 0 to 1.5 and z 0 to 1 covers the centre of cell (0, 0) and reaches the
    // footprint of cell (1, 0) (1.2 to 1.8 along x), but not that of cell (0, 1) or (-1, 0).
    physics::BlockBox column;
    column.min = {0.0f, 0.0f, 0.0f};
    column.max = {1.5f, 3.0f, 1.0f};
    column.obstacle = true;
    world.boxes.push_back(column);
    world.rebuild();
    EXPECT_EQ(combat_tests::count_standable_cells(world), 144u * 144u - 2u);

    // A box that only the body collides with does not stop a footprint, nor does a blocking
    // one above the body's reach.
    world.boxes[0].obstacle = false;
    world.rebuild();
    EXPECT_EQ(combat_tests::count_standable_cells(world), 144u * 144u);
    world.boxes[0].obstacle = true;
    world.boxes[0].min.y = 2.0f;
    world.rebuild();
    EXPECT_EQ(combat_tests::count_standable_cells(world), 144u * 144u);
}

TEST(combat_tests, the_report_names_its_fixture) {
    const std::string boss = support::json::write(combat_tests::scene_report(false));
    const std::string map = support::json::write(combat_tests::scene_report(true));
    EXPECT_NE(boss.find("\"fixture\": \"boss\""), std::string::npos) << boss;
    EXPECT_NE(boss.find("\"native_scenes\": 6"), std::string::npos) << boss;
    EXPECT_NE(boss.find("\"rage_requirement_nodes_asserted\": true"), std::string::npos) << boss;
    EXPECT_NE(map.find("\"fixture\": \"map\""), std::string::npos) << map;
    EXPECT_NE(map.find("\"native_scenes\": 10"), std::string::npos) << map;
    EXPECT_NE(map.find("\"rage_requirement_nodes_asserted\": false"), std::string::npos) << map;
    EXPECT_LT(boss.find("\"actual_controller\""), boss.find("\"resolutions\""));
}

TEST(combat_tests, boss_test_warns_strikes_summons_and_enrages_each_boss) {
    headless_fixture::WindowedBase base("boss-test");
    const auto outcome = headless_fixture::run(base.path / "TellwickDunmarrows", {"--boss-test"});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("BOSS_NATIVE_PASSED five_profiles_warning_impact_summons_charge_enrage_desktop_"
                               "compact_rage_requirements"),
              std::string::npos)
        << outcome.err;
    const fs::path artifacts = base.path / "artifacts";
    EXPECT_NE(headless_fixture::read_file(artifacts / "boss-test.json").find("\"fixture\": \"boss\""),
              std::string::npos);
    for (int stage = 0; stage < 6; ++stage)
        for (const char* name : {"warning", "impact", "reinforcements", "enraged"}) {
            const fs::path shot = artifacts / ("boss-" + std::to_string(stage) + "-" + name + ".png");
            EXPECT_TRUE(fs::exists(shot)) << shot;
        }
}

TEST(combat_tests, map_test_photographs_ten_views_and_reports_the_glade) {
    headless_fixture::WindowedBase base("map-test");
    // The map test wins over the boss test when both are given.
    const auto outcome = headless_fixture::run(base.path / "TellwickDunmarrows", {"--boss-test", "--map-test"});
    const std::string& log = outcome.err;
    EXPECT_EQ(outcome.exit_code, 0) << log;
    // The map test logs the boss test's line; what ran shows in the report and the captures.
    EXPECT_NE(log.find("BOSS_NATIVE_PASSED five_profiles_warning_impact_summons_charge_enrage_desktop_compact_rage_"
                       "requirements"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(base.path / "artifacts" / "boss-test.json"));
    EXPECT_FALSE(fs::exists(base.path / "artifacts" / "boss-0-warning.png"));
    EXPECT_NE(log.find("PLAYER_HIT_WITHOUT_FULLSCREEN_RED_OVERLAY_VERIFIED"), std::string::npos) << log;
    EXPECT_NE(log.find("FOREST_MAP_METRICS trees="), std::string::npos) << log;
    EXPECT_NE(log.find("fog_components=0"), std::string::npos) << log;
    const fs::path artifacts = base.path / "artifacts";
    EXPECT_NE(headless_fixture::read_file(artifacts / "map-test.json").find("\"fixture\": \"map\""), std::string::npos);
    const std::string area = headless_fixture::read_file(artifacts / "forest-area.json");
    EXPECT_NE(area.find("\"valid_ground_cell_center_samples\""), std::string::npos) << area;
    EXPECT_NE(area.find("\"grid_area_blocks_squared\": 20736"), std::string::npos) << area;
    for (const char* view : {"overview", "woodland-clearing", "birch-grove", "lumber-camp", "ruins", "farm",
                             "north-border", "east-border", "south-border-compact", "west-border-compact"})
        EXPECT_TRUE(fs::exists(artifacts / (std::string("map-") + view + ".png"))) << view;
}

TEST(combat_tests, guardian_test_engages_leashes_and_photographs_the_sites) {
    headless_fixture::WindowedBase base("guardian-test");
    // The guardian test wins over the other two.
    const auto outcome =
        headless_fixture::run(base.path / "TellwickDunmarrows", {"--map-test", "--guardian-test", "--boss-test"});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err.find("_NATIVE_PASSED"), std::string::npos) << outcome.err;
    const fs::path artifacts = base.path / "artifacts";
    EXPECT_NE(headless_fixture::read_file(artifacts / "guardian-test.json").find("\"sites\": 4"), std::string::npos);
    for (int stage = 0; stage < 7; ++stage) {
        const fs::path shot = artifacts / ("v222-guardian-" + std::to_string(stage) + ".png");
        EXPECT_TRUE(fs::exists(shot)) << shot;
    }
}

}  // namespace
