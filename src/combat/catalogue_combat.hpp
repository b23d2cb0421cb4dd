#pragma once
// The catalogue abilities, weapon slots 32 to 119, fired by their weapon kind, and the cast of
// a self-targeted weapon (heals, shields, buffs, immunity).
#include <optional>

#include <glm/vec3.hpp>

#include "combat/arsenal_combat.hpp"
#include "run/combat.hpp"

namespace catalogue_combat {

void update_abilities(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 player, float yaw,
                      const physics::BlockWorld& world);
std::vector<arsenal_combat::Candidate> ability_candidates(const combat::RunState& state, glm::vec3 player, float radius,
                                                          const physics::BlockWorld& world);
// The candidate with the most live enemies within the radius around it (the later one on ties).
glm::vec3 best_field_spot(const combat::RunState& state, const std::vector<arsenal_combat::Candidate>& candidates,
                          float radius);
// A free spot beside the target for a piston, or none.
std::optional<glm::vec3> piston_spot(glm::vec3 player, glm::vec3 target, const physics::BlockWorld& world);
// Applies the self effect of a kind-9 slot.
void apply_self_effect(combat::RunState& state, std::uint64_t slot, const combat::CombatConfig& config);

}  // namespace catalogue_combat
