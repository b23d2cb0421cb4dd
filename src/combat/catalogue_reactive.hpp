#pragma once
// The five reactive abilities (spore marks, the combo finisher, soulflame bolts, the hunter's
// mark and the brewing sentry) and the area casts other rules queue, driven once per step.
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "combat/class_combat.hpp"
#include "run/combat.hpp"

namespace catalogue_reactive {

using FaerieMark = class_combat::FaerieMark;

struct FaerieCandidate {
    std::uint32_t enemy = 0;
    std::uint8_t kind = 0;
    float distance_squared = 0.0f;
};
struct SealCandidate {
    std::uint32_t enemy = 0;
    float health_fraction = 0.0f;
    std::uint8_t kind = 0;
    float distance_squared = 0.0f;
};
struct SoulCandidate {
    glm::vec3 position{0.0f};
    std::uint8_t kind = 0;
    float distance_squared = 0.0f;
};

// Sorted candidate lists (see the abilities for their orders).
std::vector<FaerieCandidate> faerie_candidates(const combat::RunState& state, glm::vec3 player, float reach);
std::vector<SealCandidate> seal_candidates(const combat::RunState& state, glm::vec3 player, float reach,
                                           const physics::BlockWorld& world);
std::vector<SoulCandidate> soul_candidates(const combat::RunState& state, glm::vec3 player, float reach,
                                           const physics::BlockWorld& world);

// Reach, target count (1 to 3), cast damage and cast cooldown of a reactive slot.
float reach(const combat::RunState& state, std::uint64_t slot);
std::uint64_t target_count(const combat::RunState& state, std::uint64_t slot);
float cast_cooldown(const combat::RunState& state, std::uint64_t slot);

void update_reactive_abilities(combat::RunState& state, float dt, const combat::CombatConfig& config, glm::vec3 player,
                               const physics::BlockWorld& world);

}  // namespace catalogue_reactive
