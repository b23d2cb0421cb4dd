/*
 * Turns a part number, walk phase, clock and attack progress into angles in radians, keeping no
 * state between calls. For humanoids, humanoid_limb_angles finds the angles and humanoid_limb_pose
 * builds the transform from them. Their arms go through aimed_arm while a held pose is aimed, and
 * otherwise add up walk swing, strike and idle sway. Mob models get a rotation straight from
 * mob_part_rotation, which branches by family.
 */
#include "scene/animation.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace animation {

namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float HEAD_YAW_LIMIT = 1.3089969f;  // 75 degrees
constexpr float SHOULDER = 0.3125f;

// Per side: index 0 the other arm (part 5), 1 the item arm (part 4).
constexpr float BOW_YAW_OFFSET[2] = {-0.5f, 0.1f};
constexpr float CROSSBOW_PITCH_OFFSET[2] = {1.5f, 1.4707963f};
constexpr float CROSSBOW_YAW_OFFSET[2] = {-0.6f, 0.3f};

int side_index(std::uint64_t part) { return part == 4 ? 1 : 0; }
float side_sign(std::uint64_t part) { return part == 4 ? 1.0f : -1.0f; }

void aimed_arm(LimbAngles& out, std::uint64_t part, std::uint64_t kind, float v, float a, float head_pitch,
               float head_yaw, bool& sway) {
    const bool item_arm = part == 4;
    const int side = side_index(part);
    // Bow and crossbow switch the idle sway off, which keeps both arms steady along the line of
    // sight; humanoid_limb_angles adds it for the other poses.
    sway = true;
    switch (kind) {
        case POSE_SPEAR:
            if (item_arm) {
                out.x = std::clamp(head_pitch + PI / 2.0f - 0.8f, -PI / 6.0f, PI / 2.0f);
                out.y = std::clamp(head_yaw + 0.1f, -PI / 3.0f, PI / 3.0f);
            } else {
                out.x = v;
            }
            break;
        case POSE_BOW:
            out.x = head_pitch + PI / 2.0f;
            out.y = head_yaw + BOW_YAW_OFFSET[side];
            sway = false;
            break;
        case POSE_CROSSBOW:
            out.x = head_pitch + CROSSBOW_PITCH_OFFSET[side];
            out.y = head_yaw + CROSSBOW_YAW_OFFSET[side];
            sway = false;
            break;
        case POSE_TRIDENT: out.x = item_arm ? 0.5f * (0.5f * v + PI / 10.0f) + PI : v; break;
        case POSE_HORN:
        case POSE_HORN_ALT:
            if (item_arm) {
                out.x = std::clamp(head_pitch + 1.4835298f, -0.4f, 2.6f);
                out.y = head_yaw + PI / 6.0f;
            } else {
                out.x = v;
            }
            break;
        case POSE_SHIELD:
            if (item_arm) {
                out.x = 0.5f * a + 0.9424779f;
                out.y = PI / 6.0f;
            } else {
                out.x = v;
            }
            break;
        default: break;
    }
}

}  // namespace

// Must name the same kinds as the switch in aimed_arm: a kind added just here would reach its
// default case and leave the arm with nothing but the idle sway.
bool has_held_pose(std::uint64_t kind) {
    switch (kind) {
        case POSE_SPEAR:
        case POSE_BOW:
        case POSE_CROSSBOW:
        case POSE_TRIDENT:
        case POSE_HORN:
        case POSE_HORN_ALT:
        case POSE_SHIELD: return true;
        default: return false;
    }
}

LimbAngles humanoid_limb_angles(std::uint64_t part, std::uint64_t kind, glm::vec3 base, float walk_phase,
                                float amplitude, float clock, float attack, float head_pitch, float head_yaw,
                                bool aiming) {
    LimbAngles out;
    out.base = base;
    const float m = std::clamp(attack, 0.0f, 1.0f);
    // The body twist of a strike: it peaks at 0.2 for m = 0.0625, crosses zero at m = 0.25, swings
    // the other way and is back at zero for m = 1, so a strike ends without a jump.
    const float sigma = m > 0.0f ? 0.2f * std::sin(2.0f * PI * std::sqrt(m)) : 0.0f;
    const float c = std::cos(walk_phase);
    switch (part) {
        case 0:
            out.x = head_pitch;
            out.y = std::clamp(head_yaw, -HEAD_YAW_LIMIT, HEAD_YAW_LIMIT);
            return out;
        case 1: out.y = -sigma; return out;
        case 2: out.x = -1.4f * amplitude * c; return out;
        case 3: out.x = 1.4f * amplitude * c; return out;
        case 4:
        case 5: break;
        default: return out;
    }

    const float u = side_sign(part);
    const float v = u * amplitude * c;
    const float sway_x = -0.05f * u * std::sin(1.34f * clock);
    // Between 0 and 0.1 times the side sign, so each arm leans to its own side and never across
    // the middle.
    const float sway_z = u * (0.05f * std::cos(1.8f * clock) + 0.05f);
    const float a = part == 5 ? v : 0.5f * v + PI / 10.0f;
    bool sway = true;
    if (aiming && has_held_pose(kind)) {
        aimed_arm(out, part, kind, v, a, head_pitch, head_yaw, sway);
    } else {
        out.x = a;
        // Kinds with a held pose skip the strike even when not aiming. Otherwise the pivot's x and
        // z are replaced, while y stays as the caller gave it.
        if (m > 0.0f && !has_held_pose(kind)) {
            // The shoulder follows the body's twist.
            out.base.x = u * SHOULDER * std::cos(sigma);
            out.base.z = u * SHOULDER * std::sin(sigma);
            if (part == 4) {
                // The fourth power of 1 - m makes the arm rise fast and return slowly: the first
                // sine peaks near m = 0.16.
                const float j = (1.0f - m) * (1.0f - m);
                out.x = a + 1.2f * std::sin((1.0f - j * j) * PI) + (head_pitch + 0.7f) * std::sin(m * PI) * 0.75f;
                out.y = -3.0f * sigma;
                out.z = -0.4f * std::sin(m * PI);
            } else {
                out.x = a - sigma;
                out.y = -sigma;
            }
        }
    }
    if (sway) {
        out.x += sway_x;
        out.z += sway_z;
    }
    return out;
}

