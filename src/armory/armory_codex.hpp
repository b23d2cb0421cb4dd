#pragma once
// The codex: every amulet and piece of jewelry, grouped by class, special abilities, rings,
// trinkets and shared amulets, lit once a run has offered it, with the discovery count.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "armory/armory_state.hpp"
#include "engine/commands.hpp"
#include "hud/hud.hpp"
#include "meta/profile.hpp"
#include "run/combat.hpp"

namespace armory_codex {

inline constexpr std::uint64_t FIRST_ENTRY = 135;

std::uint64_t jewelry_entry(std::uint64_t row);
std::uint64_t amulet_entry(std::uint64_t row);
bool discovered(const std::vector<std::string>& seen, std::string_view prefix, std::uint64_t row);

// The classes in the order their amulet groups are listed: the player's first, the legacy
// explorer last.
std::vector<std::uint64_t> class_order(std::uint64_t player_class);
// The amulet rows of a class group (class 0 is the legacy explorer), of the special
// abilities and of the shared amulets, in row order.
std::vector<std::uint64_t> class_amulets(std::uint64_t class_id);
std::vector<std::uint64_t> special_amulets();
std::vector<std::uint64_t> shared_amulets();

// A titled row with its found / total count; returns the grid its tiles go into.
engine::Entity spawn_discovery_section(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                                       std::string title, std::size_t found, std::size_t total, bool compact);

void spawn_amulet_section(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                          std::uint64_t selected, std::uint32_t menu_width, const std::vector<std::string>& seen,
                          std::string title, const std::vector<std::uint64_t>& rows, float tile_size);

void build_codex(engine::Commands& commands, engine::Entity body, const hud::IconCache& icons,
                 const armory::Armory& armory, const profile::Profile& profile, const combat::ForestData& forest,
                 bool between_runs);

// Every texture key the codex looks up beside the upgrade icons: the amulets' and jewelry's icons.
std::vector<std::string> looked_up_textures();

}  // namespace armory_codex
