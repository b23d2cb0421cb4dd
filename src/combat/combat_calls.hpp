#pragma once
// The combat layer's side of the run rules: the table of calls a run is made with
// (combat::new_run_state(config, combat_calls::table())).
#include "run/combat_calls.hpp"

namespace combat_calls {

// Every entry filled, for the whole process.
const CombatCalls& table();

}  // namespace combat_calls
