/*
 * Checks the finished models built on the geometry helpers: arrows, chest, shield, trident,
 * extruded sprites, humanoids, mobs, sheep and armour. The tests pick a cuboid or quad out of a
 * mesh by its vertex range, measure it with bounds_of or expect_texels, and compare with sizes in
 * sixteenths of a block and positions in texels. They therefore also fix the order in which
 * cuboids and faces are pushed. For jointed creatures they check the part numbers and the rest
 * placement of each limb, which the armour has to share with the player.
 */
#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "world/geometry.hpp"

namespace {

using glm::vec2;
using glm::vec3;

void expect_vec(vec3 found, vec3 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(found.x, expected.x, tolerance);
    EXPECT_NEAR(found.y, expected.y, tolerance);
    EXPECT_NEAR(found.z, expected.z, tolerance);
}

// Compares the components with their signs, so the negated quaternion fails although it stands for
// the same rotation.
void expect_quat(glm::quat found, glm::quat expected) {
    EXPECT_NEAR(found.x, expected.x, 1e-4f);
    EXPECT_NEAR(found.y, expected.y, 1e-4f);
    EXPECT_NEAR(found.z, expected.z, 1e-4f);
    EXPECT_NEAR(found.w, expected.w, 1e-4f);
}

// Works on a finished mesh. Passing a texture size of {1, 1} leaves the uvs as fractions of the
// image.
void expect_texels(const engine::Mesh& mesh, std::size_t quad, vec2 texture, const std::array<vec2, 4>& expected) {
    for (std::size_t c = 0; c < 4; ++c) {
        const vec2 texel = (*mesh.uvs())[quad * 4 + c] * texture;
        EXPECT_NEAR(texel.x, expected[c].x, 1e-4f) << "quad " << quad << " corner " << c;
        EXPECT_NEAR(texel.y, expected[c].y, 1e-4f) << "quad " << quad << " corner " << c;
    }
}

// Starts inside out, so the first point sets both corners; over zero vertices it stays that way.
struct Bounds {
    vec3 low{1e9f}, high{-1e9f};
};

// A cuboid has 6 faces of 4 vertices, so cuboid n is the range from 24 * n with a count of 24. The
// range must lie within the mesh, as it is not checked here.
Bounds bounds_of(const engine::Mesh& mesh, std::size_t first, std::size_t count) {
    Bounds b;
    for (std::size_t i = first; i < first + count; ++i) {
        b.low = glm::min(b.low, (*mesh.positions())[i]);
        b.high = glm::max(b.high, (*mesh.positions())[i]);
    }
    return b;
}

TEST(geometry_models, arrow_has_three_white_quads_on_its_axis) {
    const engine::Mesh arrow = geometry::arrow_mesh();
    EXPECT_EQ(arrow.vertex_count(), 12u);
    // Six indices per quad, so these quads have one winding each, unlike the crossed quads below.
    EXPECT_EQ(arrow.indices()->size(), 18u);
    // One model unit is 0.05625 here, so z = 12 gives 0.675. The corner is 2 units, 0.1125, off
    // the axis and turned by 45 degrees: 0.1125 * 0.70711 = 0.07955 on both x and y.
    expect_vec((*arrow.positions())[0], {-0.0795495f, -0.0795495f, 0.675f});
    ASSERT_EQ(arrow.colors()->size(), 12u);
    for (const glm::vec4& colour : *arrow.colors()) EXPECT_EQ(colour, glm::vec4(1.0f));
    expect_texels(arrow, 0, {1, 1}, {vec2(0, 0.1f), vec2(0, 0), vec2(0.5f, 0), vec2(0.5f, 0.1f)});
    // The end square lies one unit inside the z = 12 end, facing +z.
    for (std::size_t i = 8; i < 12; ++i) EXPECT_NEAR((*arrow.positions())[i].z, 11 * 0.05625f, 1e-6f);
    expect_vec((*arrow.normals())[8], {0, 0, 1});
}

// An arrow drawn from an item picture: two quads one block long on the flight's axis (-z),
// upright and flat, each showing the whole image with its top right, the arrow's head, in front.
TEST(geometry_models, crossed_quads_show_the_whole_picture_head_first_from_both_sides) {
    const engine::Mesh arrow = geometry::crossed_quads_mesh();
    ASSERT_EQ(arrow.vertex_count(), 8u);
    ASSERT_EQ(arrow.indices()->size(), 24u) << "both windings of each quad";
    // The upright quad comes first, with no extent in x, then the flat one, with no extent in y.
    const Bounds upright = bounds_of(arrow, 0, 4), flat = bounds_of(arrow, 4, 4);
    expect_vec(upright.low, {0, -0.1f, -0.5f});
    expect_vec(upright.high, {0, 0.1f, 0.5f});
    expect_vec(flat.low, {-0.1f, 0, -0.5f});
    expect_vec(flat.high, {0.1f, 0, 0.5f});
    for (std::size_t quad : {0u, 1u}) {
        // Corner 0 holds uv (1, 0), the top right of the picture, and the check below puts that
        // corner at negative z.
        expect_texels(arrow, quad, {1, 1}, {vec2(1, 0), vec2(0, 0), vec2(0, 1), vec2(1, 1)});
        EXPECT_LT((*arrow.positions())[quad * 4].z, 0.0f) << "the picture's right edge leads";
    }
}

TEST(geometry_models, chest_faces_take_the_flipped_mapping) {
    const engine::Mesh chest = geometry::chest_mesh();
    // Three cuboids of 24 vertices, in the order base, lid, latch.
    ASSERT_EQ(chest.vertex_count(), 72u);
    // Corner 0 has the smaller v here, where a plain model box gives it the larger one. The base
    // is 14 x 10 x 14, so u runs over 14..28 and v over 33..43.
    expect_texels(chest, 0, {64, 64}, {vec2(28, 33), vec2(28, 43), vec2(14, 43), vec2(14, 33)});
    expect_texels(chest, 4, {64, 64}, {vec2(42, 33), vec2(28, 33), vec2(28, 19), vec2(42, 19)});
    expect_texels(chest, 5, {64, 64}, {vec2(28, 19), vec2(28, 33), vec2(14, 33), vec2(14, 19)});
    const Bounds base = bounds_of(chest, 0, 24), lid = bounds_of(chest, 24, 24), latch = bounds_of(chest, 48, 24);
    expect_vec(base.low * 16.0f, {-7, 0, -7});
    expect_vec(base.high * 16.0f, {7, 10, 7});
    // The lid starts at 9 while the base ends at 10, so the two overlap by one unit.
    expect_vec(lid.low * 16.0f, {-7, 9, -7});
    expect_vec(lid.high * 16.0f, {7, 14, 7});
    // The latch sits on the front plane z = 7, sticks out one unit and spans the seam between base
    // and lid.
    expect_vec(latch.low * 16.0f, {-1, 7, 7});
    expect_vec(latch.high * 16.0f, {1, 11, 8});
}

TEST(geometry_models, shield_and_trident_extents_and_trident_uvs) {
    const engine::Mesh shield = geometry::shield_mesh();
    const Bounds plate = bounds_of(shield, 0, 24), handle = bounds_of(shield, 24, 24);
    expect_vec(plate.low * 16.0f, {-6, -11, -2});
    expect_vec(plate.high * 16.0f, {6, 11, -1});
    // The handle begins at z = -1, exactly where the plate ends, so the two touch without a gap.
    expect_vec(handle.low * 16.0f, {-1, -3, -1});
    expect_vec(handle.high * 16.0f, {1, 3, 5});

    const engine::Mesh trident = geometry::trident_mesh();
    ASSERT_EQ(trident.vertex_count(), 5u * 24);
    // The pole is 1 unit wide and 25 long: v from 7 to 32 matches the y extent from -27 to -2
    // checked below.
    expect_texels(trident, 0, {32, 32}, {vec2(2, 32), vec2(2, 7), vec2(1, 7), vec2(1, 32)});
    const Bounds pole = bounds_of(trident, 0, 24);
    EXPECT_NEAR(pole.low.y * 16, -27, 1e-4f);
    EXPECT_NEAR(pole.high.y * 16, -2, 1e-4f);
    // The right prong (cuboid 4) shows the left prong's (cuboid 2) texture mirrored.
    for (std::size_t face = 0; face < 6; ++face) {
        for (std::size_t c = 0; c < 4; ++c) {
            // Cuboid, then face, then corner: cuboid 2 starts at uv 48 and cuboid 4 at uv 96.
            const vec2 left = (*trident.uvs())[(2 * 6 + face) * 4 + c];
            const vec2 right = (*trident.uvs())[(4 * 6 + face) * 4 + c];
            EXPECT_NEAR(left.y, right.y, 1e-6f);
        }
        // Corners 0 and 3 are the two ends of the u edge. Mirroring trades their u values while v
        // stays equal corner by corner.
        const vec2 l0 = (*trident.uvs())[(2 * 6 + face) * 4], l3 = (*trident.uvs())[(2 * 6 + face) * 4 + 3];
        const vec2 r0 = (*trident.uvs())[(4 * 6 + face) * 4], r3 = (*trident.uvs())[(4 * 6 + face) * 4 + 3];
        EXPECT_NEAR(l0.x, r3.x, 1e-6f);
        EXPECT_NEAR(l3.x, r0.x, 1e-6f);
    }
}

TEST(geometry_models, sprite_extrudes_one_voxel_per_opaque_pixel) {
    // Four RGBA pixels, row by row, with alpha 255, 127, 128 and 0. The limit lies between 127 and
    // 128, so the left pixel of each row is kept.
    const std::vector<std::uint8_t> pixels{0, 0, 0, 255, 0, 0, 0, 127, 0, 0, 0, 128, 0, 0, 0, 0};
    const engine::Mesh sprite = geometry::extrude_sprite_mesh(2, 2, pixels);
    // Two voxels with six faces each. They touch, yet the faces between them are kept.
    ASSERT_EQ(sprite.vertex_count(), 12u * 4);
    const Bounds top_left = bounds_of(sprite, 0, 24);
    // The 2 x 2 picture fills one block centred on the origin, so a pixel is 0.5 wide. Its depth
    // is 1/16, half on each side of z = 0.
    expect_vec(top_left.low, {-0.5f, 0.0f, -1.0f / 32});
    expect_vec(top_left.high, {0.0f, 0.5f, 1.0f / 32});
    // A voxel's 24 vertices share the uv of its pixel's centre: 0.5 / 2 = 0.25, and 1.5 / 2 = 0.75
    // for the second row.
    for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ((*sprite.uvs())[i], vec2(0.25f, 0.25f));
    for (std::size_t i = 24; i < 48; ++i) EXPECT_EQ((*sprite.uvs())[i], vec2(0.25f, 0.75f));

    const std::vector<std::uint8_t> clear(4 * 4 * 4, 0);
    EXPECT_EQ(geometry::extrude_sprite_mesh(4, 4, clear).vertex_count(), 0u);
    // An empty picture holds no bytes and is no short buffer, whichever side is zero.
    EXPECT_EQ(geometry::extrude_sprite_mesh(0, 3, {}).vertex_count(), 0u);
    EXPECT_EQ(geometry::extrude_sprite_mesh(3, 0, {}).vertex_count(), 0u);
    // One byte under the 16 that a 2 x 2 picture needs ends the process with a message.
    // EXPECT_DEATH runs the call in a child process, so the test itself goes on.
    const std::vector<std::uint8_t> short_by_one(2 * 2 * 4 - 1, 255);
    EXPECT_DEATH(geometry::extrude_sprite_mesh(2, 2, short_by_one), "shorter than its size");
}

// Counts by vertices, which holds as long as the parts are made of whole cuboids of 24 vertices.
std::size_t cuboids(const std::vector<geometry::PartMesh>& parts) {
    std::size_t total = 0;
    for (const auto& part : parts) total += part.mesh.vertex_count() / 24;
    return total;
}

TEST(geometry_creatures, humanoid_options_choose_cuboids_and_sizes) {
    EXPECT_EQ(cuboids(geometry::humanoid_limb_meshes(false, false, false)), 7u);
    // The second option adds five cuboids to the seven.
    EXPECT_EQ(cuboids(geometry::humanoid_limb_meshes(false, true, false)), 12u);
    const auto thin = geometry::humanoid_limb_meshes(true, false, false);
    EXPECT_EQ(cuboids(thin), 6u);
    // The thin body is on a 64 x 32 texture: its front face starts at texel row 20 of 32.
    EXPECT_NEAR((*thin[1].mesh.uvs())[1].y, 20.0f / 32, 1e-6f);

    const auto slim = geometry::humanoid_limb_meshes(false, true, true);
    // Slim arms are 3 units wide. The right one spans -1..2 and the left one -2..1, mirror images
    // about x = 0.
    const Bounds right = bounds_of(slim[4].mesh, 0, 24), left = bounds_of(slim[5].mesh, 0, 24);
    EXPECT_NEAR(right.low.x, -1.0f / 16, 1e-6f);
    EXPECT_NEAR(right.high.x, 2.0f / 16, 1e-6f);
    EXPECT_NEAR(left.low.x, -2.0f / 16, 1e-6f);
    EXPECT_NEAR(left.high.x, 1.0f / 16, 1e-6f);

    const std::array<vec3, 6> rest{vec3(0, 1.5f, 0),          vec3(0, 1.5f, 0),         vec3(0.11875f, 0.75f, 0),
                                   vec3(-0.11875f, 0.75f, 0), vec3(0.3125f, 1.375f, 0), vec3(-0.3125f, 1.375f, 0)};
    const auto player = geometry::player_meshes();
    ASSERT_EQ(player.size(), 6u);
    for (std::size_t part = 0; part < 6; ++part) {
        // The second member is the rest translation, in blocks, of the limb with that part number.
        expect_vec(player[part].second, rest[part]);
        EXPECT_EQ(slim[part].part, part);
    }
}

TEST(geometry_creatures, mob_rest_placements) {
    const auto wolf = geometry::mob_meshes(3);
    ASSERT_EQ(wolf.size(), 8u);
    // The list order is not the part order: part 6 comes third. Look a limb up by its part field,
    // not by its index.
    const std::array<std::uint64_t, 8> wolf_parts{0, 1, 6, 2, 3, 4, 5, 7};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(wolf[i].part, wolf_parts[i]);
    const float half = std::sqrt(0.5f);
    // glm::quat takes w first, so this is a turn of -90 degrees about x: the half angle of 45
    // degrees gives sqrt(0.5).
    expect_quat(wolf[1].placement.rotation, glm::quat(half, -half, 0, 0));
    // The quaternion holds half the angle, so 0.675 here stands for a turn of -1.35 radians about
    // x.
    expect_quat(wolf[7].placement.rotation, glm::quat(std::cos(0.675f), -std::sin(0.675f), 0, 0));
    EXPECT_EQ(wolf[0].mesh.vertex_count(), 4u * 24);
    EXPECT_EQ(geometry::mob_meshes(9).size(), 8u);

    const auto spider = geometry::mob_meshes(2);
    ASSERT_EQ(spider.size(), 11u);
    EXPECT_EQ(spider[2].part, 8u);
    EXPECT_EQ(spider[3].part, 10u);
    // Two turns of -45 degrees combined, about y first and then about z. With the half angle of
    // 22.5 degrees, w is cos squared = 0.85355, x is minus sin squared = -0.14645, and y and z are
    // -sin * cos = -0.35355.
    expect_quat(spider[3].placement.rotation, glm::quat(0.85355f, -0.14645f, -0.35355f, -0.35355f));
    // In sixteenths of a block this is (4, 9, 2).
    expect_vec(spider[3].placement.translation, {0.25f, 0.5625f, 0.125f});
    EXPECT_EQ(spider[10].part, 17u);

    EXPECT_EQ(cuboids(geometry::mob_meshes(0)), 7u);
    EXPECT_EQ(cuboids(geometry::mob_meshes(1)), 6u);
}

TEST(geometry_creatures, sheep_has_a_body_and_a_wool_layer) {
    const auto sheep = geometry::sheep_meshes();
    ASSERT_EQ(sheep.size(), 12u);
    // Parts 0 to 5 are the body and 6 to 11 the wool, so wool part n + 6 lies over body part n.
    for (std::size_t part = 0; part < 12; ++part) EXPECT_EQ(sheep[part].part, part);
    const float half = std::sqrt(0.5f);
    expect_quat(sheep[1].placement.rotation, glm::quat(half, -half, 0, 0));
    expect_quat(sheep[7].placement.rotation, glm::quat(half, -half, 0, 0));
    EXPECT_EQ(sheep[6].placement.translation, sheep[0].placement.translation);
    // The wool body grows by 1.75 on every side.
    const Bounds body = bounds_of(sheep[1].mesh, 0, 24), wool = bounds_of(sheep[7].mesh, 0, 24);
    // Growth on both sides doubles: 2 * 1.75 = 3.5 units per axis.
    expect_vec((wool.high - wool.low) - (body.high - body.low), vec3(3.5f / 16));
}

TEST(geometry_creatures, armour_pieces_yield_their_parts) {
    // Indexed by piece number, each row listing limb part numbers in the order they are yielded.
    // Piece 4 yields nothing, so its loop below ends at once.
    const std::array<std::vector<std::uint64_t>, 5> expected{{{0}, {2, 3}, {1, 2, 3}, {1, 4, 5}, {}}};
    const auto player = geometry::player_meshes();
    for (std::uint64_t piece = 0; piece < expected.size(); ++piece) {
        auto iterator = geometry::slot_part_meshes(piece);
        std::vector<std::uint64_t> parts;
        // The iterator carries the position between calls, and an empty result ends the sequence.
        while (auto mesh = geometry::next_slot_part_mesh(iterator)) {
            parts.push_back(mesh->part);
            // An exact comparison, because a piece must move with the limb it covers and so needs
            // the same rest position.
            EXPECT_EQ(mesh->translation, player[mesh->part].second);
            EXPECT_EQ(mesh->mesh.vertex_count(), 24u);
        }
        EXPECT_EQ(parts, expected[piece]) << "piece " << piece;
    }
    // The helmet grows by 1.0 on every side of the 8-unit head.
    auto helmet = geometry::slot_part_meshes(0);
    // The part is a temporary that lives to the end of this statement; bounds_of returns values,
    // so nothing points into it afterwards.
    const Bounds head = bounds_of(geometry::next_slot_part_mesh(helmet)->mesh, 0, 24);
    expect_vec(head.high - head.low, vec3(10.0f / 16));
}

}  // namespace
