/*
 * Checks how the table of companion models becomes a list of placed part meshes. build_model walks
 * the part tree of a named model, parents first, and gives each part that has boxes an id, a mesh
 * and a transform in model space; build_parts does the same for a parsed tree, starting from a
 * transform the caller supplies. The placement tests pick parts by their index in the result, so
 * they depend on the walking order that another test pins down. Unknown models, unknown part names
 * and malformed documents end the process with code 3.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "preview/companion_models.hpp"

namespace {

using glm::vec3;

// Keeps the order of the list, since that order is what the walk is tested for.
std::vector<std::uint64_t> ids_of(const std::vector<companion_models::PartMesh>& parts) {
    std::vector<std::uint64_t> ids;
    for (const auto& part : parts) ids.push_back(part.part_id);
    return ids;
}

// Compares axis by axis, so a failure names the axis; the tolerance absorbs float rounding from
// chained transforms.
void expect_near(vec3 found, vec3 expected, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(found[i], expected[i], 1e-5f) << what << " axis " << i;
}

TEST(companion_models, table_holds_five_models_of_forty_three_parts) {
    const auto& table = *companion_models::MODELS;
    ASSERT_EQ(table.size(), 5u);
    std::size_t parts = 0, boxes = 0;
    // A std::function and not auto, because the lambda calls itself and needs a declared type for
    // that. It counts children only, so the five model roots are not among the 43 parts.
    std::function<void(const companion_models::Part&)> count = [&](const companion_models::Part& part) {
        for (const auto& [name, child] : part.children) {
            ++parts;
            boxes += child.boxes.size();
            count(child);
        }
    };
    for (const auto& [name, model] : table) count(model.root);
    EXPECT_EQ(parts, 43u);
    EXPECT_EQ(boxes, 51u);
}

TEST(companion_models, walks_every_model_in_pre_order_with_sibling_names_sorted) {
    using V = std::vector<std::uint64_t>;
    // Names sort as text, so part10 and part11 come between part1 and part2. With ids of 10 plus
    // the number, this gives 10, 11, 20, 21, 12.
    EXPECT_EQ(ids_of(companion_models::build_model("blaze")), (V{0, 10, 11, 20, 21, 12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(ids_of(companion_models::build_model("iron_golem")), (V{1, 0, 5, 3, 4, 2}));
    EXPECT_EQ(ids_of(companion_models::build_model("cat")), (V{1, 0, 5, 3, 4, 2, 6, 7}));
    EXPECT_EQ(ids_of(companion_models::build_model("polar_bear")), (V{1, 0, 5, 3, 4, 2}));
    // Id 28, the bone, is absent because it has no boxes and so gives no mesh. The five lists hold
    // 13 + 6 + 8 + 6 + 9 = 42 ids, one fewer than the table has parts.
    EXPECT_EQ(ids_of(companion_models::build_model("bee")), (V{24, 1, 27, 26, 25, 22, 21, 23, 20}));
}

TEST(companion_models, places_parts_in_model_space) {
    // Indices follow the walk above: 1 is the body and 4 the stinger.
    const auto bee = companion_models::build_model("bee");
    // The bone's pivot, raised 5/16 by its height and lowered by the ground offset, sits at 0.
    expect_near(bee[1].transform.translation, vec3(0), "bee body");
    expect_near(bee[4].transform.translation, vec3(0), "bee stinger");

    const auto cat = companion_models::build_model("cat");
    expect_near(cat[0].transform.translation, vec3(0, 0.6f, -0.5f), "cat body");
    expect_near(cat[0].transform.scale, vec3(0.8f), "cat scale");
    const glm::quat quarter = glm::angleAxis(-1.5707964f, vec3(1, 0, 0));
    // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1; its
    // absolute value accepts both.
    EXPECT_NEAR(std::fabs(glm::dot(cat[0].transform.rotation, quarter)), 1.0f, 1e-6f);
    expect_near(cat[1].transform.translation, vec3(0, 0.45f, -0.45f), "cat head");
    // A w of 1 or -1 means no turn at all: the cat's head does not take over the quarter turn of
    // its body, which is a sibling and not its parent.
    EXPECT_NEAR(std::fabs(cat[1].transform.rotation.w), 1.0f, 1e-6f);

    const auto golem = companion_models::build_model("iron_golem");
    const auto& head = golem[1];
    expect_near(head.transform.translation, vec3(0, 1.9375f, -0.125f), "golem head");
    expect_near(head.transform.scale, vec3(1), "golem scale");
    // The head box: 24 vertices around (0, 0.4375, -0.09375), 0.5 x 0.625 x 0.5 blocks.
    vec3 low(1e9f), high(-1e9f);
    const auto& positions = *head.mesh.positions();
    // One box has 6 faces of 4 vertices, so this measures the first box alone. The positions are
    // relative to the part's pivot; the head's height appears only in its transform.
    for (std::size_t i = 0; i < 24; ++i) {
        low = glm::min(low, positions[i]);
        high = glm::max(high, positions[i]);
    }
    expect_near((low + high) * 0.5f, vec3(0, 0.4375f, -0.09375f), "head box centre");
    expect_near(high - low, vec3(0.5f, 0.625f, 0.5f), "head box size");

    // Authored heights count downwards from 24, so a pivot at y lies (24 - y) / 16 blocks up,
    // times this model's scale of 1.2. What is left after subtracting that is a small fixed shift,
    // which is not scaled.
    EXPECT_NEAR(companion_models::build_model("polar_bear")[0].transform.translation.y -
                    1.2f *
                        (24.0f - companion_models::MODELS->at("polar_bear").root.children.at("body").pose.position[1]) /
                        16.0f,
                0.0002f, 1e-6f);
}

TEST(companion_models, part_ids_follow_the_role_table) {
    struct Case {
        const char* name;
        // Empty when the name is not a known part.
        std::optional<std::uint64_t> id;
    };
    // "part" followed by a number gives 10 plus that number, and a plus sign or leading zeros are
    // accepted, so part007 is 17. No digits, a minus sign, trailing text or a number too large for
    // 64 bits give no id. Ids are unique only within a model: 20 occurs in both the blaze and the
    // bee.
    const Case cases[] = {{"head", 0},
                          {"right_hind_leg", 2},
                          {"left_front_leg", 5},
                          {"tail2", 7},
                          {"part0", 10},
                          {"part+3", 13},
                          {"part007", 17},
                          {"bone", 28},
                          {"part", std::nullopt},
                          {"part-1", std::nullopt},
                          {"part3x", std::nullopt},
                          {"part99999999999999999999", std::nullopt},
                          {"wing", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(companion_models::part_id(c.name), c.id) << c.name;
}

TEST(companion_models, stops_for_unknown_models_and_parts) {
    EXPECT_EXIT(companion_models::build_model("wolf"), testing::ExitedWithCode(3), "no entry found for key");
    // The wing has no boxes and would give no mesh, yet it must stop the walk: names are checked
    // for such parts too.
    const companion_models::Table table = companion_models::parse_table(R"({"digest": "00", "models": {"m": {
        "texture_size": [16, 16], "scale": 1,
        "root": {"children": {"wing": {"children": {}}}}}}})");
    std::vector<companion_models::PartMesh> out;
    EXPECT_EXIT(companion_models::build_parts(table.at("m").root, {}, true, {16, 16}, out), testing::ExitedWithCode(3),
                "Known original part name");
    // A texture size needs two numbers. This error comes from the reader and so carries a place in
    // the text, unlike the two above.
    EXPECT_EXIT(companion_models::parse_table(
                    R"({"models": {"m": {"texture_size": [16], "scale": 1, "root": {"children": {}}}}})"),
                testing::ExitedWithCode(3), "Original companion model builders: .* at line");
}

TEST(companion_models, a_part_without_boxes_still_carries_its_children) {
    const companion_models::Table table = companion_models::parse_table(R"({"models": {"m": {
        "texture_size": [16, 16], "scale": 2, "ground_offset": 1,
        "root": {"children": {"bone": {"pose": {"position": [0, 8, 0], "rotation": [0, 0, 0]}, "children": {
            "body": {"pose": {"position": [16, 0, 0], "rotation": [0, 0, 0]},
                     "boxes": [{"min": [0, 0, 0], "size": [1, 1, 1], "uv": [0, 0], "inflate": [0, 0, 0], "mirror": false}],
                     "children": {}}}}}}}}})");
    std::vector<companion_models::PartMesh> out;
    // build_parts receives only the part tree, so the model's ground offset and scale must come in
    // through this starting transform.
    engine::Transform root;
    root.translation = vec3(0, 1, 0);
    root.scale = vec3(2);
    companion_models::build_parts(table.at("m").root, root, true, {16, 16}, out);
    // The bone leaves no entry of its own, but its pose must still reach the body beneath it.
    ASSERT_EQ(out.size(), 1u);
    // Only the bone's height is measured from 24. The body's y of 0 is relative to its parent and
    // adds nothing.
    EXPECT_EQ(out[0].part_id, 1u);
    // Bone at (24 - 8)/16 = 1 block, scaled by 2, on top of the ground offset; body 1 block along -x, scaled.
    expect_near(out[0].transform.translation, vec3(-2, 3, 0), "body under the bone");
}

}  // namespace
