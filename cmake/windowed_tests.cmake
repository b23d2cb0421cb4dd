# Tests that run the real game in a window need the machine's cores for the
# software rasterizer: run each of them alone, so that none of them starves
# under its 120-second watchdog on a two-core machine.
set(windowed_tests
  outfits_test.ten_stages_of_class_one_gear_are_captured_and_reported
  effects_capture.staged_fight_shows_every_world_effect_and_is_captured_twice
  icon_audit.every_icon_is_exported_and_every_gallery_page_captured
  run_results_mode.a_finished_run_shows_its_results_is_credited_and_the_next_run_carries_it
  combat_runtime_m2_playtest.smoke_test_kills_dies_restarts_freezes_and_captures_the_scene
  validation_forest_playtest.five_bosses_restart_hud_and_boss_bars_pass
  combat_tests.boss_test_warns_strikes_summons_and_enrages_each_boss
  combat_tests.map_test_photographs_ten_views_and_reports_the_glade
  combat_tests.guardian_test_engages_leashes_and_photographs_the_sites
  combat_runtime_benchmark.three_stages_of_zombies_are_measured_and_reported
  gameplay_m1_playtest.smoke_test_walks_jumps_restarts_pulls_the_camera_in_and_freezes_on_pause
  class_scene_forms.cat_bear_shadow_close_camera_and_normal_body_are_captured
  class_scene_classes.consecration_pulse_and_class_ability_offer_are_captured
  class_scene_companions.two_companions_of_four_classes_are_captured
  armory_native.the_scripted_walk_through_the_armory_and_back_from_runs_passes
  armory_native.class_buttons_starters_and_a_live_fight_of_each_class_pass
  armory_native.class_trees_builds_purchase_and_the_frost_fight_pass
  armory_native.every_page_at_two_sizes_and_the_specialisations_pass
  armory_native.rebuilt_menus_and_their_warm_look_pass_to_the_end
  armory_modes.class_gear_walk_equips_replaces_unequips_and_reloads
  armory_modes.roster_selects_all_nine_classes_at_both_sizes)
set_tests_properties(${windowed_tests} PROPERTIES RUN_SERIAL TRUE)

# The menus test in parts, each its own run of the game (`--menus-stages`); `ctest -L menus`
# runs them alone, `ctest -LE menus` leaves them out.
set(menus_parts)
foreach(part 00_03 04_07 08_11 12_15 16_19 20_23 24_27 28_31 32_35 36_39 40_43 44_45)
  list(APPEND menus_parts menus/menus_part.ends_with_its_report_and_a_capture_per_stage/stages_${part})
endforeach()
set_tests_properties(${menus_parts} PROPERTIES RUN_SERIAL TRUE LABELS menus)
