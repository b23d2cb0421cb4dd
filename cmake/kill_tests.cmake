# Apply mode killed at random moments, in processes without a window: `ctest -L kill` picks it out.
set_tests_properties(updater_apply_kills.every_killed_apply_leaves_a_build_that_starts_and_settles PROPERTIES LABELS kill)
