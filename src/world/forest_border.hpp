#pragma once

// The blocky mountains that close the glade: column stacks sampled from the
// rim height function, meshed with only their exposed sides and tops, plus
// scrub boxes on the lower slopes.

#include <cstdint>
#include <vector>

#include "engine/assets/asset_store.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "world/forest_world.hpp"

namespace engine {
class Commands;
}

namespace forest_border {

inline constexpr std::int32_t RIM_REACH = 104;
inline constexpr std::int32_t RIM_SIDE = 2 * RIM_REACH + 1;

// Column heights for x, z = -104..104, rows by z.
struct RimHeights {
    std::vector<std::int32_t> heights;
    std::int32_t row_width = RIM_SIDE;

    // 0 outside the grid.
    std::int32_t at(std::int32_t x, std::int32_t z) const;
    // The rim's own blocks: y from 0 up to the column's height.
    bool solid(std::int32_t x, std::int32_t y, std::int32_t z) const { return y >= 0 && y < at(x, z); }
};

RimHeights rim_heights();

// Meshes one height grid into the rim's parts by texture key and the scrub parts.
struct RimParts {
    std::map<std::string, geometry::MeshParts, std::less<>> blocks;
    geometry::MeshParts scrub;
};
RimParts mesh_rim(const RimHeights& grid);

void build_mountain_rim(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                        engine::Assets<engine::StandardMaterial>& materials, const texture_lookup::Textures& textures);

}  // namespace forest_border
