/*
 * Checks the meshes made from class model entries: corner positions, atlas coordinates, shade and
 * tint colours, and the entries that give no mesh. Some tests ask build_mesh for a key of the
 * built-in table; others parse a small JSON document through entry_with and hand the result to
 * build_entry_mesh. The helper quad then cuts one face of four vertices out of the mesh, so the
 * face numbers in the tests depend on faces being laid out in name order. Element rotation is
 * tested one step lower, on single points through element_point.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "preview/class_models.hpp"

namespace {

using glm::vec2;
using glm::vec3;
using glm::vec4;

// Vertices of face k of a mesh (faces sorted by name within an element).
struct Quad {
    // Entry i here and entry i of uv belong to the same vertex.
    std::array<vec3, 4> position;
    std::array<vec2, 4> uv;
    // Taken from the first vertex of the face, which stands for all four.
    vec4 colour;
};

// Face k starts at vertex 4k, so face 4 is vertices 16 to 19. The mesh must carry positions,
// coordinates and colours, since the three are dereferenced unchecked; a face number beyond the
// mesh makes at() throw.
Quad quad(const engine::Mesh& mesh, std::size_t k) {
    Quad q;
    for (std::size_t i = 0; i < 4; ++i) {
        q.position[i] = mesh.positions()->at(4 * k + i);
        q.uv[i] = mesh.uvs()->at(4 * k + i);
    }
    q.colour = mesh.colors()->at(4 * k);
    return q;
}

// One element entry with a single atlas tile "p" and the given element JSON.
class_models::Entry entry_with(std::string_view element, std::string_view textures = R"({"all": "p"})") {
    // The keys p and q make an atlas of two 16-texel tiles side by side, with p as tile 0. That is
    // why expected coordinates divide x by 32 but y by 16.
    const std::string doc = R"({"m": {"needs_model_projection": true, "atlas_keys": {"p": "k", "q": "l"},
                                "resolved_model": {"textures": )" +
                            std::string(textures) + R"(, "elements": [)" + std::string(element) + "]}}}";
    // The entry is copied out, so callers need not keep the parsed table.
    return class_models::parse_table(doc).at("m");
}

TEST(class_model_meshes, glowstone_is_a_shaded_unit_cube_on_one_tile) {
    const std::optional<engine::Mesh> mesh = class_models::build_mesh("class_glowstone");
    ASSERT_TRUE(mesh);
    // Corners are not shared between faces, because each face has its own normal, shade and
    // coordinates: 6 faces of 4 vertices, and 6 faces of 2 triangles with 3 indices each.
    EXPECT_EQ(mesh->vertex_count(), 24u);
    EXPECT_EQ(mesh->indices()->size(), 36u);
    // Face order is by name: down, east, north, south, up, west.
    const float shades[6] = {0.5f, 0.6f, 0.8f, 0.8f, 1.0f, 0.6f};
    for (std::size_t k = 0; k < 6; ++k) {
        const Quad q = quad(*mesh, k);
        EXPECT_EQ(q.colour, vec4(shades[k], shades[k], shades[k], 1.0f)) << k;
        for (const vec2& uv : q.uv) {
            EXPECT_GE(uv.x, 0.0f);
            EXPECT_LE(uv.x, 1.0f);
        }
        // Authored coordinates run from 0 to 16 and come out centred in blocks: 16 / 16 - 0.5 =
        // 0.5 and 0 / 16 - 0.5 = -0.5.
        for (const vec3& p : q.position)
            for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(std::fabs(p[axis]), 0.5f);
    }
    // Indices 6 to 11 belong to the second face, whose vertices start at 4. Its two triangles
    // share the diagonal from 4 to 6.
    const std::vector<std::uint32_t>& indices = *mesh->indices();
    EXPECT_EQ(std::vector<std::uint32_t>(indices.begin() + 6, indices.begin() + 12),
              (std::vector<std::uint32_t>{4, 5, 6, 4, 6, 7}));
    // The up face points up.
    EXPECT_EQ(mesh->normals()->at(16), vec3(0, 1, 0));
}

TEST(class_model_meshes, tnt_bottom_resolves_through_two_variables_to_the_first_of_three_tiles) {
    const std::optional<engine::Mesh> mesh = class_models::build_mesh("class_tnt");
    ASSERT_TRUE(mesh);
    // Three tiles share the width, a third each. The down face must stay within the first, and the
    // up face, number 4, within the last.
    const Quad down = quad(*mesh, 0);
    for (const vec2& uv : down.uv) {
        EXPECT_GE(uv.x, 0.0f);
        EXPECT_LE(uv.x, 1.0f / 3.0f);
    }
    const Quad up = quad(*mesh, 4);
    for (const vec2& uv : up.uv) {
        // Two thirds has no exact float value, so the lower bound gives way by a hair.
        EXPECT_GE(uv.x, 2.0f / 3.0f - 1e-6f);
        EXPECT_LE(uv.x, 1.0f);
    }
}

TEST(class_model_meshes, tint_index_zero_takes_the_constant_tint_times_the_shade) {
    const std::optional<engine::Mesh> leaves = class_models::build_mesh("class_oak_leaves");
    ASSERT_TRUE(leaves);
    // The same three numbers that constant_tint gives for this key, as fractions of 255. The up
    // face has shade 1.0 and shows them unchanged, while north multiplies them by 0.8; alpha stays
    // 1 in both.
    const vec3 tint(72 / 255.0f, 181 / 255.0f, 24 / 255.0f);
    EXPECT_EQ(quad(*leaves, 4).colour, vec4(tint, 1.0f));         // up
    EXPECT_EQ(quad(*leaves, 2).colour, vec4(tint * 0.8f, 1.0f));  // north
    // This entry's up face stays white, so the tint above belongs to the class key and not to
    // every leaf model.
    const std::optional<engine::Mesh> plain = class_models::build_mesh("fx_oak_leaves");
    ASSERT_TRUE(plain);
    EXPECT_EQ(quad(*plain, 4).colour, vec4(1, 1, 1, 1));
}

struct UvCase {
    // Holds the JSON object of the face, not its name; the test splices it in behind "up".
    const char* face;
    std::array<vec2, 4> corners;  // before the atlas mapping, texels
};

// A quarter turn passes each corner's coordinates on to the next corner: corner 0 has (0, 16)
// without rotation, and corner 1 has it at 90. Angles wrap, so 450 gives the same as 90. A
// rectangle written backwards, as in [16, 4, 0, 0], is kept that way and mirrors the tile.
TEST(class_model_meshes, face_rotation_turns_the_corner_coordinates_right) {
    // The up face of a full cube: default rectangle (0, 0, 16, 16).
    const UvCase cases[] = {
        {R"({"texture": "#all", "rotation": 0})", {vec2(0, 16), vec2(16, 16), vec2(16, 0), vec2(0, 0)}},
        {R"({"texture": "#all", "rotation": 90})", {vec2(0, 0), vec2(0, 16), vec2(16, 16), vec2(16, 0)}},
        {R"({"texture": "#all", "rotation": 360})", {vec2(0, 16), vec2(16, 16), vec2(16, 0), vec2(0, 0)}},
        {R"({"texture": "#all", "rotation": 450})", {vec2(0, 0), vec2(0, 16), vec2(16, 16), vec2(16, 0)}},
        {R"({"texture": "#all", "uv": [16, 4, 0, 0]})", {vec2(16, 0), vec2(0, 0), vec2(0, 4), vec2(16, 4)}},
    };
    for (const UvCase& c : cases) {
        const class_models::Entry entry =
            entry_with(std::string(R"({"from": [0, 0, 0], "to": [16, 16, 16], "faces": {"up": )") + c.face + "}}");
        const std::optional<engine::Mesh> mesh = class_models::build_entry_mesh(entry, std::nullopt);
        ASSERT_TRUE(mesh) << c.face;
        // Up is the only face listed, so it is face 0 here and not face 4 as in a full cube.
        const Quad q = quad(*mesh, 0);
        for (int k = 0; k < 4; ++k)  // tile 0 of 2
            EXPECT_EQ(q.uv[k], vec2(c.corners[k].x / 32.0f, c.corners[k].y / 16.0f)) << c.face << " corner " << k;
    }
}

TEST(class_model_meshes, element_rotation_turns_about_its_axis_and_rescales_across_it) {
    class_models::Element element;
    // The pivot is the centre of the block, so the tested point lies 8 units from it along x.
    // Rescaling widens that to about 11.31, and the turn by 45 degrees splits it into 8 along x
    // and -8 along z, which is 0.5 and -0.5 in blocks.
    element.rotation = class_models::Rotation{{8, 8, 8}, "y", 45.0f, true};
    const class_models::Vec3 corner = class_models::element_point({16, 8, 8}, element);
    // Widened by 1/cos 45 across x and z, then turned: the corner lands on the diagonal.
    EXPECT_NEAR(corner[0], 0.5f, 1e-5f);
    EXPECT_NEAR(corner[2], -0.5f, 1e-5f);
    EXPECT_NEAR(std::hypot(corner[0], corner[2]), 0.70710677f, 1e-5f);

    // Any axis text but exactly "x" or "y" turns about z.
    for (const char* axis : {"X", "xy", "z"}) {
        // A quarter turn about z carries the point from +x to +y. Had "X" been read as x, the
        // point would have stayed at (0.5, 0, 0), so the check tells the two apart.
        element.rotation = class_models::Rotation{{8, 8, 8}, axis, 90.0f, false};
        const class_models::Vec3 p = class_models::element_point({16, 8, 8}, element);
        EXPECT_NEAR(p[0], 0.0f, 1e-5f) << axis;
        EXPECT_NEAR(p[1], 0.5f, 1e-5f) << axis;
        EXPECT_NEAR(p[2], 0.0f, 1e-5f) << axis;
    }

    // The authored campfire flame, turned and rescaled, reaches beyond its unturned corners.
    const class_models::Entry* campfire = class_models::find("fx_campfire");
    ASSERT_TRUE(campfire && campfire->resolved_model);
    const class_models::Element* flame = nullptr;
    // With no break in the loop, the last matching element is kept.
    for (const class_models::Element& e : campfire->resolved_model->elements)
        if (e.rotation && e.rotation->axis == "y" && e.rotation->angle == 45.0f && e.rotation->rescale) flame = &e;
    ASSERT_NE(flame, nullptr);
    const class_models::Vec3 turned = class_models::element_point(flame->from, *flame);
    // Distance from the vertical centre line in blocks; height is left out because a turn about y
    // does not change it. The turn keeps this distance too, so only the rescale by 1 / cos 45,
    // about 1.414, may make it grow. This formula fits a pivot at x = z = 8.
    const float unturned = std::hypot(flame->from[0] - 8.0f, flame->from[2] - 8.0f) / 16.0f;
    EXPECT_NEAR(std::hypot(turned[0], turned[2]), unturned / std::cos(0.7853982f), 1e-5f);
}

TEST(class_model_meshes, gives_none_for_flat_missing_and_unresolvable_entries) {
    // Three ways to have no mesh: a flat model without elements, an entry without a resolved
    // model, and a key that is not in the table.
    EXPECT_FALSE(class_models::build_mesh("class_iron_sword"));
    EXPECT_FALSE(class_models::build_mesh("class_bow"));
    EXPECT_FALSE(class_models::build_mesh("no_such_model"));
    const char* faces =
        R"({"from": [0, 0, 0], "to": [16, 16, 16], "faces": {"up": {"texture": "#all"}, "down": {"texture": "#%s"}}})";
    // The first name has no variable behind it. The second refers to itself, so following it must
    // give up instead of running forever.
    for (const char* broken : {"missing", "loop"}) {
        char element[256];
        std::snprintf(element, sizeof element, faces, broken);
        const class_models::Entry entry =
            entry_with(element, R"({"all": "p", "loop": "#loop", "missing_path": "nowhere"})");
        // The up face resolves in both rounds, yet one unresolvable face is enough to withhold the
        // whole mesh.
        EXPECT_FALSE(class_models::build_entry_mesh(entry, std::nullopt)) << broken;
    }
    // A path outside the atlas keys, even when every other face is fine.
    const class_models::Entry outside = entry_with(
        R"({"from": [0, 0, 0], "to": [16, 16, 16], "faces": {"up": {"texture": "#all"}, "down": {"texture": "#other"}}})",
        R"({"all": "p", "other": "nowhere"})");
    EXPECT_FALSE(class_models::build_entry_mesh(outside, std::nullopt));
    // An unknown face name is skipped; no elements give an empty mesh.
    const class_models::Entry odd =
        entry_with(R"({"from": [0, 0, 0], "to": [16, 16, 16], "faces": {"sideways": {"texture": "#all"}}})");
    const std::optional<engine::Mesh> skipped = class_models::build_entry_mesh(odd, std::nullopt);
    // Present but empty differs from none: an unknown face name drops that face only, while an
    // unresolvable texture drops the mesh.
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->vertex_count(), 0u);
}

TEST(class_model_meshes, every_block_shaped_entry_builds) {
    for (const auto& [key, entry] : *class_models::MODELS)
        if (entry.needs_model_projection) {
            // EXPECT lets the loop go on, so one run names every key that fails.
            EXPECT_TRUE(class_models::build_mesh(key)) << key;
        }
}

}  // namespace
