/*
 * Checks how the JSON table of class item models is read: the counts and contents of the built-in
 * table, the defaults for members left out, the errors for malformed documents, and the constant
 * tints. Built-in entries are reached through MODELS and find, while small documents written in
 * the tests go straight to parse_table. A malformed document ends the process with code 3, so
 * those cases run as death tests, where a child process does the exiting.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "preview/class_models.hpp"

namespace {

using class_models::Display;
using class_models::MODELS;

TEST(class_models, table_holds_seventy_entries_of_three_kinds_in_byte_order) {
    const auto& table = *MODELS;
    // Must stop the test on failure, because begin and rbegin below may not be dereferenced on an
    // empty table.
    ASSERT_EQ(table.size(), 70u);
    EXPECT_EQ(table.begin()->first, "class_amethyst_shard");
    EXPECT_EQ(table.rbegin()->first, "fx_tripwire");
    int blocks = 0, flat = 0, specialized = 0;
    for (const auto& [key, entry] : table) {
        // The order of the questions makes the kinds exclusive: a block-shaped entry is counted as
        // such whether or not it has a resolved model. The three counts therefore add up to the
        // whole table, 26 + 41 + 3 = 70.
        if (entry.needs_model_projection) ++blocks;
        else if (entry.resolved_model) ++flat;
        else ++specialized;
    }
    EXPECT_EQ(blocks, 26);
    EXPECT_EQ(flat, 41);
    EXPECT_EQ(specialized, 3);
    // The three entries of the last kind. They have neither model nor atlas, only the raw
    // definition, which must still hold its "model" member.
    for (const char* key : {"class_bow", "class_crossbow", "class_spyglass"}) {
        const class_models::Entry* entry = class_models::find(key);
        ASSERT_NE(entry, nullptr) << key;
        EXPECT_FALSE(entry->resolved_model) << key;
        EXPECT_TRUE(entry->atlas_keys.empty()) << key;
        EXPECT_TRUE(entry->runtime_atlas.empty()) << key;
        EXPECT_FALSE(entry->needs_model_projection) << key;
        EXPECT_TRUE(entry->definition.find("model")) << key;
    }
    // Lookup respects case, and a missing key gives a null pointer instead of stopping the
    // program.
    EXPECT_EQ(class_models::find("Class_tnt"), nullptr);
}

TEST(class_models, iron_sword_and_glowstone_read_as_authored) {
    const class_models::Entry* sword = class_models::find("class_iron_sword");
    ASSERT_TRUE(sword && sword->resolved_model);
    const class_models::Model& model = *sword->resolved_model;
    // A flat item: no elements, only the layer texture and its display views.
    EXPECT_TRUE(model.elements.empty());
    ASSERT_EQ(model.textures.size(), 1u);
    EXPECT_TRUE(model.textures.contains("layer0"));
    EXPECT_EQ(model.display.size(), 7u);
    // The three groups are rotation, translation and scale.
    EXPECT_EQ(model.display.at("thirdperson_righthand"),
              (Display{{0, -90, 55}, {0, 4.0f, 0.5f}, {0.85f, 0.85f, 0.85f}}));
    EXPECT_EQ(model.display.at("fixed").translation, (class_models::Vec3{0, 0, 0}));

    const class_models::Entry* glowstone = class_models::find("class_glowstone");
    ASSERT_TRUE(glowstone && glowstone->resolved_model);
    ASSERT_EQ(glowstone->resolved_model->elements.size(), 1u);
    const class_models::Element& cube = glowstone->resolved_model->elements[0];
    EXPECT_EQ(cube.from, (class_models::Vec3{0, 0, 0}));
    EXPECT_EQ(cube.to, (class_models::Vec3{16, 16, 16}));
    EXPECT_FALSE(cube.rotation);
    ASSERT_EQ(cube.faces.size(), 6u);
    // Each face refers to a variable with its own name, "#up" for up, so its texture is found only
    // by way of the model's texture table. With no uv given, the rectangle is left to the mesh
    // builder.
    for (const auto& [name, face] : cube.faces) {
        EXPECT_EQ(face.texture, "#" + name);
        EXPECT_FALSE(face.uv);
    }
    EXPECT_EQ(glowstone->runtime_atlas, "class_glowstone_atlas");
}

// A one-entry document around an element.
std::string with_element(std::string_view element) {
    // The element text is pasted in unread, so a faulty element gives a faulty document, as the
    // broken cases need. Brackets outside it are closed here; the element must close its own.
    return R"({"m": {"needs_model_projection": true, "atlas_keys": {"p": "k"},
               "resolved_model": {"textures": {"all": "p"}, "elements": [)" +
           std::string(element) + "]}}}";
}

TEST(class_models, reader_takes_defaults_and_null_as_absence) {
    // Key "a" comes twice, and the later entry must win although the first has a null model. The
    // members "unknown", "parent", "__comment" and "cullface" must be passed over without an
    // error, even where their value is nested.
    const class_models::Table table = class_models::parse_table(R"({
        "a": {"resolved_model": null, "runtime_atlas": "first"},
        "a": {"runtime_atlas": "later", "unknown": [1, {"x": 2}],
              "resolved_model": {"parent": "x", "display": {"only_turn": {"rotation": [1, 2, 3], "scale": [2, 2, 2]},
                                                              "only_move": {"translation": [1, 2, 3]}},
                                 "elements": [{"from": [0, 0, 0], "to": [1, 1, 1], "__comment": "c",
                                               "rotation": {"origin": [8, 8, 8], "axis": "y", "angle": 45},
                                               "faces": {"up": {"texture": "#all", "uv": null, "tintindex": null,
                                                                "cullface": "up"}}}]}},
        "b": {"resolved_model": null}
    })");
    ASSERT_EQ(table.size(), 2u);
    const class_models::Entry& a = table.at("a");
    EXPECT_EQ(a.runtime_atlas, "later");
    // A definition that was left out reads as JSON null, so it can be queried without a separate
    // flag.
    EXPECT_TRUE(a.definition.is_null());
    ASSERT_TRUE(a.resolved_model);
    // Parts missing from a view get values that change nothing: zero for rotation and translation,
    // but one for scale, since zero would shrink the item to a point.
    EXPECT_EQ(a.resolved_model->display.at("only_turn").translation, (class_models::Vec3{0, 0, 0}));
    EXPECT_EQ(a.resolved_model->display.at("only_move").rotation, (class_models::Vec3{0, 0, 0}));
    EXPECT_EQ(a.resolved_model->display.at("only_move").scale, (class_models::Vec3{1, 1, 1}));
    const class_models::Element& element = a.resolved_model->elements.at(0);
    ASSERT_TRUE(element.rotation);
    EXPECT_FALSE(element.rotation->rescale);
    const class_models::Face& up = element.faces.at("up");
    // An explicit null counts as left out. Both members are optional, so a missing tint index
    // stays distinct from index 0, which does tint.
    EXPECT_FALSE(up.uv);
    EXPECT_FALSE(up.tintindex);
    // The face rotation has a plain default of 0 instead of being optional.
    EXPECT_EQ(up.rotation, 0u);
    EXPECT_FALSE(table.at("b").resolved_model);
}

struct BrokenDocument {
    // Also becomes the name of the test case, so it must be unique among the cases.
    const char* what;
    std::string text;
};

// Empty because the fixture only carries the parameter.
class class_models_broken : public testing::TestWithParam<BrokenDocument> {};

TEST_P(class_models_broken, stops_with_the_reader_error_and_its_place) {
    // The pattern is matched against the child's error output. It asks for the reader's prefix and
    // for a line and column, and leaves the wording between them open, so one pattern serves all
    // cases.
    EXPECT_EXIT(class_models::parse_table(GetParam().text), testing::ExitedWithCode(3),
                testing::ContainsRegex("Original class item models: .* at line [0-9]+ column [0-9]+"));
}

// Each document breaks a single rule. Note the contrast with entry keys: a key repeated in the
// table is accepted and the later one wins, but a member repeated within an element is an error.
INSTANTIATE_TEST_SUITE_P(
    class_models, class_models_broken,
    testing::Values(
        BrokenDocument{"element without faces", with_element(R"({"from": [0, 0, 0], "to": [1, 1, 1]})")},
        BrokenDocument{"face without texture",
                       with_element(R"({"from": [0, 0, 0], "to": [1, 1, 1], "faces": {"up": {}}})")},
        BrokenDocument{"two-number vector", with_element(R"({"from": [0, 0], "to": [1, 1, 1], "faces": {}})")},
        BrokenDocument{"member twice",
                       with_element(R"({"from": [0, 0, 0], "from": [0, 0, 0], "to": [1, 1, 1], "faces": {}})")},
        BrokenDocument{
            "decimal tint index",
            with_element(
                R"({"from": [0, 0, 0], "to": [1, 1, 1], "faces": {"up": {"texture": "#all", "tintindex": 0.5}}})")},
        BrokenDocument{
            "negative face rotation",
            with_element(
                R"({"from": [0, 0, 0], "to": [1, 1, 1], "faces": {"up": {"texture": "#all", "rotation": -90}}})")},
        BrokenDocument{
            "rotation without axis",
            with_element(
                R"({"from": [0, 0, 0], "to": [1, 1, 1], "faces": {}, "rotation": {"origin": [0, 0, 0], "angle": 1}})")},
        BrokenDocument{"wrong type", R"({"m": {"needs_model_projection": "yes"}})"},
        BrokenDocument{"text after the value", R"({"m": {}} x)"}),
    [](const testing::TestParamInfo<BrokenDocument>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "two-number
        // vector" becomes two_number_vector. Descriptions that differ only in a space or hyphen
        // would collide.
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ' || c == '-') c = '_';
        return name;
    });

TEST(class_models, constant_tint_reads_only_an_integer_constant_first_tint) {
    // A tint that is not an integer constant, and a key that is not in the table, both give
    // nullopt, so a caller cannot tell them apart by the result.
    EXPECT_EQ(class_models::constant_tint("class_oak_leaves"), (class_models::Rgb{72, 181, 24}));
    EXPECT_EQ(class_models::constant_tint("class_vine"), (class_models::Rgb{72, 181, 24}));
    EXPECT_EQ(class_models::constant_tint("class_potion"), std::nullopt);
    EXPECT_EQ(class_models::constant_tint("fx_magma"), std::nullopt);
    EXPECT_EQ(class_models::constant_tint("no_such_model"), std::nullopt);
    const class_models::Entry* potion = class_models::find("class_splash_potion");
    ASSERT_TRUE(potion);
    // Shows what a tint that is not constant looks like in the raw definition: the first tint
    // names another type. The chain dereferences each step unchecked, so the entry must keep this
    // nesting of model, tints and type.
    const auto* type = potion->definition.find("model")->find("tints")->items().at(0).find("type");
    EXPECT_EQ(type->text(), "tellwick:potion");
}

}  // namespace
