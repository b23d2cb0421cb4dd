// --armory-test in the real game on a scratch base folder, and the parts of its
// script that decide what it presses when.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "armory/native_ui_test.hpp"
#include "armory/native_ui_viewer_test.hpp"
#include "meta/profile.hpp"
#include "scene/game_process.hpp"

namespace {

using armory::ArmoryAction;
using armory::ScheduledControl;

// The armory script has to give way when another interface test is asked for on the same command
// line. Its own option does not count as another one, and the other option is noticed with or
// without --armory-test beside it.
TEST(armory_native, other_interface_options_keep_the_script_idle) {
    using Args = std::vector<std::string>;
    EXPECT_FALSE(armory::other_ui_test_requested(Args{"game", "--armory-test"}));
    EXPECT_TRUE(armory::other_ui_test_requested(Args{"game", "--armory-test", "--menus-test"}));
    EXPECT_TRUE(armory::other_ui_test_requested(Args{"--migration-test"}));
    // Whole arguments only, case and all.
    EXPECT_FALSE(armory::other_ui_test_requested(Args{"--menus-test=1", "--Gear-test", "-icons-test"}));
}

// Odd frames must carry no control, so two scheduled controls are at least one frame apart. An
// even frame may be empty too, as 22 and 1200 show. The listed frames then pin the action and the
// way it is pressed.
TEST(armory_native, controls_fall_on_even_frames_with_their_presses) {
    for (std::uint32_t n = 1; n < 1400; n += 2) EXPECT_FALSE(armory::scheduled_control(n)) << n;
    EXPECT_FALSE(armory::scheduled_control(22));
    EXPECT_FALSE(armory::scheduled_control(1200));
    struct Case {
        std::uint32_t frame;
        ArmoryAction action;
        ScheduledControl::Press press;
    };
    // The press is checked beside the action because the same action can come with different
    // presses: talent 2 is taken with the learn key at frame 64 and with the right button at frame
    // 76.
    const Case cases[] = {
        {24, ArmoryAction::of(ArmoryAction::StartingAbility, 0), ScheduledControl::Left},
        {28, ArmoryAction::rotate(1), ScheduledControl::Left},
        {64, ArmoryAction::of(ArmoryAction::Talent, 2), ScheduledControl::LearnKey},
        {68, ArmoryAction::of(ArmoryAction::Talent, 0), ScheduledControl::Right},
        {76, ArmoryAction::of(ArmoryAction::Talent, 2), ScheduledControl::Right},
        {136, ArmoryAction::of(ArmoryAction::Select, 135), ScheduledControl::Left},
        {392, ArmoryAction::of(ArmoryAction::Start), ScheduledControl::Left},
        {1198, ArmoryAction::of(ArmoryAction::ConfirmPerks), ScheduledControl::Left},
    };
    for (const Case& c : cases) {
        const auto control = armory::scheduled_control(c.frame);
        // An assertion rather than an expectation, since the lines below dereference the optional
        // and an empty one must not get that far.
        ASSERT_TRUE(control) << c.frame;
        EXPECT_EQ(control->action, c.action) << c.frame;
        EXPECT_EQ(control->press, c.press) << c.frame;
    }
}

// With no --armory-from the walk begins at frame 1. The option is read wherever it stands among
// the arguments, and also without --armory-test, so the order of the command line does not matter.
TEST(armory_native, a_walk_starts_at_the_first_frame_or_at_a_later_group) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(armory::walk_start_frame(Args{"game", "--armory-test"}), 1u);
    EXPECT_EQ(armory::walk_start_frame(Args{"--armory-test", "--armory-from=584"}), 584u);
    EXPECT_EQ(armory::walk_start_frame(Args{"--armory-from=676"}), 676u);
    EXPECT_EQ(armory::walk_start_frame(Args{"--armory-from=1000", "--armory-test"}), 1000u);
    EXPECT_EQ(armory::walk_start_frame(Args{"--armory-from=1152"}), 1152u);
    EXPECT_EQ(armory::walk_start_frame(Args{"--armory-from=1"}), 1u);
}

