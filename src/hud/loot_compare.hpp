#pragma once
// The warning on a loot card whose amulet would replace the one the run
// carries: a row naming it, and on hover a tooltip with what would be lost.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/commands.hpp"

namespace engine {
class World;
}
namespace combat {
struct RunState;
}
namespace hud {
struct IconCache;
}

namespace loot_compare {

struct Replacement {
    std::uint64_t card = 0;
};
struct ReplacementIcon {
    std::uint64_t card = 0;
};
struct ReplacementName {
    std::uint64_t card = 0;
};
struct CompareTooltip {};
struct CompareText {};

engine::Entity spawn_compare_tooltip(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons);
engine::Entity spawn_replacement_row(engine::Commands& commands, engine::Entity card, const hud::IconCache& icons,
                                     std::uint64_t card_index);

// Whether card `card` offers an amulet other than the one the run owns.
bool replaces_owned(const combat::RunState& state, std::uint64_t card);
// The tooltip text of the owned amulet, digits grouped.
std::string owned_text(const combat::RunState& state);
// Lines of a tooltip text, 32 bytes a line, every line at least one.
std::uint64_t text_lines(const std::string& text);
// The tooltip's left and top for a pointer in a W x H window.
std::pair<float, float> place_tooltip(float x, float y, float width, float height, float panel_height,
                                      const std::string& text);

void update_comparison(engine::World& world);

}  // namespace loot_compare
