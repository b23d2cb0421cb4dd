#pragma once
// The armory test's stages around the character viewer (drag, wheel, idle
// animation, the final look of each page) and its readability, options-screen,
// pause-menu and large-map stages. Called by the armory test once per frame for
// its frame ranges; each stage acts and checks as the frame number says.

#include <cstdint>
#include <optional>

#include <glm/gtc/quaternion.hpp>

namespace engine {
class World;
}

namespace armory {

// A value of the preview taken at one frame and compared at a later one.
struct ViewerSnapshot {
    float clock = 0.0f;
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};
// The armory test's memory of it, between frames.
struct ViewerMemory {
    std::optional<ViewerSnapshot> snapshot;
};

// The angle between two unit rotations: twice the arc cosine of the absolute dot product.
float rotation_angle(const glm::quat& a, const glm::quat& b);
// The talent rows' pitch for a menu `height`, and the viewport height all seven rows need.
float talent_row_pitch(float height);
float seven_row_height(float height);

// Frames 220 to 356: viewer, final page captures, idle animation.
void viewer_stages(engine::World& world, std::uint32_t n);
// Frames 428 to 582: compact pages, the options screen, the pause menu, the large map.
void readability_stages(engine::World& world, std::uint32_t n);

}  // namespace armory
