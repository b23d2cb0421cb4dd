#pragma once
// Poses of animated bodies: the six parts of a humanoid (player, preview,
// humanoid mobs and run objects) and the parts of mob models by family.
// Pure functions; callers keep the smoothed walk, clock and attack inputs.

#include <cstdint>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/transform.hpp"

namespace animation {

// Held poses with a pose of their own: the weapon slots of the spear, bow,
// crossbow, trident, the two goat horns and the shield.
inline constexpr std::uint64_t POSE_SPEAR = 3;
inline constexpr std::uint64_t POSE_BOW = 4;
inline constexpr std::uint64_t POSE_CROSSBOW = 5;
inline constexpr std::uint64_t POSE_TRIDENT = 6;
inline constexpr std::uint64_t POSE_HORN = 13;
inline constexpr std::uint64_t POSE_HORN_ALT = 14;
inline constexpr std::uint64_t POSE_SHIELD = 17;

bool has_held_pose(std::uint64_t kind);

// Euler angles of a humanoid part about its own axes (applied x, then y,
// then z) and its pivot after the strike's shoulder twist.
struct LimbAngles {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    glm::vec3 base{0.0f};
};

LimbAngles humanoid_limb_angles(std::uint64_t part, std::uint64_t kind, glm::vec3 base, float walk_phase,
                                float amplitude, float clock, float attack, float head_pitch, float head_yaw,
                                bool aiming);

// The part's transform: translation the (possibly twisted) pivot, scale 1,
// rotation Rz(z) * Ry(y) * Rx(x). `base` takes the twisted pivot.
engine::Transform humanoid_limb_pose(std::uint64_t part, std::uint64_t kind, glm::vec3& base, float walk_phase,
                                     float amplitude, float clock, float attack, float head_pitch, float head_yaw,
                                     bool aiming);

// Mob model families.
inline constexpr std::uint64_t FAMILY_ZOMBIE = 0;
inline constexpr std::uint64_t FAMILY_SKELETON = 1;
inline constexpr std::uint64_t FAMILY_SPIDER = 2;
inline constexpr std::uint64_t FAMILY_QUADRUPED = 3;

// The rotation of one part of a mob model; A * B turns by B first.
glm::quat mob_part_rotation(std::uint64_t family, std::uint64_t part, glm::quat rest, float walk_phase, float amplitude,
                            float clock, float attack, float head_pitch, float head_yaw);

glm::quat rotation_x(float angle);
glm::quat rotation_y(float angle);
glm::quat rotation_z(float angle);

}  // namespace animation
