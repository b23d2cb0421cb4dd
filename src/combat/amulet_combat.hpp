#pragma once
// Damage dealt to mobs, counted by damage source, and the owned amulet's effects of a player hit.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "run/combat.hpp"

namespace amulet_combat {

// The index 0 to 128 under which damage dealt to mobs is counted.
using DamageSource = std::size_t;
inline constexpr DamageSource SOURCE_COUNT = 129;
inline constexpr DamageSource AMULETS_AND_TALENTS = 12;
inline constexpr DamageSource THORNS = 13;
inline constexpr DamageSource FIRST_COMPANION = 122;

// The source of a weapon slot: the slot below 12, the slot + 2 from 12 on.
DamageSource damage_source(std::uint64_t slot);

// Deals damage to one mob and counts it; a killed mob goes to the run's kill handling.
void damage_mob(combat::RunState& state, std::uint32_t enemy, float amount, float source_x, float source_z,
                const combat::CombatConfig& config, std::uint8_t style, DamageSource source);

// The owned amulet's on-hit effects of one landed player hit.
void apply_hit_effects(combat::RunState& state, const combat::PlayerHit& hit, const combat::CombatConfig& config,
                       const physics::BlockWorld& world);

// The owned amulet's `shield_on_hit` gains of a self cast of the slot ("Casts grant X% max
// health as shield"), added after the ability's own shield; `max_health` is the player's.
// A cast that has just set a shield of its own (`own_shield`) keeps that shield's time: the
// gain joins the shield and runs out with it. Other casts' gains last until used up.
void add_cast_shields(combat::RunState& state, std::uint64_t slot, float max_health, bool own_shield);

// The summed `second_explosion` fraction of the owned amulet for a slot, scaled by its picks.
float second_explosion_fraction(const combat::RunState& state, std::uint64_t slot);

// --- enemy queries of the amulet effects -----------------------------------------------------

// The ids of the living enemies, not walking home, within `radius` of `center` (bound included),
// in enemy-list order; a field tick strikes these.
std::vector<std::uint32_t> mobs_in_radius(const std::vector<combat::Enemy>& enemies, glm::vec3 center, float radius);

}  // namespace amulet_combat
