#pragma once
// The floating panel beside a lobby ability tile that shows the ability's codex
// text while the tile is pointed at or focused.

#include <cstdint>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>

namespace engine {
class World;
}

namespace armory_view {

// On a tile that shows the tooltip: its codex id (0 to 134 an upgrade index).
struct AbilityHover {
    std::uint64_t id = 0;
};
struct AbilityTooltip {};
struct AbilityTooltipText {};

// Everything the placement needs, in window pixels except where noted.
struct TooltipGeometry {
    glm::vec2 window{0.0f};  // physical size
    float scale = 1.0f;      // window pixels per menu pixel
    glm::vec2 tile_centre{0.0f};
    glm::vec2 tile_size{0.0f};  // laid-out size times the tile's transform scale
    float tooltip_height = 0.0f;
};

// The panel's left and top in menu pixels, measured from the centred menu frame.
glm::vec2 tooltip_position(const TooltipGeometry& g);

// The first three paragraphs of a codex text, digits grouped.
std::string tooltip_text(std::string_view codex_text);

// Chooses the pointed or focused tile and shows, fills and places the panel.
void update_ability_tooltip(engine::World& world);

}  // namespace armory_view
