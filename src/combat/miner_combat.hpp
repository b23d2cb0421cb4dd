#pragma once
// Damage to the player: immunity, damage reduction with its cap, the absorb shield and its
// break, the legacy guards, and the chain of last stands before the run is lost. Also the
// queueing of a named free cast.
#include <cstddef>
#include <string_view>

#include "run/combat.hpp"

namespace miner_combat {

// The amulet death ward's cooldown among the run's effect timers.
inline constexpr std::size_t DEATH_WARD_TIMER = 5;

// The one way damage reaches the player during a run.
void damage_player(combat::RunState& state, const combat::CombatConfig& config, float amount);

// Stores `seconds` under `key` in the talent cooldowns and queues the ability's weapon slot.
// An ability id without a weapon slot stops the program.
void queue_named_cast(combat::RunState& state, std::string_view key, float seconds, std::string_view ability);

// The legacy capstone flags 1 to 9 of a class-less run (flags 1 to 6 are kept by the run).
bool legacy_flag(const combat::RunState& state, std::size_t flag);

}  // namespace miner_combat
