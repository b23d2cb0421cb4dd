#pragma once
// Placement of entities. `Transform` is relative to the parent (or the world
// for a root); `GlobalTransform` is the resulting world placement, written
// by `propagate_transforms` in PostUpdate (set `TransformSystems`). Inserting
// a Transform brings a GlobalTransform along, so world placement is always
// readable. Conventions: right-handed, +y up, forward is -z.

#include "engine/world.hpp"

#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

struct Transform {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};

    static Transform identity() { return {}; }
    static Transform from_xyz(float x, float y, float z) { return from_translation(glm::vec3(x, y, z)); }
    static Transform from_translation(glm::vec3 translation);
    static Transform from_rotation(glm::quat rotation);
    static Transform from_scale(glm::vec3 scale);

    Transform with_translation(glm::vec3 value) const;
    Transform with_rotation(glm::quat value) const;
    Transform with_scale(glm::vec3 value) const;
    // Turned so that forward (-z) points at `target`, with `up` as near up as it can be.
    Transform looking_at(glm::vec3 target, glm::vec3 up) const;

    glm::mat4 compute_matrix() const;
    glm::vec3 transform_point(glm::vec3 point) const;
    glm::vec3 forward() const { return rotation * glm::vec3(0.0f, 0.0f, -1.0f); }
    glm::vec3 right() const { return rotation * glm::vec3(1.0f, 0.0f, 0.0f); }
    glm::vec3 up() const { return rotation * glm::vec3(0.0f, 1.0f, 0.0f); }
    void rotate(glm::quat by) { rotation = glm::normalize(by * rotation); }
    void rotate_y(float angle);

    friend bool operator==(const Transform&, const Transform&) = default;
};

// A turn by `angle` radians about the vertical (+y).
inline glm::quat yaw_rotation(float angle) {
    return glm::quat(std::cos(angle / 2.0f), 0.0f, std::sin(angle / 2.0f), 0.0f);
}

struct GlobalTransform {
    glm::mat4 matrix{1.0f};

    static GlobalTransform from(const Transform& transform) { return GlobalTransform{transform.compute_matrix()}; }
    glm::vec3 translation() const { return glm::vec3(matrix[3]); }
    // The placement as translation, rotation and scale (no shear assumed).
    Transform compute_transform() const;
    glm::vec3 transform_point(glm::vec3 point) const { return glm::vec3(matrix * glm::vec4(point, 1.0f)); }
    glm::vec3 forward() const { return glm::normalize(glm::vec3(matrix * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f))); }
    GlobalTransform mul_transform(const Transform& local) const {
        return GlobalTransform{matrix * local.compute_matrix()};
    }

    friend bool operator==(const GlobalTransform&, const GlobalTransform&) = default;
};

template <>
struct ComponentHooks<Transform> {
    static void on_insert(World& world, Entity entity);
};

// The set of the propagation system, for ordering against it.
struct TransformSystems {};

// Writes every GlobalTransform from the Transforms of the entity and its
// ancestors. Entities without Transform cut their subtree off.
void propagate_transforms(World& world);

}  // namespace engine
