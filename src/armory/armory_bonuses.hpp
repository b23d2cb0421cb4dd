#pragma once
// The permanent bonuses the next run starts with: the worn class gear's own figures, then
// the account-wide bonus of every stat kind.

#include <string>
#include <vector>

#include "engine/commands.hpp"
#include "hud/hud.hpp"
#include "meta/meta_progress.hpp"

namespace armory_bonuses {

// The bonus lines in panel order; empty when there are none yet.
std::vector<std::string> bonus_lines(const meta_progress::MetaProgress& meta);

// Fills `parent` with the heading and one line per bonus (or the line saying there are none).
void build_bonus_panel(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                       const meta_progress::MetaProgress& meta);

}  // namespace armory_bonuses
