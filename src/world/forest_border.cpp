/*
 * Turns the rim height function into visible mountains. Column heights are sampled into a grid,
 * two noise fields choose each column's textures, and only faces that no neighbouring column hides
 * become mesh parts. The parts are grouped by texture key so that each group is spawned with a
 * single material. The heights come from the same function as the rim's colliders, so shape and
 * collision change together.
 */
#include "world/forest_border.hpp"

#include <string_view>

namespace forest_border {

namespace {

struct ColumnTextures {
    std::string_view stone, crest, top;
    bool mossy_crown = false;  // the two highest blocks show moss on their sides
};

// The offset reads another region of the same noise, which makes the fields look unrelated; scale
// is the size of a patch in world units.
float noise(float x, float z, float dx, float dz, float scale) {
    return forest_map::value_noise((x + dx) / scale, (z + dz) / scale);
}

// Field a, with patches of 13 units, chooses the rock; field b, with patches of 7, chooses what
// grows on it.
ColumnTextures column_textures(std::int32_t x, std::int32_t z, std::int32_t height) {
    const float fx = static_cast<float>(x), fz = static_cast<float>(z);
    const float a = noise(fx, fz, 23.0f, -41.0f, 13.0f);
    const float b = noise(fx, fz, -61.0f, 19.0f, 7.0f);
    ColumnTextures out;
    const std::string_view plain = a < 0.28f ? "cliff_andesite" : "cliff_stone";
    out.stone = a > 0.78f ? "forest_granite" : plain;
    out.crest = height < 8 || a > 0.72f ? std::string_view("rooted_dirt") : plain;
    // Tall columns in low-a patches keep a bare rock top: height 16 with a = 0.2 is andesite up to
    // the top, whatever b says.
    if (height >= 16 && a <= 0.36f) out.top = plain;
    else if (b < 0.30f) out.top = "moss_ground";
    else if (b > 0.78f) out.top = "podzol";
    else out.top = "grass_top";
    out.mossy_crown = b < 0.42f;
    return out;
}

std::string_view block_texture(const ColumnTextures& column, std::int32_t y, std::int32_t height) {
    // Moss takes precedence over the crest. At height 10 a mossy column shows moss at y = 8 and 9,
    // any other its crest at y = 9 only.
    if (column.mossy_crown && y >= height - 2) return "moss_ground";
    if (y == height - 1) return column.crest;
    return column.stone;
}

// Looks up by view first, so a string is built only for a new key. The reference stays valid while
// other keys are added, because std::map does not move its entries.
geometry::MeshParts& parts_for(std::map<std::string, geometry::MeshParts, std::less<>>& map, std::string_view key) {
    auto found = map.find(key);
    if (found == map.end()) found = map.emplace(std::string(key), geometry::MeshParts{}).first;
    return found->second;
}

bool grows_scrub(std::int32_t x, std::int32_t z, std::int32_t height) {
    // The % operator keeps the sign of its left side, so the second step lifts negatives: -40
    // gives -3, then 34. One remainder in 37 passes.
    const std::int32_t remainder = ((11 * z + 7 * x) % 37 + 37) % 37;
    // Must use the same offsets and scale as b in column_textures, so that scrub follows the mossy
    // patches.
    const float b = noise(static_cast<float>(x), static_cast<float>(z), -61.0f, 19.0f, 7.0f);
    return height >= 3 && height <= 21 && remainder == 0 && b < 0.48f;
}

glm::vec3 rim_tint(std::string_view key) {
    if (key == "grass_top") return forest_world::tint_bytes(124, 153, 94);
    if (key == "moss_ground") return forest_world::tint_bytes(183, 196, 148);
    if (key == "podzol" || key == "rooted_dirt") return {0.88f, 0.85f, 0.75f};
    return {0.78f, 0.80f, 0.72f};
}

}  // namespace

std::int32_t RimHeights::at(std::int32_t x, std::int32_t z) const {
    // Height 0 beyond the grid leaves the outward sides of the outermost columns exposed.
    if (x < -RIM_REACH || x > RIM_REACH || z < -RIM_REACH || z > RIM_REACH) return 0;
    return heights[static_cast<std::size_t>(z + RIM_REACH) * static_cast<std::size_t>(row_width) +
                   static_cast<std::size_t>(x + RIM_REACH)];
}

RimHeights rim_heights() {
    RimHeights grid;
    grid.heights.reserve(static_cast<std::size_t>(RIM_SIDE) * RIM_SIDE);
    for (std::int32_t z = -RIM_REACH; z <= RIM_REACH; ++z)
        for (std::int32_t x = -RIM_REACH; x <= RIM_REACH; ++x) grid.heights.push_back(forest_map::rim_height(x, z));
    return grid;
}

RimParts mesh_rim(const RimHeights& grid) {
    const forest_world::Occupancy solid = [&grid](std::int32_t x, std::int32_t y, std::int32_t z) {
        return grid.solid(x, y, z);
    };
    RimParts out;
    for (std::int32_t x = -RIM_REACH; x <= RIM_REACH; ++x) {
        for (std::int32_t z = -RIM_REACH; z <= RIM_REACH; ++z) {
            const std::int32_t height = grid.at(x, z);
            if (height == 0) continue;
            const ColumnTextures textures = column_textures(x, z, height);
            // The order has to match the face numbers below: 0 is -z, 1 is +z, 2 is +x, 3 is -x.
            // Face 4 is the top.
            const std::array<std::int32_t, 4> neighbours{grid.at(x, z - 1), grid.at(x, z + 1), grid.at(x + 1, z),
                                                         grid.at(x - 1, z)};
            for (std::int32_t y = 0; y < height; ++y) {
                const glm::vec3 centre{static_cast<float>(x), static_cast<float>(y) + 0.5f, static_cast<float>(z)};
                const forest_map::BlockKey key{x, y, z};
                geometry::MeshParts& parts = parts_for(out.blocks, block_texture(textures, y, height));
                for (std::uint64_t face = 0; face < 4; ++face) {
                    // A neighbour of height 6 beside a column of height 10 hides y = 0 to 5, so
                    // only 6 to 9 get a face.
                    if (y < neighbours[face]) continue;
                    forest_world::push_lit_face(parts, centre, {1, 1, 1}, face,
                                                forest_world::face_occlusion(key, face, solid));
                }
            }
            // Varies the tops between 0.91 and 1.07 in patches, so that large terraces do not look
            // flat.
            const float brightness =
                0.91f + 0.16f * noise(static_cast<float>(x), static_cast<float>(z), 31.0f, -47.0f, 11.0f);
            std::array<float, 4> light = forest_world::face_occlusion({x, height - 1, z}, 4, solid);
            for (float& f : light) f *= brightness;
            forest_world::push_lit_face(
                parts_for(out.blocks, textures.top),
                {static_cast<float>(x), static_cast<float>(height) - 0.5f, static_cast<float>(z)}, {1, 1, 1}, 4, light);
            if (grows_scrub(x, z, height)) {
                // Half the box's height of 0.48 above the column, so the scrub rests on the top
                // face.
                const glm::vec3 centre{static_cast<float>(x), static_cast<float>(height) + 0.24f,
                                       static_cast<float>(z)};
                for (std::uint64_t face = 0; face < 6; ++face)
                    forest_world::push_lit_face(out.scrub, centre, {0.9f, 0.48f, 0.85f}, face, {1, 1, 1, 1});
            }
        }
    }
    return out;
}

void build_mountain_rim(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                        engine::Assets<engine::StandardMaterial>& materials, const texture_lookup::Textures& textures) {
    RimParts parts = mesh_rim(rim_heights());
    for (auto& [key, block_parts] : parts.blocks) {
        const auto material = forest_world::block_material(materials, textures, key, rim_tint(key), false);
        // Moves the vertices out, so parts.blocks holds nothing of use after this loop.
        geometry::spawn_landscape_chunks(commands, meshes, std::move(block_parts), material, "Mountain rim");
    }
    if (parts.scrub.positions.empty()) return;
    const auto material =
        forest_world::block_material(materials, textures, "leaves", forest_world::tint_bytes(129, 153, 86), true);
    // Scrub boxes are closed, so their back faces are never seen and can be culled.
    if (engine::StandardMaterial* scrub = materials.get_mut(material)) {
        scrub->double_sided = false;
        scrub->cull_mode = engine::Face::Back;
    }
    geometry::spawn_landscape_chunks(commands, meshes, std::move(parts.scrub), material, "Hillside scrub");
}

}  // namespace forest_border
