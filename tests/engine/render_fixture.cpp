/*
 * Builds the view of a camera at a given place, which tests then adjust and put into their frame.
 */
#include "render_fixture.hpp"

#include <glm/gtc/matrix_transform.hpp>

namespace render_test {

engine::ViewSetup camera_looking(glm::vec3 eye, glm::vec3 target, float fov) {
    engine::ViewSetup view;
    glm::vec3 forward = glm::normalize(target - eye);
    // Looking straight up or down, +y would be parallel to the view direction and lookAt would
    // have no sideways axis.
    glm::vec3 up = std::abs(forward.y) > 0.99f ? glm::vec3(0, 0, -1) : glm::vec3(0, 1, 0);
    view.world_from_view = glm::inverse(glm::lookAt(eye, target, up));
    view.projection = engine::PerspectiveProjection{fov, 1.0f, 0.1f, 100.0f};
    view.clear_color = engine::Color::srgb(0.0f, 0.0f, 0.0f);
    view.msaa = engine::Msaa::Off;
    return view;
}

}  // namespace render_test
