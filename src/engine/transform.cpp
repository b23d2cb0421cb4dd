/*
 * Builds and converts entity placements and carries them down the hierarchy. Inserting a Transform
 * gives the entity a provisional GlobalTransform, and propagate_transforms later replaces it with
 * the product of the matrices from the root down. The walk stamps a change only where the matrix
 * differs.
 */
#include "engine/transform.hpp"

#include <glm/gtc/matrix_transform.hpp>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/matrix_decompose.hpp>

namespace engine {

Transform Transform::from_translation(glm::vec3 translation) {
    Transform transform;
    transform.translation = translation;
    return transform;
}

Transform Transform::from_rotation(glm::quat rotation) {
    Transform transform;
    transform.rotation = rotation;
    return transform;
}

Transform Transform::from_scale(glm::vec3 scale) {
    Transform transform;
    transform.scale = scale;
    return transform;
}

Transform Transform::with_translation(glm::vec3 value) const {
    Transform copy = *this;
    copy.translation = value;
    return copy;
}

Transform Transform::with_rotation(glm::quat value) const {
    Transform copy = *this;
    copy.rotation = value;
    return copy;
}

Transform Transform::with_scale(glm::vec3 value) const {
    Transform copy = *this;
    copy.scale = value;
    return copy;
}

Transform Transform::looking_at(glm::vec3 target, glm::vec3 up) const {
    Transform copy = *this;
    const glm::vec3 direction = target - translation;
    // A target at the current position gives no direction, so the rotation is kept and normalizing
    // a zero vector is avoided.
    if (glm::dot(direction, direction) <= 0.0f) {
        return copy;
    }
    // Forward is -z, so the +z axis points away from the target. From the origin towards (0,0,-5)
    // with +y up, back is (0,0,1) and right is (1,0,0), which is the identity rotation.
    const glm::vec3 back = glm::normalize(-direction);
    glm::vec3 right = glm::cross(up, back);
    // The cross product vanishes when up is parallel to back. The fallback crosses with x unless
    // back lies mostly along x, and then with z, so the result cannot vanish again.
    if (glm::dot(right, right) <= 1e-12f) {
        // Looking straight along `up`: any right angle will do.
        right = glm::cross(glm::abs(back.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 0, 1), back);
    }
    right = glm::normalize(right);
    const glm::vec3 true_up = glm::cross(back, right);
    copy.rotation = glm::normalize(glm::quat_cast(glm::mat3(right, true_up, back)));
    return copy;
}

glm::mat4 Transform::compute_matrix() const {
    glm::mat4 matrix = glm::mat4_cast(rotation);
    // Scaling the columns applies scale before rotation, the same order as transform_point.
    matrix[0] *= scale.x;
    matrix[1] *= scale.y;
    matrix[2] *= scale.z;
    matrix[3] = glm::vec4(translation, 1.0f);
    return matrix;
}

glm::vec3 Transform::transform_point(glm::vec3 point) const { return translation + rotation * (scale * point); }

void Transform::rotate_y(float angle) { rotate(glm::angleAxis(angle, glm::vec3(0.0f, 1.0f, 0.0f))); }

Transform GlobalTransform::compute_transform() const {
    Transform transform;
    glm::vec3 skew;
    glm::vec4 perspective;
    // Skew is discarded, so a sheared matrix, as a rotated child of an unevenly scaled parent can
    // have, is not reproduced exactly.
    glm::decompose(matrix, transform.scale, transform.rotation, transform.translation, skew, perspective);
    return transform;
}

void ComponentHooks<Transform>::on_insert(World& world, Entity entity) {
    // An existing GlobalTransform is left alone. A new one ignores any parent until the next
    // propagation.
    if (!world.has<GlobalTransform>(entity)) {
        world.insert(entity, GlobalTransform::from(*world.get<Transform>(entity)));
    }
}

namespace {

void propagate_subtree(World& world, Storage<Transform>& locals, Storage<GlobalTransform>& globals, Entity entity,
                       const glm::mat4& parent_matrix, Tick tick) {
    const Transform* local = locals.get(entity);
    if (local == nullptr) {
        return;
    }
    const glm::mat4 matrix = parent_matrix * local->compute_matrix();
    // The lookup uses the index alone, so the full entity stored there is compared before the slot
    // is reused.
    const std::uint32_t position = globals.position_of(entity.index);
    if (position != StorageBase::ABSENT && globals.entities()[position] == entity) {
        // Written only when it moved, so Changed<GlobalTransform> means movement.
        if (globals.value_at(position).matrix != matrix) {
            globals.value_at(position).matrix = matrix;
            globals.ticks_at(position).changed = tick;
        }
    } else {
        globals.insert(entity, GlobalTransform{matrix}, tick);
    }
    // Children are visited even if this matrix stayed the same, since their own Transforms may
    // have changed.
    for (Entity child : world.children_of(entity)) {
        propagate_subtree(world, locals, globals, child, matrix, tick);
    }
}

}  // namespace

void propagate_transforms(World& world) {
    Storage<Transform>* locals = world.storage<Transform>();
    if (locals == nullptr) {
        return;
    }
    Storage<GlobalTransform>& globals = world.storage_or_create<GlobalTransform>();
    // Read once, so every change in this pass carries the same tick.
    const Tick tick = world.change_tick();
    const glm::mat4 identity(1.0f);
    // Copy: inserting GlobalTransforms does not touch the Transform storage,
    // but keep the walk independent of it anyway.
    const std::vector<Entity> candidates = locals->entities();
    for (Entity entity : candidates) {
        // Walks start only at entities without a parent; the rest are reached through recursion,
        // after their parent's matrix is known.
        if (world.parent_of(entity).is_placeholder()) {
            propagate_subtree(world, *locals, globals, entity, identity, tick);
        }
    }
}

}  // namespace engine
