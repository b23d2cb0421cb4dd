#pragma once

// Meshes built in code. Every mesh the game makes at run time is a list of
// quads: four vertices in a fixed corner order plus six indices, appended
// to a MeshParts and turned into an engine mesh by build_mesh. Builders may
// edit the last four vertices of a face right after pushing it, so the
// corner order and the baked face shades are part of the contract.
//
// Box faces are numbered 0 to 5: -z, +z, +x, -x, +y, -y. Model cuboids are
// in sixteenths of a block, in a model space whose x and y point the other
// way from the world's: a model point (x, y, z) lies at (-x/16, -y/16, z/16).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/assets/asset_store.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"

namespace engine {
class Commands;
}

namespace geometry {

// A mesh under construction: four equal-length vertex lists, four vertices
// per quad, and the quads' indices.
struct MeshParts {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<std::uint32_t> indices;
    std::vector<glm::vec4> colours;
};

// Top-left corner (u, v), width and height, in texture coordinates (v down);
// the whole texture unless given.
struct TextureRect {
    float u = 0.0f;
    float v = 0.0f;
    float w = 1.0f;
    float h = 1.0f;
};

inline constexpr TextureRect WHOLE_TEXTURE{0.0f, 0.0f, 1.0f, 1.0f};

// The baked shade of each face: 0.8 along z, 0.6 along x, 1.0 top, 0.5 bottom.
inline constexpr float FACE_SHADES[6] = {0.8f, 0.8f, 0.6f, 0.6f, 1.0f, 0.5f};

// Appends one face of the box of this centre and full edge size. A face
// number above 5 stops the program.
void push_box_face(MeshParts& parts, glm::vec3 centre, glm::vec3 size, std::uint64_t face, TextureRect rect);

// A box face as a block shows it: the face's texture reads the right way round
// seen from outside (a plain box face shows it mirrored). Block models that
// carry writing or a picture use this; the world's chunks keep their own order.
void push_block_face(MeshParts& parts, glm::vec3 centre, glm::vec3 size, std::uint64_t face, TextureRect rect);

// Appends the six faces of a model cuboid textured by the box layout at
// texel offset (tex_u, tex_v) of a tex_width x tex_height texture. Inflate
// grows the geometry on every side, not the texture rectangles.
void push_model_box(MeshParts& parts, glm::vec3 from, glm::vec3 size, float tex_u, float tex_v, float tex_width,
                    float tex_height, glm::vec3 inflate, bool mirror);

engine::Mesh build_mesh(MeshParts parts);
// A mesh of positions, normals, texture coordinates and indices alone (no colours).
engine::Mesh mesh_of(std::vector<glm::vec3> positions, std::vector<glm::vec3> normals, std::vector<glm::vec2> uvs,
                     std::vector<std::uint32_t> indices);

// Rebuilds one mesh from the opaque texels of an image (alpha 26 or more):
// every kept texel of every quad becomes its own flat quad. None when the
// mesh lacks one of the four vertex attributes or has another element width.
std::optional<engine::Mesh> cut_out_mesh(const engine::Mesh& mesh, std::uint32_t width, std::uint32_t height,
                                         std::span<const std::uint8_t> pixels);

// cut_out_mesh over a list whose entries carry the caller's data along; no
// result at all when any mesh cannot be cut.
template <class Data>
std::optional<std::vector<std::pair<engine::Mesh, Data>>> cut_out_texels(
    std::vector<std::pair<engine::Mesh, Data>> items, std::uint32_t width, std::uint32_t height,
    std::span<const std::uint8_t> pixels) {
    for (auto& item : items) {
        std::optional<engine::Mesh> cut = cut_out_mesh(item.first, width, height, pixels);
        if (!cut) return std::nullopt;
        item.first = std::move(*cut);
    }
    return items;
}

// --- block models ---------------------------------------------------------

// One quad of the arrow: corners in its drawing frame (x along the arrow),
// rectangle in texels of the 32-texel texture.
void push_arrow_quad(MeshParts& parts, const std::array<glm::vec3, 4>& corners, TextureRect rect);

engine::Mesh arrow_mesh();
// Two upright quads crossed along -Z, each carrying the whole image on both
// faces: an arrow drawn from a single item picture, seen from any side.
engine::Mesh crossed_quads_mesh();
engine::Mesh chest_mesh();
engine::Mesh shield_mesh();
engine::Mesh trident_mesh();
// A one-block slab of voxels, one per pixel with alpha 128 or more.
engine::Mesh extrude_sprite_mesh(std::uint64_t width, std::uint64_t height, std::span<const std::uint8_t> pixels);

// --- creature parts -------------------------------------------------------

// Rest placement of a part's frame relative to the model root.
struct PartPlacement {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
};

struct PartMesh {
    engine::Mesh mesh;
    PartPlacement placement;
    std::uint64_t part = 0;
};

struct ModelBox {
    glm::vec3 from{0.0f};
    glm::vec3 size{0.0f};
    float u = 0.0f;
    float v = 0.0f;
};

struct SlotBox {
    std::uint64_t part = 0;
    glm::vec3 from{0.0f};
    glm::vec3 size{0.0f};
    float u = 0.0f;
    float v = 0.0f;
};

// Where a part's frame sits for a pivot in model space (ground at model y 24).
glm::vec3 pivot_translation(glm::vec3 pivot);
// Rz(rz) * Ry(-ry) * Rx(-rx) for rest angles in the model's convention.
glm::quat rest_rotation(glm::vec3 angles);

// Head, body, right leg, left leg, right arm, left arm.
std::vector<PartMesh> humanoid_limb_meshes(bool thin, bool separate, bool slim);
// The player's six parts with their rest translations.
std::vector<std::pair<engine::Mesh, glm::vec3>> player_meshes();
// 0 zombie, 1 skeleton, 2 spider, 3 (and above) wolf.
std::vector<PartMesh> mob_meshes(std::uint64_t variant);
std::vector<PartMesh> sheep_meshes();

// Pushes the boxes on a 64 x 32 texture and appends the part.
void build_model_part(std::vector<PartMesh>& list, std::span<const ModelBox> boxes, glm::vec3 pivot, glm::vec3 angles,
                      std::uint64_t part, bool mirror);

// Steps through the armour table for one piece: 0 helmet, 1 boots,
// 2 leggings, 3 chestplate.
struct SlotPartIterator {
    std::uint64_t piece = 0;
    std::size_t row = 0;
    std::vector<std::pair<engine::Mesh, glm::vec3>> player_parts;
};

struct SlotPartMesh {
    engine::Mesh mesh;
    glm::vec3 translation{0.0f};
    std::uint64_t part = 0;
};

SlotPartIterator slot_part_meshes(std::uint64_t piece);
std::optional<SlotPartMesh> next_slot_part_mesh(SlotPartIterator& iterator);

// --- landscape chunks -----------------------------------------------------

// Cuts a batch of world-space quads into 24 x 24 chunks by each quad's mean
// corner and spawns one entity per chunk, in ascending (kx, kz) order.
void spawn_landscape_chunks(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes, MeshParts parts,
                            engine::Handle<engine::StandardMaterial> material, std::string_view name);

// The chunk key of one coordinate: floor(c / 24), saturated.
std::int32_t chunk_key(float coordinate);

}  // namespace geometry