glm::quat rotation_x(float angle) { return glm::angleAxis(angle, glm::vec3(1.0f, 0.0f, 0.0f)); }
glm::quat rotation_y(float angle) { return glm::angleAxis(angle, glm::vec3(0.0f, 1.0f, 0.0f)); }
glm::quat rotation_z(float angle) { return glm::angleAxis(angle, glm::vec3(0.0f, 0.0f, 1.0f)); }

engine::Transform humanoid_limb_pose(std::uint64_t part, std::uint64_t kind, glm::vec3& base, float walk_phase,
                                     float amplitude, float clock, float attack, float head_pitch, float head_yaw,
                                     bool aiming) {
    const LimbAngles angles =
        humanoid_limb_angles(part, kind, base, walk_phase, amplitude, clock, attack, head_pitch, head_yaw, aiming);
    // Hands the twisted pivot back. Outside a strike the pivot passes through unchanged, so a
    // caller that feeds the result in again would keep an old twist.
    base = angles.base;
    engine::Transform pose = engine::Transform::from_translation(base);
    pose.rotation = rotation_z(angles.z) * rotation_y(angles.y) * rotation_x(angles.x);
    return pose;
}

glm::quat mob_part_rotation(std::uint64_t family, std::uint64_t part, glm::quat rest, float walk_phase, float amplitude,
                            float clock, float attack, float head_pitch, float head_yaw) {
    if (part == 0) {
        return rotation_y(std::clamp(head_yaw, -1.2f, 1.2f)) * rotation_x(std::clamp(head_pitch, -0.8f, 0.8f));
    }
    const float c = std::cos(walk_phase);
    if (family == FAMILY_SPIDER && part >= 10) {
        // Only the eight legs 10 to 17 have a phase; anything above keeps its rest.
        if (part > 17) return rest;
        constexpr float PHASE[4] = {0.0f, PI, PI / 2.0f, 3.0f * PI / 2.0f};
        // Legs share a phase in pairs: 10 and 11 use 0, 12 and 13 use PI. Even and odd legs of a
        // pair then move with opposite signs.
        const float phi = PHASE[(part - 10) / 2];
        const float s = part % 2 == 0 ? 1.0f : -1.0f;
        const float sweep = -0.4f * amplitude * s * std::cos(2.0f * walk_phase + phi);
        const float lift = 0.4f * amplitude * s * std::abs(std::sin(walk_phase + phi));
        // The lift turns the leg in its own frame, then the rest pose applies, and the sweep comes
        // last, about the vertical.
        return rotation_y(sweep) * rest * rotation_z(lift);
    }
    if (family == FAMILY_QUADRUPED) {
        if (part < 2 || part > 5) return rest;
        const float theta = 1.4f * amplitude * c;
        // Parts 2 and 5 swing together against 3 and 4.
        return rest * rotation_x(part == 2 || part == 5 ? theta : -theta);
    }
    // The signs are the reverse of those in humanoid_limb_angles.
    if (part == 2) return rotation_x(1.4f * amplitude * c);
    if (part == 3) return rotation_x(-1.4f * amplitude * c);
    if (part != 4 && part != 5) return rest;

    const float u = side_sign(part);
    const float b = 0.05f * std::cos(1.8f * clock) + 0.05f;
    if (family == FAMILY_ZOMBIE) {
        // The walk term carries no side sign, so both raised arms bob together; a full attack adds
        // 0.2.
        const float x = PI / 2.0f + 0.2f * attack + 0.08f * amplitude * c;
        return rotation_x(x) * rotation_y(0.1f * u) * rotation_z(b * u);
    }
    if (family == FAMILY_SKELETON) {
        return rotation_y(head_yaw + BOW_YAW_OFFSET[side_index(part)]) * rotation_x(head_pitch + PI / 2.0f);
    }
    const float w = amplitude * c;
    if (part == 4) {
        // Peaks at an attack of 0.25, so the blow comes early. The lower bound keeps a negative
        // attack from giving a square root that is not a number.
        const float t = std::sin(PI * std::sqrt(std::max(attack, 0.0f)));
        return rotation_y(-0.35f * t) * rotation_x(1.65f * t + 0.25f - w) * rotation_z(b * u);
    }
    return rotation_x(w) * rotation_z(b * u);
}

}  // namespace animation
