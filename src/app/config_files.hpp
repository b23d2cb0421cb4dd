#pragma once
// Start-up's loaders of config/combat.json and config/forest.json under the base folder, read
// through the game-file reader. Start-up reports an error as "Invalid combat configuration: " or
// "Forest data: " followed by the text; a file that cannot be read is named in it.
#include <expected>
#include <string>

#include "run/combat.hpp"

namespace config_files {

std::expected<combat::CombatConfig, std::string> load_combat_config();
std::expected<combat::ForestData, std::string> load_forest_data();

}  // namespace config_files
