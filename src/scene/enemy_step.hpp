#pragma once
// Where an enemy stands between two behaviour sub-steps, which the enemies' visuals and the
// world effects that follow them share.

#include <algorithm>

#include <glm/vec3.hpp>

#include "run/combat.hpp"

namespace combat_runtime {

// Enemy behaviour sub-steps per second.
inline constexpr float STEP_RATE = 30.0f;

inline float step_fraction(const combat::RunState& state) {
    return std::clamp(STEP_RATE * state.separation_timer, 0.0f, 1.0f);
}

inline glm::vec3 interpolated_position(const combat::Enemy& enemy, float fraction) {
    return enemy.previous + fraction * (enemy.position - enemy.previous);
}

}  // namespace combat_runtime