TEST(armory_native, seven_talent_rows_need_a_clamped_pitch_and_rotations_compare_by_angle) {
    // The needed height is six pitches plus 162: 6 * 84 + 162 = 666 at the lower limit and 6 * 108
    // + 162 = 810 at the upper. A height of 1000 gives a pitch of 620 / 7, about 88.57, and so
    // about 693.43. The limits join the slope without a jump, as (968 - 380) / 7 is 84 and (1136 -
    // 380) / 7 is 108.
    struct Case {
        float height, needed;
    };
    // Pitch 84 up to a height of 968, 108 from 1136 on, (H - 380) / 7 between.
    for (const Case c : {Case{720.0f, 666.0f}, Case{968.0f, 666.0f}, Case{1000.0f, 6.0f * 620.0f / 7.0f + 162.0f},
                         Case{1136.0f, 810.0f}, Case{1440.0f, 810.0f}})
        EXPECT_NEAR(armory::seven_row_height(c.height), c.needed, 0.01f) << c.height;
    // The first argument of the quaternion is its real part, so this is no rotation at all.
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    // Half a radian about the y axis, so the angle to the identity must come back as 0.5.
    const glm::quat turned = glm::angleAxis(0.5f, glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_NEAR(armory::rotation_angle(identity, turned), 0.5f, 1e-5f);
    // q and -q are the same rotation.
    EXPECT_NEAR(armory::rotation_angle(turned, -turned), 0.0f, 1e-3f);
}

// The whole walk to its end, every group's line; --armory-from stays a developer's way in.
TEST(armory_native, the_scripted_walk_through_the_armory_and_back_from_runs_passes_to_the_end) {
    game_process::ScratchBase base("armory-native-scratch-");
    // The awaited text is one the game is not expected to log, so no ordinary line should count as
    // the end of the walk. The returned log is what all the checks on passed lines read.
    const std::string log = game_process::run_until(base.path / "TellwickDunmarrows", "--armory-test",
                                                    "\x01 never logged", game_process::WALL_GUARD);
    // Neighbouring string literals are joined by the language, so each comma-separated entry is
    // one marker, however many source lines it takes; dropping a comma would merge two markers
    // into one that is not found. Each marker is searched for on its own, so the order in which
    // they were logged is not checked.
    for (const char* line :
         {"ARMORY_NATIVE_PASSED navigation_talents_gates_refund_save_boss_dedup_collection_"
          "cosmetics_codex_rewards_preview_start_compact",
          "RUN_RETURN_NATIVE_PASSED victory_escape_pending_rewards_death_button_fresh_restart_"
          "silent_output",
          "PREVIEW_DRAG_PASSED pressed_surface_yaw_pitch", "PREVIEW_ZOOM_PASSED",
          "TALENT_WIDE_LAYOUT_PASSED all_seven_rows",
          "PREVIEW_IDLE_NATIVE_PASSED actual_limb_motion_hidden_freeze_resume",
          "RESULTS_REDESIGN_NATIVE_PASSED desktop_compact_sorted_damage_14_sources_scroll_empty_"
          "real_model_retry",
          "MENU_READABILITY_NATIVE_PASSED all_seven_compact_pages_full_hd_lobby",
          "SETTINGS_NATIVE_PASSED pause_options_resume_main_menu_categories_sliders_toggles_saved_"
          "defaults_compact",
          "SETTINGS_MAP_RETURN_NATIVE_PASSED paused_map_visible_and_resume",
          "ARSENAL_NATIVE_PASSED class_buttons_starters_six_slots_real_combat_leather_humanoid_boss_muted",
          "CLASS_DEPTH_NATIVE_PASSED 79_nodes_class_switch_purchase_gear_drops_save_reload_"
          "frost_starter_live_snow_golem_muted",
          "MENU_PARITY_NATIVE_PASSED character_preparation_codex_collection_specs_save_reload_wide_compact",
          "MENU_REBUILD_NATIVE_PASSED home_tooltip_gear_context_reward_draft_confirm_undo_refund",
          "FIXED_CLASSES_NATIVE_PASSED two_regular_classes_inspect_only_start_default_and_talent_"
          "replacement_legacy_archive",
          "WARM_MENU_NATIVE_PASSED leather_layers_shield_icon_shared_slot_selection_tooltip_anchor_"
          "compact_large"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The passed lines alone would not show a walk that reported a timeout as well, so that marker
    // must be absent.
    EXPECT_EQ(log.find("PLAYTEST_TIMEOUT"), std::string::npos) << log;
    // The walk leaves a profile among its artifacts. Decoding it shows that the file can be read
    // back as a profile; the values inside are not compared.
    const auto saved =
        profile::decode_profile(game_process::read_file(base.path / "artifacts" / "armory-test-profile.json"));
    ASSERT_TRUE(saved.has_value());
}

}  // namespace
