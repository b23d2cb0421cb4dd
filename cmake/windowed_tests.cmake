# Tests that run the real game in a window need the machine's cores for the
# software rasterizer: run each of them alone, so that none of them starves
# under its 120-second watchdog on a two-core machine.
set(windowed_tests
  outfits_test.ten_stages_of_class_one_gear_are_captured_and_reported
  run_results_mode.a_finished_run_shows_its_results_is_credited_and_the_next_run_carries_it
  combat_runtime_m2_playtest.smoke_test_kills_dies_restarts_freezes_and_captures_the_scene
  validation_forest_playtest.five_bosses_restart_hud_and_boss_bars_pass
  combat_runtime_benchmark.three_stages_of_zombies_are_measured_and_reported
  gameplay_m1_playtest.smoke_test_walks_jumps_restarts_pulls_the_camera_in_and_freezes_on_pause
  armory_native.the_scripted_walk_through_the_armory_and_back_from_runs_passes)
set_tests_properties(${windowed_tests} PROPERTIES RUN_SERIAL TRUE)
