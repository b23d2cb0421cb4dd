#pragma once
// Where the player's hand holds an item: the held item's transform in the item arm's frame,
// which the player, the mobs' held weapons and the preview share.

#include <numbers>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/trigonometric.hpp>
#include <glm/vec3.hpp>

#include "engine/transform.hpp"
#include "preview/held_items.hpp"
#include "scene/animation.hpp"

namespace gameplay {

// An item model's third-person right-hand display: degrees, model pixels, factors.
struct HandDisplay {
    glm::vec3 rotation{0.0f};
    glm::vec3 translation{0.0f};
    glm::vec3 scale{1.0f};
};

// The held item's transform in the item arm's frame.
inline engine::Transform hand_placement_from(const HandDisplay& display, bool slim_arm) {
    constexpr float PI = std::numbers::pi_v<float>;
    const glm::vec3 r = glm::radians(display.rotation);
    const glm::quat rotation = animation::rotation_x(r.x) * animation::rotation_y(r.y) * animation::rotation_z(r.z);
    const glm::vec3 t = display.translation;
    // From the arm's pivot down to the hand.
    const glm::vec3 p(t.x / 16.0f + 1.0f / 16.0f, t.y / 16.0f + 1.0f / 8.0f, t.z / 16.0f - 10.0f / 16.0f);
    engine::Transform placement;
    placement.rotation = animation::rotation_x(-PI / 2.0f) * rotation;
    placement.translation = glm::vec3(p.x, p.z, -p.y);
    if (slim_arm) placement.translation.x -= 1.0f / 32.0f;
    placement.scale = display.scale;
    return placement;
}

inline engine::Transform hand_placement(const std::string& key, bool slim_arm) {
    const class_models::Display display = held_items::hand_transform(key);
    const auto vec3 = [](const class_models::Vec3& v) { return glm::vec3(v[0], v[1], v[2]); };
    return hand_placement_from({vec3(display.rotation), vec3(display.translation), vec3(display.scale)}, slim_arm);
}

}  // namespace gameplay
