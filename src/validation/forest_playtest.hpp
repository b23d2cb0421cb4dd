#pragma once
// The forest test's drivers in the window: the scripted forest run to five
// bosses and its restart, the HUD and boss-bar checks of the staged final
// scene, and the HUD captures that follow.

#include <array>
#include <optional>

#include <glm/vec3.hpp>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "run/physics.hpp"

namespace engine {
class App;
class World;
}  // namespace engine
namespace hud {
struct UiState;
struct IconCache;
}  // namespace hud

namespace validation {

void run_forest_playtest(engine::World& world);
void run_hud_test(engine::World& world);
// While the large map is open: it must show the whole world, drawn this frame.
void check_large_map(const hud::UiState& ui, const hud::IconCache& icons, const engine::Assets<engine::Image>& images);
void run_boss_bar_test(engine::World& world);
void capture_hud_screenshots(engine::World& world);
// The forest test's hold, from its progress: the run stands still while the scripted
// scenarios hold it and once the playtest is complete; the player too once complete.
void hold_for_forest_test(engine::World& world);

// The first candidate that stands free: inside the glade, clear of blocking
// boxes by a 0.3 half-size, and with a clear line to the target.
std::optional<glm::vec3> free_spot_near(const std::array<glm::vec3, 4>& offsets, const physics::BlockWorld& world,
                                        glm::vec3 base, glm::vec3 target);

// Registers the drivers of this file.
void add_forest_drivers(engine::App& app);

}  // namespace validation
