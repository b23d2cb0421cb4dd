#pragma once
// The staged combat tests in the real scene: the boss test (--boss-test), the map test
// (--map-test) and the guardian test (--guardian-test). One system serves all three; it
// steps the run by hand, since in these modes the scene's own simulation driver does not
// tick the run.

#include <cstdint>
#include <string>

#include "support/json_writer.hpp"

namespace engine {
class App;
class World;
}  // namespace engine

namespace physics {
struct BlockWorld;
}

namespace combat_tests {

inline constexpr std::uint32_t BOSS_STAGE_FRAMES = 60;
inline constexpr std::uint32_t BOSS_END_FRAME = 360;
inline constexpr std::uint32_t MAP_END_FRAME = 600;
inline constexpr std::uint32_t GUARDIAN_STAGE_FRAMES = 100;
inline constexpr std::uint32_t GUARDIAN_END_FRAME = 700;

// Cell centres of the 144 by 144 glade grid where the player's footprint overlaps no blocking box.
std::uint64_t count_standable_cells(const physics::BlockWorld& world);

// Whether the staged scene is on screen: assets loaded, the enemy models ready and the loading
// screen gone (it stays up a little after the assets are ready; captures need the scene).
bool scene_shown(engine::World& world);

// The shared report of the boss and the map test.
support::json::Node scene_report(bool map);

void run_boss_map_guardian_tests(engine::World& world);
void add_combat_tests(engine::App& app);

}  // namespace combat_tests
