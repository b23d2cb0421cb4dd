#pragma once
// The small rules every combat module shares (rolls, hit damage, target counts, maximum health,
// the owned amulet's scale) and the names of the combat records of the run state.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "catalogues/classes/ability_presentation.hpp"
#include "run/combat.hpp"
#include "run/navigation.hpp"

namespace amulets {
struct Definition;
}

namespace class_combat {

inline constexpr std::size_t MAX_MISSILES = 160;
inline constexpr std::size_t MAX_GROUND_EFFECTS = 24;
inline constexpr std::size_t MAX_PISTON_PUSHES = 128;
inline constexpr std::size_t MAX_BLAST_RINGS = 128;
inline constexpr std::uint32_t PLAYER_TARGET = 4294967295u;

// The combat records live in the run state; these are their names here.
using Missile = combat::Missile;
using PistonPush = combat::PistonPush;
using PendingImpact = combat::PendingImpact;
using BlastRing = combat::BlastRing;
using Charge = combat::Charge;
using FlameStrike = combat::FlameStrike;
using FaerieMark = combat::FaerieMark;
using Vulnerability = combat::Vulnerability;
using Extras = combat::Extras;

// The combat extras of a run state.
inline Extras& extras(combat::RunState& state) { return state.extras; }
inline const Extras& extras(const combat::RunState& state) { return state.extras; }

// Lowers the extras' timers by the step (not below 0) and drops expired vulnerabilities.
void run_down(Extras& extras, float dt);

// --- shared rules ----------------------------------------------------------------------------

// One roll of the run's generator in [0, 1].
float roll(combat::RunState& state);
// Takes the next run object id.
std::uint32_t next_object_id(combat::RunState& state);

// A missile of the slot leaving `from` at chest height for the middle of a body at `target`,
// flying long enough to cover `reach` and a quarter second more; takes the next object id.
Missile aimed_missile(combat::RunState& state, std::uint64_t slot, glm::vec3 from, glm::vec3 target, float speed,
                      float damage, float reach, float delay = 0.0f);

bool owns(const combat::RunState& state, std::uint64_t slot);
// The forest data's ability row of a slot; a slot beyond the rows stops the program.
const combat::AbilityDefinition& ability_row(const combat::RunState& state, std::uint64_t slot);
// A talent modifier of a slot: 0 damage, 1 cooldown, 2 count, 3 area, 4 duration, 5 health, 6 effect.
float slot_mod(const combat::RunState& state, std::uint64_t slot, std::size_t modifier);

// The owned amulet's row, or nullptr; and its growth scale (1 at one pick).
const amulets::Definition* owned_amulet(const combat::RunState& state);
float amulet_scale(const combat::RunState& state);
float amulet_damage_bonus(const combat::RunState& state, std::uint64_t slot);
float amulet_area_bonus(const combat::RunState& state, std::uint64_t slot);
std::uint64_t amulet_extra_targets(const combat::RunState& state, std::uint64_t slot);
float amulet_modifier(const combat::RunState& state, std::uint64_t slot, std::uint64_t kind);

// The damage of one hit of a slot with the run's buffs, amulet and berserker rune.
float hit_damage(const combat::RunState& state, std::uint64_t slot);
// The number of targets of a slot (at least 1).
std::uint64_t target_count(const combat::RunState& state, std::uint64_t slot);
// The player's maximum health now.
float max_health(const combat::RunState& state, const combat::CombatConfig& config);
// Whether the run's class learned the talent.
bool learned(const combat::RunState& state, std::string_view talent);
std::uint8_t talent_rank(const combat::RunState& state, std::string_view talent);

// Puts a weapon damage-over-time of the slot on the enemy, or renews the one it has there (whose
// next tick keeps its time).
void renew_weapon_dot(combat::RunState& state, std::uint64_t slot, std::uint32_t enemy, double remaining,
                      float tick_damage, double interval, std::uint32_t ticks);

// Records a presentation event of the slot.
void emit(combat::RunState& state, std::uint64_t slot, ability_presentation::Phase phase, glm::vec3 from, glm::vec3 to);

// The first enemy with the id that is alive and not walking home, or nullptr.
combat::Enemy* live_enemy(combat::RunState& state, std::uint32_t id);

// Whether the line between two points, both raised by 1, is clear of blocking boxes.
bool clear_line(glm::vec3 from, glm::vec3 to, const physics::BlockWorld& world);

float length(glm::vec3 v);
float length_squared(glm::vec3 v);
float horizontal_distance(glm::vec3 a, glm::vec3 b);
// The unit vector of v, or the zero vector when it has no finite inverse length.
glm::vec3 unit_or_zero(glm::vec3 v);

// A stable sort of (id, key) pairs by key in the total order of floats.
void sort_by_key(std::vector<std::pair<std::uint32_t, float>>& pairs);

}  // namespace class_combat
