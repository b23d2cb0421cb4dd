#pragma once
// The "Your build" row of the level-up panel: six slots showing the owned
// abilities, and the tooltip over the hovered one.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/commands.hpp"

namespace engine {
class World;
}
namespace combat {
struct RunState;
struct CombatConfig;
}  // namespace combat
namespace hud {
struct IconCache;
}

namespace build_tooltip {

struct BuildSlot {
    std::uint64_t position = 0;  // 0 to 5
};
struct Overlay {};
struct Panel {};
struct Name {};
struct Body {};

// The row's caption and six slots under `parent`, and the tooltip frame under `layer_root`.
void spawn_build_row(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons);
void spawn_frame(engine::Commands& commands, engine::Entity layer_root, const hud::IconCache& icons);

// Title and body of an owned upgrade; none beyond the table or when not owned.
std::optional<std::pair<std::string, std::string>> slot_text(const combat::RunState& state,
                                                             const combat::CombatConfig& config, std::uint64_t index,
                                                             bool detailed);

// Where the 360-wide panel goes over a slot: left and top in logical pixels.
struct Placement {
    float left = 0.0f;
    float top = 0.0f;
};
Placement place_panel(float slot_x, float slot_y, float slot_height, float scale, float logical_width,
                      float logical_height, float panel_height, const std::string& body);

void update_build_tooltip(engine::World& world);

}  // namespace build_tooltip
