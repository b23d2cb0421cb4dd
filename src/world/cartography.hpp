#pragma once

// The HUD's map images: a top-down raster of the glade painted once from the
// block textures, square views cut out of it, the overlay of route, chests,
// guardian camps and the player's arrow, and the round minimap frame. All
// images are 8-bit RGBA, rows along +z, columns along +x.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "run/navigation.hpp"
#include "world/forest_map.hpp"
#include "world/texture_lookup.hpp"

namespace combat {
struct RunState;
}

namespace cartography {

// The HUD's images by texture key.

inline constexpr std::uint32_t RASTER_SIDE = 1152;  // 8 pixels per unit over -72..72
inline constexpr std::uint32_t VIEW_SIDE = 512;

struct MapRaster {
    std::vector<std::uint8_t> pixels;  // RASTER_SIDE x RASTER_SIDE RGBA
};

// One ground cell while the raster is painted.
struct TerrainColumn {
    std::string_view texture;
    std::int32_t top = 0;
    glm::vec3 tint{1.0f};
};

struct MapView {
    std::vector<std::uint8_t> pixels;  // VIEW_SIDE x VIEW_SIDE RGBA
    glm::vec3 centre{0.0f};
    float span = 144.0f;
};

inline constexpr std::array<std::string_view, 19> MAP_TEXTURES{
    "grass_top",   "path_top",    "moss",     "leaves",    "log_top",        "planks",  "sand",
    "coarse_dirt", "gravel",      "farmland", "birch_top", "birch_leaves",   "hay_top", "cliff_stone",
    "rooted_dirt", "moss_ground", "podzol",   "dirt",      "forest_granite",
};

// None while any map texture is missing, not loaded, or not a square RGBA
// image whose pixels are all there.
std::optional<MapRaster> rasterize_terrain(const forest_map::ForestLayout& layout,
                                           const texture_lookup::Textures& images,
                                           const engine::Assets<engine::Image>& store);

MapView sample_map_view(const std::vector<std::uint8_t>& raster, glm::vec3 centre, float span);

void draw_map_overlay(MapView& view, const combat::RunState& run, glm::vec3 player, float heading,
                      const std::optional<navigation::Route>& route);

void round_map_frame(MapView& view);

}  // namespace cartography
