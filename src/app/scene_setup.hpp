#pragma once
// The scene every start builds once, before the first frame: the forest
// layout, the sky (cloud layer and sun disc), the player, the mob and
// run-object assets, the loading screen, the HUD, the sun and the camera;
// the glade's chunk meshes follow at the start of the second frame, under
// the loading screen. Most of it comes from the builders of other modules;
// this fixes their order and the texture table they share.

#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"

namespace engine {
class App;
}

namespace launch {

struct ImportedAssets;

// The sun's direction from the origin: a unit vector about 19.9 degrees above the horizon.
inline constexpr float SUN_DIRECTION[3] = {-0.64983755f, 0.33991504f, -0.6798301f};
inline constexpr float SUN_DISC_DISTANCE = 260.0f;
inline constexpr float SUN_DISC_SIZE = 14.0f;
inline constexpr float SUN_LIGHT_DISTANCE = 100.0f;
inline constexpr float CLOUD_HEIGHT = 128.0f;
inline constexpr float CLOUD_SPAN = 256.0f;

// Placed at `distance` along the sun's direction, looking at the origin.
engine::Transform sun_transform(float distance);

// The cloud layer: the downward face of a 256 x 1 x 256 box at height 128,
// its texture spanning it once, a little brighter than the kit's bottom shade.
engine::Mesh cloud_layer_mesh();

// The scene set-up as a start-up system of `app`, and the glade's builder.
void add_scene_setup(engine::App& app);

}  // namespace launch
