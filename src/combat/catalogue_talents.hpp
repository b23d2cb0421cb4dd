#pragma once
// The talent engine: compiled talent effects firing free casts on their triggers, the life
// leech of damage dealt, the enemy scans the hit effects use, the talent area hit, and the
// reactions to one landed player hit (rage, the slot-31 mark, talent effects, named class
// procs, the legacy passives and the owned amulet's on-hit effects).
#include <cstdint>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "catalogues/classes/class_progression.hpp"
#include "run/combat.hpp"

namespace catalogue_talents {

using TalentEffect = class_progression::TalentEffect;
using TalentTrigger = std::uint32_t;
// One landed player weapon hit.
using HitReport = combat::PlayerHit;

// Fires the effects of one trigger: zero or more free casts queued.
void fire_talent_triggers(combat::RunState& state, TalentTrigger kind, std::uint64_t slot, bool critical);
// Trigger 4 and the life leech of the damage dealt by a slot; `cap` is the arena heal cap.
void on_damage_dealt(combat::RunState& state, std::uint64_t slot, float amount, float cap);

// Enemy scans: pairs of (enemy id, squared distance from the reference point), enemy-list order.
using Found = std::vector<std::pair<std::uint32_t, float>>;
Found scan_near_hit(const combat::RunState& state, const HitReport& hit, bool close, const physics::BlockWorld& world);
Found scan_close_to_hit(const combat::RunState& state, const HitReport& hit, bool wide,
                        const physics::BlockWorld& world);
Found scan_half_radius(const combat::RunState& state, const HitReport& hit, float radius,
                       const physics::BlockWorld& world);
Found scan_full_radius(const combat::RunState& state, const HitReport& hit, float radius,
                       const physics::BlockWorld& world);
Found scan_six_around_hit(const combat::RunState& state, const HitReport& hit, const physics::BlockWorld& world);
Found scan_six_around_point(const combat::RunState& state, glm::vec3 point, std::uint32_t excluded,
                            const physics::BlockWorld& world);
Found scan_half_radius_around_point(const combat::RunState& state, glm::vec3 point, std::uint32_t excluded,
                                    float radius, const physics::BlockWorld& world);
std::vector<std::uint32_t> area_hit_targets(const combat::RunState& state, const HitReport& hit, float radius,
                                            const physics::BlockWorld& world);

// Deals `amount` to every enemy near the hit (the target excluded), stunning them when asked.
void area_hit(combat::RunState& state, const HitReport& hit, float amount, float radius, bool stun,
              const combat::CombatConfig& config, const physics::BlockWorld& world);

// Everything that reacts to one landed player weapon hit.
void on_player_hit(combat::RunState& state, const HitReport& hit, const combat::CombatConfig& config,
                   const physics::BlockWorld& world);

}  // namespace catalogue_talents
