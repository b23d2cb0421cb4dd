/*
 * Checks how build turns the talent document into trees, and how the queries answer by class id
 * and node index. The tree tests change a copy of the document and pass its text to build, which
 * either returns the trees or ends the process with exit code 3. The query tests use the shared
 * trees and the legacy tree of class 0, where unknown input must give 0, false, nullopt or the
 * legacy names instead of stopping. The last test follows weapon slots to their upgrade names.
 */
#include "catalogues/classes/class_progression.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "catalogues/classes/stop_message.hpp"
#include "catalogues/items/progression_upgrades.hpp"

namespace {

using classes_test::document;
using classes_test::reader_line;
using classes_test::whole_line;
namespace cp = class_progression;

// Hands over the whole document, not one tree, because some cases add or remove trees and nodes.
// Each call starts from a new copy.
std::string with_tree(const std::function<void(nlohmann::ordered_json&)>& change) {
    nlohmann::ordered_json doc = document("class_talents.json");
    change(doc);
    return doc.dump();
}

// Returns a reference into doc, so edits change the document itself. It must not be kept after doc
// is gone or its arrays have grown.
nlohmann::ordered_json& first_node(nlohmann::ordered_json& doc) { return doc["trees"][0]["nodes"][0]; }

// All the node limits share this one message, so it does not say which limit was broken.
const std::string NODE_CHECK =
    "assertion failed: node.row < 7 && node.column < 3 && node.branch < 3 && node.max_rank > 0 && "
    "every effect has params.size() == 16";

TEST(class_progression_trees, builds_nine_trees_with_their_node_counts) {
    ASSERT_EQ(cp::TREES->size(), 9u);
    const std::vector<std::size_t> counts{40, 39, 40, 39, 39, 39, 39, 39, 40};
    for (std::size_t i = 0; i < 9; ++i) {
        // Trees stand in class order, index 0 for class 1, unlike the rows of the class registry.
        EXPECT_EQ(cp::TREES->at(i).archetype, i + 1);
        EXPECT_EQ(cp::TREES->at(i).nodes.size(), counts[i]);
    }
    // Two reads must give the same object, so the trees are not built again on each access.
    EXPECT_EQ(&cp::TREES.get(), &cp::TREES.get());
}

TEST(class_progression_trees, stops_on_wrong_node_counts) {
    // Repeating a node of the ninth tree raises its count from 40 to 41. The message prints the
    // whole list, which shows which tree is wrong.
    const std::string one_more =
        with_tree([](auto& doc) { doc["trees"][8]["nodes"].push_back(doc["trees"][8]["nodes"][0]); });
    EXPECT_EXIT(cp::build(one_more), testing::ExitedWithCode(3),
                whole_line("Class talents: talent node counts not equal: found [40, 39, 40, 39, 39, 39, 39, 39, 41], "
                           "expected [40, 39, 40, 39, 39, 39, 39, 39, 40]"));
    // With a tree removed the found list simply has eight entries, and the comparison must fail on
    // length too.
    const std::string eight = with_tree([](auto& doc) { doc["trees"].erase(8); });
    EXPECT_EXIT(cp::build(eight), testing::ExitedWithCode(3),
                whole_line("Class talents: talent node counts not equal: found [40, 39, 40, 39, 39, 39, 39, 39], "
                           "expected [40, 39, 40, 39, 39, 39, 39, 39, 40]"));
}

TEST(class_progression_trees, stops_on_a_node_out_of_range) {
    // Each change uses the first value outside its limit, such as row 7 for row < 7. The last two
    // give an effect 17 and 15 params, one on each side of 16.
    const std::vector<std::function<void(nlohmann::ordered_json&)>> broken{
        [](auto& node) { node["row"] = 7; },
        [](auto& node) { node["column"] = 3; },
        [](auto& node) { node["branch"] = 3; },
        [](auto& node) { node["max_rank"] = 0; },
        [](auto& node) { node["effects"][0]["params"].push_back(0); },
        [](auto& node) { node["effects"][0]["params"].erase(0); },
    };
    for (const auto& change : broken)
        EXPECT_EXIT(cp::build(with_tree([&](auto& doc) { change(first_node(doc)); })), testing::ExitedWithCode(3),
                    whole_line(NODE_CHECK));
}

TEST(class_progression_trees, stops_on_reader_errors_with_its_name) {
    // 256 is one more than an eight-bit rank can hold, so the reader must refuse it and not wrap
    // it to 0. Only the prefix is matched, leaving the reader's own wording open.
    EXPECT_EXIT(cp::build(with_tree([](auto& doc) { first_node(doc)["max_rank"] = 256; })), testing::ExitedWithCode(3),
                "(^|\n)Class talents: ");
    EXPECT_EXIT(cp::build(with_tree([](auto& doc) { first_node(doc)["effects"][0].erase("params"); })),
                testing::ExitedWithCode(3), reader_line("Class talents: missing field `params`"));
    // Null is an error for stat, although leaving stat out gives 0 in the next test. Only the
    // optional fields there read null as absent.
    EXPECT_EXIT(cp::build(with_tree([](auto& doc) { first_node(doc)["effects"][0]["stat"] = nullptr; })),
                testing::ExitedWithCode(3), "(^|\n)Class talents: ");
    // Raw text again, since a parsed object would keep just one archetype.
    EXPECT_EXIT(cp::build(R"({"trees": [{"archetype": 1, "archetype": 2, "nodes": []}]})"), testing::ExitedWithCode(3),
                reader_line("Class talents: duplicate field `archetype`"));
}

TEST(class_progression_trees, fills_defaults_and_reads_null_as_absent) {
    const std::vector<cp::Tree> trees = cp::build(with_tree([](auto& doc) {
        auto& effect = first_node(doc)["effects"][0];
        // These keys are removed outright, while the three below are set to null. Both ways must
        // lead to defaults.
        for (const char* key : {"stat", "modifier", "school", "slots", "same_spell"}) effect.erase(key);
        effect["filter"] = nullptr;
        effect["proc_slot"] = nullptr;
        effect["companion"] = nullptr;
        // This key and the replaced hash below must not stop the build.
        doc["trees"][1]["nodes"][0]["reference_offset"] = "0x10";
        doc["reference_sha256"] = std::string(64, 'a');
    }));
    const cp::Effect& effect = trees[0].nodes[0].effects[0];
    // A missing school becomes -1, not 0 like stat and modifier, so it stays distinct from school
    // 0.
    EXPECT_EQ(effect.school, -1);
    EXPECT_EQ(effect.stat, 0u);
    EXPECT_EQ(effect.modifier, 0u);
    EXPECT_TRUE(effect.slots.empty());
    EXPECT_FALSE(effect.same_spell);
    EXPECT_FALSE(effect.filter.has_value());
    EXPECT_FALSE(effect.proc_slot.has_value());
    EXPECT_FALSE(effect.companion.has_value());
}

// build checks neither effect codes nor whether an archetype fits its position, so code that uses
// the trees cannot rely on either.
TEST(class_progression_trees, accepts_unknown_codes_and_stray_archetypes) {
    const std::vector<cp::Tree> trees = cp::build(with_tree([](auto& doc) {
        first_node(doc)["effects"][0]["code"] = 40;
        doc["trees"][8]["archetype"] = 10;
    }));
    EXPECT_EQ(trees[0].nodes[0].effects[0].code, 40u);
    EXPECT_EQ(trees[8].archetype, 10u);
}

TEST(class_progression_queries, answer_for_class_trees_and_the_legacy_tree) {
    EXPECT_EQ(cp::node_count(0), 42u);
    EXPECT_EQ(cp::node_count(1), 40u);
    EXPECT_EQ(cp::node_count(2), 39u);
    EXPECT_EQ(cp::node_count(10), 0u);

    const std::vector<std::uint8_t> legacy{5, 5, 5, 5, 1, 5, 5, 5, 1, 5, 5, 5, 1, 1};
    // The 42 legacy nodes are three runs of the same 14 ranks: node 18 uses entry 18 % 14 = 4 and
    // has rank 1.
    for (std::uint64_t n = 0; n < 42; ++n) EXPECT_EQ(cp::max_rank(0, n), legacy[n % 14]) << n;
    // Each of these is one past the last node, or an unknown class, and gives rank 0.
    EXPECT_EQ(cp::max_rank(0, 42), 0);
    EXPECT_EQ(cp::max_rank(1, 40), 0);
    EXPECT_EQ(cp::max_rank(1, 0), 5);
    EXPECT_EQ(cp::max_rank(11, 0), 0);

    EXPECT_EQ(cp::branches(0), (std::array<std::string, 3>{"Combat", "Survival", "Exploration"}));
    EXPECT_EQ(cp::branches(1), (std::array<std::string, 3>{"Swordcraft", "Raid Fury", "Shieldwall"}));
    // An unknown class falls back to the legacy branch names, although its node count is 0.
    EXPECT_EQ(cp::branches(12), cp::branches(0));

    EXPECT_EQ(cp::node(0, "deep_wounds"), std::nullopt);
    // 38 is the last index of the 39 nodes in tree 2. The lookup is case-sensitive and stays
    // within the given class, as the next two lines show.
    EXPECT_EQ(cp::node(2, "water_elemental"), 38u);
    EXPECT_EQ(cp::node(2, "Water_Elemental"), std::nullopt);
    EXPECT_EQ(cp::node(1, "water_elemental"), std::nullopt);
}

TEST(class_progression_queries, allow_only_the_listed_starters) {
    struct Case {
        cp::ClassId class_id;
        std::uint64_t upgrade;
        bool allowed;
    };
    // Class 2 may start with 34 and 38 but not with 37 between them, so the rule is a list and not
    // a range. Class 10 is unknown, and 135 lies past the last upgrade.
    const std::vector<Case> cases{{0, 0, true},    {1, 0, true},   {1, 3, true},   {1, 27, false},
                                  {2, 34, true},   {2, 38, true},  {2, 37, false}, {3, 47, true},
                                  {3, 57, true},   {3, 58, false}, {9, 124, true}, {9, 123, true},
                                  {9, 125, false}, {10, 0, false}, {4, 24, false}, {1, 135, false}};
    for (const Case& c : cases)
        EXPECT_EQ(cp::starter_allowed(c.class_id, c.upgrade), c.allowed) << c.class_id << " " << c.upgrade;
    // Upgrade 24 is no starter for any class, the legacy class 0 included.
    for (cp::ClassId c = 0; c <= 9; ++c) EXPECT_FALSE(cp::starter_allowed(c, 24)) << c;
}

TEST(class_progression_queries, name_weapon_slots_by_their_upgrades) {
    EXPECT_EQ(progression::weapon_name(0), "Sword Sweep");
    EXPECT_EQ(progression::weapon_name(4), "Bow");
    EXPECT_EQ(progression::weapon_name(12), "Heavy Strike");
    EXPECT_EQ(progression::weapon_name(119), "Amethyst Overdrive");
    EXPECT_EQ(progression::UPGRADE_NAMES[3], "Diamond Finisher");
    // Upgrades 3 and 70 share a name, so a name cannot identify an upgrade.
    EXPECT_EQ(progression::UPGRADE_NAMES[70], "Diamond Finisher");
    // Slot numbers and upgrade numbers differ: slot 11 leads to upgrade 16 and slot 18 to 33.
    EXPECT_EQ(progression::WEAPON_UPGRADES[11], 16u);
    EXPECT_EQ(progression::WEAPON_UPGRADES[18], 33u);
}

}  // namespace
