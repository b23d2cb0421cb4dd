/*
 * Turns a generated forest layout into lit, textured meshes and spawns them. The unit blocks of
 * the layout are first gathered into a set that the ground, block and canopy builders share, for
 * dropping hidden faces and for darkening corners near solid blocks. Each builder collects
 * geometry by ground class, texture, leaf type or plant kind, makes one material per group and
 * hands both to the landscape chunk spawner. Lighting is baked into vertex colours, so the corner
 * order of the tables here has to agree with the order in which push_box_face appends vertices.
 * The mountain rim is added last and needs no layout.
 */
#include "world/forest_world.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include <spdlog/spdlog.h>

#include "support/saturate.hpp"
#include "world/forest_border.hpp"
#include "world/texture_lookup.hpp"

namespace forest_world {

namespace {

using forest_map::BlockKey;
using forest_map::BlockKeyHash;
using BlockSet = std::unordered_set<BlockKey, BlockKeyHash>;

// Outward step for each face number: 0 is -z, 1 is +z, 2 is +x, 3 is -x, 4 is the top and 5 the
// bottom. The rest of the file relies on this numbering, for instance when faces below 4 take the
// side texture.
constexpr std::array<BlockKey, 6> FACE_DIRECTIONS{
    {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}}};

// The two axes that span a face, and for each of its four corners the direction along them in
// which that corner lies.
struct FaceAxes {
    BlockKey u, v;
    std::array<std::array<std::int32_t, 2>, 4> signs;  // (su, sv) in corner order
};

// Row k belongs to FACE_DIRECTIONS[k]. The corner order must match the vertices of push_box_face,
// or shading lands on the wrong corners. For the top face the corners run (-x, -z), (-x, +z), (+x,
// +z), (+x, -z), the order build_ground also uses.
constexpr std::array<FaceAxes, 6> FACE_AXES{{
    {{1, 0, 0}, {0, 1, 0}, {{{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}}},
    {{1, 0, 0}, {0, 1, 0}, {{{1, -1}, {1, 1}, {-1, 1}, {-1, -1}}}},
    {{0, 0, 1}, {0, 1, 0}, {{{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}}},
    {{0, 0, 1}, {0, 1, 0}, {{{1, -1}, {1, 1}, {-1, 1}, {-1, -1}}}},
    {{1, 0, 0}, {0, 0, 1}, {{{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}}},
    {{1, 0, 0}, {0, 0, 1}, {{{-1, 1}, {-1, -1}, {1, -1}, {1, 1}}}},
}};

constexpr glm::vec3 UNIT{1.0f, 1.0f, 1.0f};
constexpr const char* FLOOR = "Forest floor";
constexpr const char* BLOCKS = "Forest blocks and undergrowth";
constexpr const char* CANOPY = "Forest canopy";
constexpr const char* GROUNDCOVER = "Forest groundcover";

// Moves a by scale steps along b; scale may be negative, which is how the corner signs are
// applied.
BlockKey add(BlockKey a, BlockKey b, std::int32_t scale = 1) {
    return {a.x + scale * b.x, a.y + scale * b.y, a.z + scale * b.z};
}

// Halves round away from zero. The saturating cast matters because a plain cast of a float outside
// the integer range is undefined.
std::int32_t round_to_int(float value) { return support::saturating_cast<std::int32_t>(std::round(value)); }

// Blocks are centred on whole x and z but stand on whole y, hence rounding for two axes and floor
// for the third: a centre of (3, 2.5, -4) gives the key (3, 2, -4).
BlockKey box_key(glm::vec3 centre) {
    return {round_to_int(centre.x), support::saturating_cast<std::int32_t>(std::floor(centre.y)),
            round_to_int(centre.z)};
}

// The comparison is exact, so a box even slightly off size 1 stays out of the unit set and keeps
// all six faces.
bool is_unit(glm::vec3 size) { return size.x == 1.0f && size.y == 1.0f && size.z == 1.0f; }

// Slow variation over the terrain: the noise coordinate advances by 1 for every 11 world units.
// Boxes use it too, so they follow the shade of the ground at their place.
float ground_brightness(float x, float z) {
    return 0.91f + 0.16f * forest_map::value_noise((x + 31.0f) / 11.0f, (z - 47.0f) / 11.0f);
}

float leaf_brightness(std::int32_t x, std::int32_t z) {
    return 0.91f + 0.14f * forest_map::value_noise(static_cast<float>(x) / 13.0f, static_cast<float>(z) / 13.0f);
}

// Takes the array by value, so the caller's factors stay unchanged.
std::array<float, 4> scaled(std::array<float, 4> factors, float by) {
    for (float& f : factors) f *= by;
    return factors;
}

// Only layout.blocks is read. Details and leaves never enter the set, so they neither hide faces
// nor darken corners.
BlockSet unit_blocks(const forest_map::ForestLayout& layout) {
    BlockSet set;
    for (const forest_map::LayoutBox& box : layout.blocks)
        if (is_unit(box.size)) set.insert(box_key(box.centre));
    return set;
}

// Packs x into the high and z into the low 32 bits. Going through uint32 first keeps a negative z
// from sign-extending over x: (-1, 2) becomes 0xFFFFFFFF00000002. Height is dropped, so a column
// counts once however many leaves it holds.
std::unordered_set<std::uint64_t> canopy_columns(const forest_map::ForestLayout& layout) {
    std::unordered_set<std::uint64_t> columns;
    for (const BlockKey& leaf : layout.leaves)
        columns.insert((std::uint64_t{static_cast<std::uint32_t>(leaf.x)} << 32) | static_cast<std::uint32_t>(leaf.z));
    return columns;
}

// Must pack its key exactly as canopy_columns does.
bool has_column(const std::unordered_set<std::uint64_t>& columns, std::int32_t x, std::int32_t z) {
    return columns.contains((std::uint64_t{static_cast<std::uint32_t>(x)} << 32) | static_cast<std::uint32_t>(z));
}

void build_ground(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                  engine::Assets<engine::StandardMaterial>& materials, const texture_lookup::Textures& textures,
                  const forest_map::ForestLayout& layout, const BlockSet& units) {
    const auto canopy = canopy_columns(layout);
    std::array<geometry::MeshParts, forest_map::GROUND_STYLES.size()> parts;
    for (std::int32_t z = -104; z <= 103; ++z) {
        for (std::int32_t x = -104; x <= 103; ++x) {
            // Trims the square to a disc, testing the cell's lower corner: (103, 14) gives 10805
            // and stays, (103, 15) gives 10834 and is skipped, against a limit of 10816.
            if (x * x + z * z > 104 * 104) continue;
            // The grid check has to come first, since ground_index is only valid inside the field;
            // cells beyond it become dark grass.
            const forest_map::GroundKind kind = forest_map::on_ground_grid(x, z)
                                                    ? layout.ground[forest_map::ground_index(x, z)]
                                                    : forest_map::ground::DARK_GRASS;
            // Same order as the top face row of FACE_AXES, so light[k] reaches the matching
            // vertex.
            const std::array<std::array<std::int32_t, 2>, 4> corners{{{x, z}, {x, z + 1}, {x + 1, z + 1}, {x + 1, z}}};
            std::array<float, 4> light{};
            for (std::size_t k = 0; k < 4; ++k) {
                const auto [vx, vz] = corners[k];
                float occ = 0.0f;
                // Looks at the four columns around the corner. The result depends on the corner
                // alone, so neighbouring cells compute equal light there and no seam shows between
                // them, even across ground classes.
                for (const auto [cx, cz] :
                     {std::array{vx - 1, vz - 1}, std::array{vx - 1, vz}, std::array{vx, vz - 1}, std::array{vx, vz}}) {
                    if (has_column(canopy, cx, cz)) occ += 0.035f;
                    if (units.contains(BlockKey{cx, 0, cz})) occ += 0.065f;
                }
                // Four columns with both leaves and a block would give 1 - 0.4 = 0.6; the floor
                // holds that at 0.68.
                const float occlusion = std::max(1.0f - occ, 0.68f);
                light[k] = ground_brightness(static_cast<float>(vx), static_cast<float>(vz)) * occlusion;
            }
            // The unit box is sunk by half its height, which puts its top face at y = 0.
            push_lit_face(parts[kind], {static_cast<float>(x) + 0.5f, -0.5f, static_cast<float>(z) + 0.5f}, UNIT, 4,
                          light);
        }
    }
    for (std::size_t kind = 0; kind < parts.size(); ++kind) {
        const forest_map::GroundStyle& style = forest_map::GROUND_STYLES[kind];
        const auto material = block_material(materials, textures, style.texture,
                                             tint_bytes(style.tint[0], style.tint[1], style.tint[2]), false);
        geometry::spawn_landscape_chunks(commands, meshes, std::move(parts[kind]), material, FLOOR);
    }
}

void build_blocks(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                  engine::Assets<engine::StandardMaterial>& materials, const texture_lookup::Textures& textures,
                  const forest_map::ForestLayout& layout, const BlockSet& units) {
    const Occupancy solid = [&units](std::int32_t x, std::int32_t y, std::int32_t z) {
        return units.contains({x, y, z});
    };
    // The transparent comparator lets find take a string_view without building a string; a key is
    // allocated only when a texture first occurs.
    std::map<std::string, geometry::MeshParts, std::less<>> by_texture;
    auto add_box = [&](const forest_map::LayoutBox& box) {
        const BlockKey key = box_key(box.centre);
        const float brightness = ground_brightness(box.centre.x, box.centre.z);
        const forest_map::BoxTextures names = forest_map::box_textures(box.kind);
        for (std::uint64_t face = 0; face < 6; ++face) {
            // A face against a unit block cannot be seen. Larger or thinner boxes keep every face,
            // because their key names only the cell of their centre and says nothing about where
            // their sides lie.
            if (is_unit(box.size) && units.contains(add(key, FACE_DIRECTIONS[face]))) continue;
            const std::string_view texture = face < 4 ? names.side : names.end;
            auto found = by_texture.find(texture);
            if (found == by_texture.end())
                found = by_texture.emplace(std::string(texture), geometry::MeshParts{}).first;
            // For a box that is not a unit, corner shading is judged around the cell holding its
            // centre, whatever its extent.
            push_lit_face(found->second, box.centre, box.size, face,
                          scaled(face_occlusion(key, face, solid), brightness));
        }
    };
    for (const auto& box : layout.blocks) add_box(box);
    for (const auto& box : layout.details) add_box(box);
    for (auto& [texture, parts] : by_texture) {
        glm::vec3 tint{0.92f, 0.89f, 0.80f};
        if (texture == "leaves") tint = tint_bytes(129, 153, 86);
        else if (texture == "moss_ground") tint = tint_bytes(194, 202, 157);
        else if (texture == "cliff_stone" || texture == "forest_granite") tint = {0.81f, 0.82f, 0.73f};
        // Only leaves need the cutout; the other textures are drawn opaque and with back faces
        // culled.
        const auto material = block_material(materials, textures, texture, tint, texture == "leaves");
        geometry::spawn_landscape_chunks(commands, meshes, std::move(parts), material, BLOCKS);
    }
}

void build_canopy(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                  engine::Assets<engine::StandardMaterial>& materials, const texture_lookup::Textures& textures,
                  const forest_map::ForestLayout& layout, const BlockSet& units) {
    const Occupancy solid = [&units](std::int32_t x, std::int32_t y, std::int32_t z) {
        return units.contains({x, y, z});
    };
    // A fixed visiting order keeps the vertex order the same in every build.
    std::vector<BlockKey> leaves(layout.leaves.begin(), layout.leaves.end());
    std::sort(leaves.begin(), leaves.end(),
              [](const BlockKey& a, const BlockKey& b) { return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z); });
    geometry::MeshParts common, birch;
    for (const BlockKey& leaf : leaves) {
        geometry::MeshParts& parts = layout.birch_leaves.contains(leaf) ? birch : common;
        const float brightness = leaf_brightness(leaf.x, leaf.z);
        const glm::vec3 centre{static_cast<float>(leaf.x), static_cast<float>(leaf.y) + 0.5f,
                               static_cast<float>(leaf.z)};
        for (std::uint64_t face = 0; face < 6; ++face) {
            const BlockKey n = FACE_DIRECTIONS[face];
            // A face is dropped only when the next two cells outward are both leaves. In a row of
            // leaves at x = 0 to 3, the +x faces of 0 and 1 go, while 2 keeps its face behind leaf
            // 3, so the holes in the cutout texture show more foliage instead of a gap.
            if (layout.leaves.contains(add(leaf, n)) && layout.leaves.contains(add(leaf, n, 2))) continue;
            push_lit_face(parts, centre, UNIT, face, scaled(face_occlusion(leaf, face, solid), brightness));
        }
    }
    struct Group {
        geometry::MeshParts* parts;
        const char* texture;
        glm::vec3 tint;
    };
    for (const Group& group : {Group{&common, "leaves", tint_bytes(127, 151, 78)},
                               Group{&birch, "birch_leaves", tint_bytes(148, 167, 107)}}) {
        const auto material = block_material(materials, textures, group.texture, group.tint, true);
        // block_material turns culling off for cutouts; this restores it for leaves, whose cubes
        // have faces on every exposed side.
        if (engine::StandardMaterial* m = materials.get_mut(material)) m->cull_mode = engine::Face::Back;
        geometry::spawn_landscape_chunks(commands, meshes, std::move(*group.parts), material, CANOPY);
    }
}

float plant_height(forest_map::PlantKind kind) {
    switch (kind) {
        case forest_map::PlantKind::WheatCrop: return 1.0f;
        case forest_map::PlantKind::Fern: return 0.7f;
        case forest_map::PlantKind::Azalea: return 0.65f;
        default: return 0.6f;
    }
}

// Two crossed quads standing diagonally on the ground.
void push_crossed_plant(geometry::MeshParts& parts, glm::vec3 foot, float height) {
    // The quads reach from y = 0, the top of the ground cells, up to height; foot.y is not read.
    const glm::vec3 centre{foot.x, height / 2, foot.z};
    geometry::push_box_face(parts, centre, {0.65f, height, 0.0f}, 0, geometry::WHOLE_TEXTURE);
    geometry::push_box_face(parts, centre, {0.0f, height, 0.65f}, 2, geometry::WHOLE_TEXTURE);
    const float c = std::cos(glm::radians(45.0f)), s = std::sin(glm::radians(45.0f));
    auto turn = [c, s](glm::vec3 d) { return glm::vec3(d.x * c + d.z * s, d.y, d.z * c - d.x * s); };
    // Turns the eight vertices just appended, four per quad, by 45 degrees about the vertical
    // through the centre: an offset of (0.325, 0) in x and z becomes about (0.23, -0.23). Normals
    // are directions, so they turn without the shift. White vertex colours leave the tint to the
    // material.
    for (std::size_t i = parts.positions.size() - 8; i < parts.positions.size(); ++i) {
        parts.positions[i] = centre + turn(parts.positions[i] - centre);
        parts.normals[i] = turn(parts.normals[i]);
        parts.colours[i] = glm::vec4(1.0f);
    }
}

void build_groundcover(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                       engine::Assets<engine::StandardMaterial>& materials, const texture_lookup::Textures& textures,
                       const forest_map::ForestLayout& layout) {
    std::array<geometry::MeshParts, forest_map::PLANT_TEXTURES.size()> parts;
    for (const forest_map::Plant& plant : layout.plants) {
        geometry::MeshParts& target = parts[static_cast<std::size_t>(plant.kind)];
        if (plant.kind == forest_map::PlantKind::Litter) {
            // A box of zero height whose top face serves as the decal, at the height the layout
            // gives.
            push_lit_face(target, plant.position, {0.9f, 0.0f, 0.9f}, 4, {1.0f, 1.0f, 1.0f, 1.0f});
        } else {
            push_crossed_plant(target, plant.position, plant_height(plant.kind));
        }
    }
    for (std::size_t kind = 0; kind < parts.size(); ++kind) {
        // Short grass, fern and azalea, by their PlantKind values; the same index selects the
        // texture, so enum and PLANT_TEXTURES must keep one order.
        const bool green = kind == 0 || kind == 5 || kind == 6;
        const glm::vec3 tint = green ? tint_bytes(143, 164, 100) : glm::vec3(0.86f, 0.84f, 0.72f);
        // The cutout setting also disables culling, which crossed plants need, as each quad is a
        // single face seen from both sides.
        const auto material = block_material(materials, textures, forest_map::PLANT_TEXTURES[kind], tint, true);
        geometry::spawn_landscape_chunks(commands, meshes, std::move(parts[kind]), material, GROUNDCOVER);
    }
}

}  // namespace

// Darkens each corner by the solid cells in the layer in front of the face: the two that share an
// edge with the corner and the one diagonal to it. Results are 1, 0.915 or 0.83 for none, one or
// two of them, and 0.72 when both edge cells are solid.
std::array<float, 4> face_occlusion(BlockKey block, std::uint64_t face, const Occupancy& solid) {
    const FaceAxes& axes = FACE_AXES[face];
    const BlockKey front = add(block, FACE_DIRECTIONS[face]);
    std::array<float, 4> factors{};
    for (std::size_t k = 0; k < 4; ++k) {
        const auto [su, sv] = axes.signs[k];
        const BlockKey side1 = add(front, axes.u, su);
        const BlockKey side2 = add(front, axes.v, sv);
        const BlockKey diagonal = add(side1, axes.v, sv);
        const bool s1 = solid(side1.x, side1.y, side1.z);
        const bool s2 = solid(side2.x, side2.y, side2.z);
        // With both edge cells solid the diagonal is hidden from the corner, so it is not queried.
        if (s1 && s2) {
            factors[k] = 0.72f;
            continue;
        }
        const int count = int{s1} + int{s2} + int{solid(diagonal.x, diagonal.y, diagonal.z)};
        factors[k] = 1.0f - 0.085f * static_cast<float>(count);
    }
    return factors;
}

void push_lit_face(geometry::MeshParts& parts, glm::vec3 centre, glm::vec3 size, std::uint64_t face,
                   const std::array<float, 4>& light) {
    geometry::push_box_face(parts, centre, size, face, geometry::WHOLE_TEXTURE);
    // Relies on push_box_face having just appended exactly four colours; these are overwritten
    // with grey levels in corner order.
    const std::size_t first = parts.colours.size() - 4;
    for (std::size_t k = 0; k < 4; ++k) parts.colours[first + k] = glm::vec4(light[k], light[k], light[k], 1.0f);
}

// Adds a new material on every call, so callers ask once per group rather than once per block.
engine::Handle<engine::StandardMaterial> block_material(engine::Assets<engine::StandardMaterial>& materials,
                                                        const texture_lookup::Textures& textures, std::string_view key,
                                                        glm::vec3 tint, bool cutout) {
    engine::StandardMaterial material;
    material.base_color = engine::Color::srgb(tint.x, tint.y, tint.z);
    if (const auto* texture = texture_lookup::find(textures, key)) {
        material.base_color_texture = *texture;
    } else {
        // The start-up check should have caught it; draw the block untextured rather than stop mid-scene.
        spdlog::warn("Forest world: no texture \"{}\"; its blocks are drawn in their tint alone", key);
    }
    material.perceptual_roughness = 1.0f;
    material.reflectance = 0.0f;
    material.metallic = 0.0f;
    material.emissive = engine::Color::black();
    material.unlit = false;
    material.fog_enabled = true;
    if (cutout) {
        // Masking draws a texel fully or not at all around an alpha of 0.5, so no back-to-front
        // sorting is needed.
        material.alpha_mode = engine::AlphaMode::mask(0.5f);
        material.double_sided = true;
        material.cull_mode = std::nullopt;
    } else {
        material.alpha_mode = engine::AlphaMode::opaque();
        material.double_sided = false;
        material.cull_mode = engine::Face::Back;
    }
    return materials.add(std::move(material));
}

void build_forest_world(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                        engine::Assets<engine::StandardMaterial>& materials, const texture_lookup::Textures& textures,
                        const forest_map::ForestLayout& layout) {
    // Built once, before the builders, which only read it.
    const BlockSet units = unit_blocks(layout);
    build_ground(commands, meshes, materials, textures, layout, units);
    build_blocks(commands, meshes, materials, textures, layout, units);
    build_canopy(commands, meshes, materials, textures, layout, units);
    build_groundcover(commands, meshes, materials, textures, layout);
    forest_border::build_mountain_rim(commands, meshes, materials, textures);
}

}  // namespace forest_world
