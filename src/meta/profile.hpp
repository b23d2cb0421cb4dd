#pragma once
// The player's profile: the report forms of the run options and of a run's talent reward.
#include "meta/meta_progress.hpp"
#include "run/run_rules.hpp"
#include "support/json_writer.hpp"

namespace profile {

// {"damage", "density", "health", "speed"}: the four percentages, keys in byte order.
support::json::Node run_options_json(const run_rules::RunOptions& options);
// {"base", "options_bonus", "total"}.
support::json::Node talent_reward_json(const meta_progress::TalentReward& reward);

}  // namespace profile
