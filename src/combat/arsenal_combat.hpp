#pragma once
// The class weapon slots 12 to 31 firing on their own, the hit of a weapon slot with its
// on-hit effect and status, the rage burst, the effect radius of a slot, missile segment tests,
// and the per-step update of the weapon objects (missiles, ground fields, damage over time).
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "run/combat.hpp"

namespace arsenal_combat {

struct Candidate {
    std::uint32_t enemy = 0;
    glm::vec3 position{0.0f};
    float distance_squared = 0.0f;
};

// Fires the owned slots 12 to 31 that are ready and find something, then slots 32 to 119.
void update_weapons(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 player, float yaw,
                    const physics::BlockWorld& world);

// Candidates within `radius` (at least 1) with a clear line, nearest first (stable).
std::vector<Candidate> weapon_candidates(const combat::RunState& state, glm::vec3 player, float radius,
                                         bool skip_returning, const physics::BlockWorld& world);
// Keeps the candidates in the forward cone of the yaw (dot product at least 0.5).
void keep_in_cone(std::vector<Candidate>& candidates, glm::vec3 player, float yaw);
// Sorts enemy ids by squared distance to the point (stable); every id must be a listed enemy.
void order_by_distance(std::vector<std::uint32_t>& ids, glm::vec3 point, const std::vector<combat::Enemy>& enemies);

// The common bookkeeping of a weapon cast.
void cast_bookkeeping(combat::RunState& state, std::uint64_t slot, float cooldown, glm::vec3 from, glm::vec3 to,
                      const combat::CombatConfig& config, bool emit_event = true);
// What follows every weapon cast of slots 12 to 119: the cast shields, talent trigger 7, the
// slot-23 proc and the echo repeats (the echo of these slots lives only here).
void cast_effects(combat::RunState& state, std::uint64_t slot, float player_hp);

// One hit of a weapon slot 12 to 119, with its on-hit effect and status.
void apply_weapon_hit(combat::RunState& state, std::uint32_t enemy, std::uint64_t slot, float damage, glm::vec3 from,
                      const combat::CombatConfig& config, const physics::BlockWorld& world);
void apply_weapon_status(combat::RunState& state, std::uint32_t enemy, std::uint64_t slot);
void release_rage(combat::RunState& state, const combat::CombatConfig& config, const physics::BlockWorld& world);
float effect_radius(const combat::RunState& state, std::uint64_t slot);

std::vector<std::pair<std::uint32_t, float>> collect_segment_hits(const std::vector<combat::Enemy>& enemies,
                                                                  glm::vec3 start, glm::vec3 end,
                                                                  std::span<const std::uint32_t> excluded,
                                                                  std::optional<float> limit);

// Queues a call-of-flame strike for a trigger of slot 78, 82 or 83; each id triggers once.
// The cap, when given, is a value and a count.
void call_of_flame_trigger(combat::RunState& state, std::uint32_t id, std::uint64_t source, glm::vec3 position,
                           std::optional<std::pair<float, std::uint64_t>> cap);

// The per-step update of the weapon objects and timed effects.
void update_effects(combat::RunState& state, float dt, const combat::CombatConfig& config, glm::vec3 player,
                    const physics::BlockWorld& world);

// Whether an enemy burns: a Fire weapon's damage over time still runs on it, or a burn of the
// run's damage-over-time list still has time and fire time left (a burn from a non-Fire weapon
// carries no fire time).
bool is_burning(const combat::RunState& run, std::uint32_t enemy);

// What every weapon cast does besides its attack: the class cast shields, talent trigger 7, the
// slot-23 proc and the echo repeats, queued on the run's cast queue. A repeat from the queue gets
// the shields and the trigger only. `max_health` stands in for the player's maximum health
// outside a forest run.
void on_cast(combat::RunState& run, std::uint64_t slot, float max_health);

// The number of echo repeats one cast earns, drawing from the run's generator (at most 16).
std::uint32_t echo_repeats(combat::RunState& run);

}  // namespace arsenal_combat
