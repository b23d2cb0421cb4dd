# The replayed seeds and the clang build's runs: `ctest -L determinism` picks them out.
set_tests_properties(forest_reports.seeds_replay_byte_for_byte
  forest_reports.clang_build_replays_this_builds_runs_byte_for_byte PROPERTIES LABELS determinism)
