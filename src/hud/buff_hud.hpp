#pragma once
// The buff strip in the top-left corner: one tile per running timed buff of
// the player with its icon, time left, source count and name.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/commands.hpp"
#include "engine/ui/text.hpp"
#include "world/texture_lookup.hpp"

namespace combat {
struct RunState;
}
namespace engine {
class World;
}

namespace buff_hud {

inline constexpr std::uint64_t TILES = 8;
// The strip's tiles in rows of four, from its place 24 from the top-left corner of the
// hotbar group's canvas.
inline constexpr std::uint64_t COLUMNS = 4;
inline constexpr float STRIP_LEFT = 24.0f;
inline constexpr float TILE_WIDTH = 72.0f;
inline constexpr float TILE_GAP = 12.0f;
// Where the columns of `tiles` shown tiles end, in the canvas's pixels from its left edge; 0 for none.
float shown_right_edge(std::size_t tiles);

struct Tile {
    std::uint64_t index = 0;
};
struct Icon {
    std::uint64_t index = 0;
};
struct Label {
    enum Which : std::uint8_t { Name = 0, Time = 1, Count = 2 };
    std::uint64_t index = 0;
    Which which = Name;
};

struct BuffEntry {
    std::string icon;
    std::string label;
    float time = 0.0f;  // the shortest of its sources
    std::uint8_t count = 1;
};

// Ordering of the tiles by label; unknown labels last.
std::uint64_t tile_rank(std::string_view label);
// Every icon key the buff strip can show.
std::vector<std::string> looked_up_textures();
// The running buffs of a started, unfinished run, merged and in tile order.
std::vector<BuffEntry> collect_buffs(const combat::RunState& state, bool started);
// "4.4s" below ten seconds (rounded up to a tenth), else whole seconds rounded up.
std::string time_text(float seconds);

void spawn_buff_strip(engine::Commands& commands, engine::Entity parent, const texture_lookup::Textures& textures,
                      engine::Handle<engine::Font> font);
void update_buff_strip(engine::World& world);

}  // namespace buff_hud
