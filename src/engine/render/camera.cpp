/*
 * Builds projection matrices from perspective or orthographic settings and a target size, and
 * reads the near and far distances from whichever kind is held.
 */
#include "engine/render/camera.hpp"

#include <glm/gtc/matrix_transform.hpp>

namespace engine {

namespace {

glm::mat4 orthographic_matrix(const OrthographicProjection& o, glm::vec2 size) {
    float w = size.x, h = size.y;
    switch (o.scaling_mode.kind) {
        case ScalingModeKind::WindowSize: break;
        case ScalingModeKind::Fixed:
            w = o.scaling_mode.width;
            h = o.scaling_mode.height;
            break;
        case ScalingModeKind::FixedVertical:
            h = o.scaling_mode.height;
            // Width follows the target's shape: height 10 on 1920x1080 gives about 17.8. Zero
            // target height would divide by zero, so the view becomes square.
            w = size.y > 0 ? h * size.x / size.y : h;
            break;
        case ScalingModeKind::FixedHorizontal:
            w = o.scaling_mode.width;
            h = size.x > 0 ? w * size.y / size.x : w;
            break;
    }
    w *= o.scale;
    h *= o.scale;
    // The origin is the fraction of the view left of and below zero: width 20 with origin x 0.5
    // spans -10 to 10.
    float left = -w * o.viewport_origin.x, bottom = -h * o.viewport_origin.y;
    return glm::ortho(left, left + w, bottom, bottom + h, o.near, o.far);
}

}  // namespace

glm::mat4 projection_matrix(const Projection& projection, glm::vec2 target_size) {
    if (const auto* p = std::get_if<PerspectiveProjection>(&projection)) {
        // A target of zero height has no ratio, so the stored one is used.
        float aspect = target_size.y > 0 ? target_size.x / target_size.y : p->aspect_ratio;
        return glm::perspective(p->fov, aspect, p->near, p->far);
    }
    return orthographic_matrix(std::get<OrthographicProjection>(projection), target_size);
}

float projection_near(const Projection& projection) {
    return std::visit([](const auto& p) { return p.near; }, projection);
}
float projection_far(const Projection& projection) {
    return std::visit([](const auto& p) { return p.far; }, projection);
}

}  // namespace engine
