# The replayed seeds: `ctest -L determinism` picks them out.
set_tests_properties(forest_reports.seeds_replay_byte_for_byte PROPERTIES LABELS determinism)
