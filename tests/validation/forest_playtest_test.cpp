// The forest test in the real game under the offscreen driver: the scripted
// interface scenarios, the run to five bosses and its restart, then the HUD and boss-bar checks of the
// staged scene, their reports and the HUD captures.

#include <gtest/gtest.h>

#include <filesystem>

#include "headless_fixture.hpp"

namespace {

namespace fs = std::filesystem;

TEST(validation_forest_playtest, five_bosses_restart_hud_and_boss_bars_pass) {
    headless_fixture::WindowedBase base("forest-playtest");
    const auto outcome = headless_fixture::run(base.path / "TellwickDunmarrows", {"--forest-test"});
    const std::string& log = outcome.err;
    EXPECT_EQ(outcome.exit_code, 0) << log;
    for (const char* line :
         {"REPLACEMENT_COMPARE_NATIVE_PASSED real_hover_current_item_effects",
          "RUN_OPTIONS_AND_EQUIPMENT_UI_PASSED pending_active_reset_start loot_click_no_spell_rank "
          "inventory_pause_restore",
          "AMULET_UI_PASSED new_legendary_empower_replace_dynamic_choice_count_inventory_pause",
          "SELECTION_CONTROLS_UI_PASSED free_paid_hold_click_disabled_banish_cancel_inventory_"
          "keyboard_pending_pause_compact",
          "FOREST_TEST xp_pause=true chest_transaction=true", "FOREST_TEST guardian_reward=true",
          "FOREST_TEST five_bosses_and_victory=true", "FOREST_PLAYTEST_PASSED",
          "BOSS_BAR_TEST_PASSED {\"awake_guardians\":1,\"bosses\":2,\"crop_tracks_hp\":true,"
          "\"labels_include_name_and_hp\":true,\"native_tellwick_sprites\":true,\"passed\":true,"
          "\"visible_rows\":3}",
          "HUD_TEST_PASSED: {\"clip_width\":330.0,", "M2_SCREENSHOT_CAPTURED"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    const fs::path artifacts = base.path / "artifacts";
    const std::string report = headless_fixture::read_file(artifacts / "forest-playtest.json");
    EXPECT_LT(report.find("\"checks\""), report.find("\"note\""));
    EXPECT_LT(report.find("\"note\""), report.find("\"passed\": true"));
    for (const char* capture :
         {"run-options.png", "equipment-choice.png", "equipment-inventory.png", "amulet-choice.png",
          "amulet-inventory.png", "amulet-replace.png", "balance-v2-replacement-hover.png",
          "selection-reroll.png", "selection-banish.png", "selection-unaffordable.png",
          "selection-compact.png", "forest-upgrade.png", "forest-victory.png", "forest-stage.png"})
        EXPECT_TRUE(fs::exists(artifacts / capture)) << capture;
}

}  // namespace
