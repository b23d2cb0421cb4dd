/*
 * Starts the built game as a child process and judges it by exit code, standard output, error text
 * and the startup error log. Tests that damage data, or whose runs write reports, work on an
 * Installation of their own, so the shared game folder stays as it was. A start that fails on its
 * data ends with exit code 2 and a message whose prefix names the failing part. The last test
 * starts no process: it fills an App directly and reads back the plugin names.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_fixtures.hpp"

namespace {

using namespace app_fixtures;

TEST(launch, build_info_prints_the_version) {
    auto result = run_program(GAME_EXECUTABLE, {"--build-info"});
    EXPECT_EQ(result.out, "2.35.0\n");
    EXPECT_EQ(result.exit_code, 0);
}

TEST(launch, modes_that_end_the_process_come_in_their_order) {
    // The update apply is served before the version print. Both write their
    // reports into the base folder, so they run on a copy of the game.
    Installation game(false);
    // The version option comes first on the command line, yet nothing is printed, so the order of
    // the arguments does not decide. The last run below shows the same from the other side:
    // "--validate-forest" is given first and the version still wins.
    auto apply = run_program(game.executable(), {"--build-info", "--apply-update-test"});
    EXPECT_EQ(apply.out, "");
    EXPECT_EQ(apply.exit_code, 1);
    auto probe = run_program(game.executable(), {"--build-info", "--update-probe"});
    EXPECT_EQ(probe.out, "");
    EXPECT_EQ(probe.exit_code, 1);
    // The version print comes before the headless forest run.
    auto version = run_program(GAME_EXECUTABLE, {"--validate-forest", "--build-info"});
    EXPECT_EQ(version.out, "2.35.0\n");
    EXPECT_EQ(version.exit_code, 0);
}

TEST(launch, the_headless_forest_run_skips_the_game_files_check) {
    Installation game(false);
    auto result = run_program(game.executable(), {"--validate-forest"});
    // Code 2 is how a failed start ends. The result of the forest run itself is left open here.
    EXPECT_NE(result.exit_code, 2);
    EXPECT_EQ(result.err.find("Game files are not ready"), std::string::npos);
    EXPECT_FALSE(fs::exists(game.base() / "logs/startup-error.txt"));
}

TEST(launch, missing_run_data_is_fatal_after_the_game_files_check) {
    struct Case {
        const char* file;
        const char* prefix;
    };
    for (const Case& c :
         {Case{"config/combat.json", "Invalid combat configuration: "}, Case{"config/forest.json", "Forest data: "}}) {
        // A fresh installation for each case keeps one file missing at a time, so the message can
        // be tied to that file.
        Installation game;
        fs::remove(game.base() / c.file);
        auto result = run_program(game.executable(), {"--menus-test"});
        EXPECT_EQ(result.exit_code, 2) << c.file;
        EXPECT_TRUE(result.err.starts_with(c.prefix)) << result.err;
        // The log must begin with the same prefix as the error output.
        EXPECT_TRUE(read_file(game.base() / "logs/startup-error.txt").starts_with(c.prefix));
    }
}

// A texture any module looks up is checked at start, whatever kind of key it is: dropped from the
// manifest, the start ends with exit 2 and its name instead of stopping the running game or leaving
// the piece out.
TEST(launch, a_dropped_looked_up_texture_ends_the_start_with_its_name) {
    for (const char* key : {"status_speed", "gear_armor_iron", "gear_pants_diamond", "bow_pull_1", "crossbow_charged",
                            "class_texture_item_tipped_arrow_head", "clouds"}) {
        SCOPED_TRACE(key);
        Installation game;
        const fs::path manifest_path = game.base() / "assets/tellwick/import_manifest.json";
        auto manifest = nlohmann::json::parse(read_file(manifest_path));
        // A count of 0 would mean the manifest never held the key, and the run would then prove
        // nothing about dropping it.
        ASSERT_EQ(manifest["textures"].erase(key), 1u) << "the generated files lack it";
        write_file(manifest_path, manifest.dump());
        auto result = run_program(game.executable(), {"--menus-test"});
        EXPECT_EQ(result.exit_code, 2);
        // The closing newline makes the name match whole; without it, "bow_pull_1" would also be
        // found in a message about "bow_pull_10".
        EXPECT_NE(result.err.find("Texture definition missing: " + std::string(key) + "\n"), std::string::npos)
            << result.err;
    }
}

TEST(launch, broken_run_data_is_reported_with_the_loader_text) {
    Installation game;
    write_file(game.base() / "config/forest.json", "{\"enemies\": [");
    auto forest = run_program(game.executable(), {"--menus-test"});
    EXPECT_EQ(forest.exit_code, 2);
    EXPECT_TRUE(forest.err.starts_with("Forest data: ")) << forest.err;
    // The bare prefix with its newline is 14 characters, so a longer text shows that the loader's
    // own reason follows it.
    EXPECT_GT(forest.err.size(), std::string("Forest data: \n").size());

    // The forest file is still broken at this point, so the combat message also shows that the
    // combat configuration is checked first. "[]" is valid JSON, which means the refusal comes
    // from its form and not from its syntax.
    write_file(game.base() / "config/combat.json", "[]");
    auto combat = run_program(game.executable(), {"--menus-test"});
    EXPECT_EQ(combat.exit_code, 2);
    EXPECT_TRUE(combat.err.starts_with("Invalid combat configuration: ")) << combat.err;
}

}  // namespace

#include "app/launch.hpp"
#include "engine/app.hpp"
#include "validation/validation.hpp"

namespace {

TEST(launch, the_game_plugins_are_added_in_their_order) {
    engine::App app;
    launch::add_game_plugins(app, validation::test_modes());
    // The comparison covers names, number and order, so a plugin added or moved in
    // add_game_plugins needs the same change at the same place here.
    const std::vector<std::string> expected = {
        "GameplayPlugin",        "CombatPlugin",         "HudPlugin",           "InventoryPlugin",
        "VanillaEffectsPlugin",  "DamageNumbersPlugin",  "ForestRuntimePlugin", "MusicPlugin",
        "SettingsPlugin",        "ValidationPlugin",     "MetaPlugin",          "ArmoryPlugin",
        "PreviewPlugin",         "SkinPlugin",           "ToastPlugin",         "LoadingPlugin",
        "CombatParticlesPlugin", "AbilityVisualsPlugin", "GraphicsPlugin",      "UpdatePlugin",
        "MenuLayoutPlugin",
    };
    EXPECT_EQ(app.plugin_names(), expected);
}

}  // namespace
