// The forest test in the real game under the offscreen driver: the scripted
// interface scenarios, the run to five bosses and its restart, then the HUD and boss-bar checks of the
// staged scene, their reports and the HUD captures.

#include <gtest/gtest.h>

#include <filesystem>

#include "headless_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// One run of the game supplies all the evidence, checked in three ways: marker lines in the log,
// the key order of the written report, and the presence of the captures. The checks are EXPECTs,
// so a failed run still lists each marker and capture that is missing, which shows how far the
// script got.
TEST(validation_forest_playtest, five_bosses_restart_hud_and_boss_bars_pass) {
    // The base must outlive the last check, because its destructor deletes the folder that holds
    // the artifacts. It starts with only the program and links to assets and config, so a capture
    // found later was made by this run and not left by an earlier one.
    headless_fixture::WindowedBase base("forest-playtest");
    const auto outcome = headless_fixture::run(base.path / "TellwickDunmarrows", {"--forest-test"});
    // The markers are looked for in the error stream; the run's standard output is not examined.
    const std::string& log = outcome.err;
    EXPECT_EQ(outcome.exit_code, 0) << log;
    // Each entry is searched from the start of the log, so the order of the lines is not checked.
    // Some entries are deliberately partial: the one ending in boosted_radius= stops before the
    // value, and the HUD entry stops after its first key. The boss-bar entry holds a whole report,
    // in which 2 bosses and 1 awake guardian account for the 3 visible rows. Neighbouring literals
    // without a comma join into one entry, so a dropped comma would merge two markers into a line
    // that is never printed.
    for (const char* line :
         {"REPLACEMENT_COMPARE_NATIVE_PASSED real_hover_current_item_effects",
          "RUN_OPTIONS_AND_EQUIPMENT_UI_PASSED pending_active_reset_start loot_click_no_spell_rank "
          "inventory_pause_restore",
          "AMULET_UI_PASSED new_legendary_empower_replace_dynamic_choice_count_inventory_pause",
          "VANILLA_WIND_WOLF_PASSED entity_model_counter_rotation_gust_frames_tame_red_collar_no_yellow_windup",
          "VANILLA_FIRE_AND_POTION_PASSED isolated_fire_frames_tinted_bottle_splash_cloud",
          "VANILLA_INVENTORY_AND_EFFECTS_PASSED hover_ring_hover_amulet_E_toggle_I_no_inventory_fire_tnt_fuse_"
          "flash_explosion",
          "DAMAGE_NUMBERS_UI_PASSED actual_hits_normal_critical_projection_pause TNT_block_icon",
          "CONTENT_POOL_UI_PASSED bow_poison_wolf_clicks_six_ability_slots_dynamic_hotbar",
          "SELECTION_CONTROLS_UI_PASSED free_paid_hold_click_disabled_banish_cancel_inventory_"
          "keyboard_pending_pause_compact",
          "CHEST_NUMBERS_NATIVE_PASSED gold_kills_hp_damage_grouping",
          "KBALANCE_V2_NATIVE_PASSED rolled_projectiles_compact_compare_boosted_radius=",
          "SNEAK_HUD_NATIVE_PASSED held_shift_pose_release_clock_next_boss_gold_chest_price_desktop_compact",
          "GLOBAL_SELECTION_RAGE_NATIVE_PASSED chest_mouse_held_reroll_banish_keyboard_guardian_paid_global_"
          "counts_queue_pause_rage67_cooldown_desktop_compact",
          "FOREST_TEST xp_pause=true chest_transaction=true",
          "FOREST_TEST guardian_reward=true",
          "FOREST_TEST five_bosses_and_victory=true",
          "FOREST_PLAYTEST_PASSED",
          "BOSS_BAR_TEST_PASSED {\"awake_guardians\":1,\"bosses\":2,\"crop_tracks_hp\":true,"
          "\"labels_include_name_and_hp\":true,\"native_tellwick_sprites\":true,\"passed\":true,"
          "\"visible_rows\":3}",
          "HUD_TEST_PASSED: {\"clip_width\":330.0,",
          "M2_SCREENSHOT_CAPTURED"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    const fs::path artifacts = base.path / "artifacts";
    // An unreadable report comes back as an empty string rather than an error, and then the first
    // comparison below fails.
    const std::string report = headless_fixture::read_file(artifacts / "forest-playtest.json");
    // Comparing positions checks that the keys are written in the order checks, note, passed. A
    // missing key gives npos, the largest possible position, so losing checks fails this line and
    // losing note fails the next.
    EXPECT_LT(report.find("\"checks\""), report.find("\"note\""));
    // The space after the colon matters: the report file is spaced out, while the reports in the
    // log lines above are compact.
    EXPECT_LT(report.find("\"note\""), report.find("\"passed\": true"));
    // Only existence is tested, not what the pictures show, so a scene that draws wrongly but
    // still saves its capture passes here. The names must match those the game writes; renaming a
    // capture there means changing it here too. The failure message names the absent file.
    for (const char* capture : {"run-options.png",
                                "equipment-choice.png",
                                "equipment-inventory.png",
                                "amulet-choice.png",
                                "amulet-inventory.png",
                                "amulet-replace.png",
                                "balance-v2-replacement-hover.png",
                                "selection-reroll.png",
                                "selection-banish.png",
                                "selection-unaffordable.png",
                                "selection-compact.png",
                                "content-choices.png",
                                "content-build.png",
                                "content-full-build.png",
                                "cards-compact.png",
                                "inventory-compact.png",
                                "vanilla-fire-tnt.png",
                                "vanilla-tnt-flash.png",
                                "vanilla-tnt-explosion.png",
                                "vanilla-potion-flight.png",
                                "vanilla-potion-splash.png",
                                "vanilla-potion-cloud.png",
                                "vanilla-wind-wolf.png",
                                "vanilla-wind-rotated.png",
                                "vanilla-wind-impact.png",
                                "vanilla-wind-dissipate.png",
                                "vanilla-chest-numbers.png",
                                "weapon-upgrades-compact.png",
                                "weapon-upgrades-desktop.png",
                                "balance-v2-compare-compact.png",
                                "balance-v2-boosted-radius.png",
                                "sneak-hud-desktop.png",
                                "sneak-hud-compact.png",
                                "guardian-0.png",
                                "guardian-1.png",
                                "guardian-2.png",
                                "v220-treasure-wide.png",
                                "v220-treasure-banish-wide.png",
                                "v220-treasure-compact.png",
                                "v220-treasure-banish-compact.png",
                                "v220-rage-compact.png",
                                "v220-rage-wide.png",
                                "forest-upgrade.png",
                                "forest-victory.png",
                                "vanilla-walk-0.png",
                                "vanilla-walk-1.png",
                                "vanilla-walk-2.png",
                                "hud-xp-quarter.png",
                                "hud-xp-three-quarters.png",
                                "forest-map.png",
                                "hud-restored.png",
                                "forest-stage.png"})
        EXPECT_TRUE(fs::exists(artifacts / capture)) << capture;
}

}  // namespace
