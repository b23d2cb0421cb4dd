/*
 * Checks the class registry in two ways: the lookup tests read the shared table through class_of
 * and CLASSES, and the others hand JSON text to build and look at the returned rows or at how the
 * process ends. Broken text is mostly made by loading the document, changing one spot and dumping
 * it again, so the expected message can be traced to that spot. A rejected document ends the
 * process with exit code 3, so those cases are death tests and run build in a child process.
 */
#include "catalogues/classes/class_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "catalogues/classes/stop_message.hpp"

namespace {

using class_registry::build;
using classes_test::document;
using classes_test::whole_line;

// The change works on a local copy loaded anew for each call, so one case cannot leak into the
// next. classes[0] is the row with host_id 1, and the other eight rows stay as they are.
std::string with_first_class(const std::function<void(nlohmann::ordered_json&)>& change) {
    nlohmann::ordered_json doc = document("class_registry.json");
    change(doc["classes"][0]);
    return doc.dump();
}

TEST(class_registry, looks_classes_up_by_id) {
    const std::vector<std::pair<class_registry::ClassId, std::string>> names{
        {1, "Swordmaster"}, {2, "Enchanter"},         {3, "Miner"},        {4, "Beastkeeper"}, {5, "Treasure Hunter"},
        {6, "Brewer"},      {7, "Redstone Engineer"}, {8, "Netherbinder"}, {9, "Farmer"}};
    for (const auto& [id, name] : names) {
        const class_registry::Class* row = class_registry::class_of(id);
        ASSERT_NE(row, nullptr) << id;
        EXPECT_EQ(row->name, name);
        EXPECT_EQ(row->branches.size(), 3u);
        // The starter must be the first ability id, not just one of the list.
        EXPECT_EQ(row->starter, row->ability_ids.front());
    }
    // 0 and 10 lie just outside the valid ids 1 to 9. An unknown id gives nullptr, so callers have
    // to test the result before using it.
    EXPECT_EQ(class_registry::class_of(0), nullptr);
    EXPECT_EQ(class_registry::class_of(10), nullptr);
    EXPECT_EQ(class_registry::class_of(1000), nullptr);
}

TEST(class_registry, holds_the_given_rows) {
    const class_registry::Class& miner = *class_registry::class_of(3);
    EXPECT_EQ(miner.base_hp, 245.0f);
    // Exact float comparison holds only while the stored value is the very float that 0.20f names.
    EXPECT_EQ(miner.base_reduction, 0.20f);
    EXPECT_EQ(miner.starter, "consecration");
    EXPECT_EQ(miner.starter_upgrade, 47u);
    EXPECT_EQ(miner.branches[1], "Bedrock Guard");
    const class_registry::Class& farmer = *class_registry::class_of(9);
    EXPECT_EQ(farmer.ability_slots.size(), 12u);
    // 109 comes before 108, so the slots keep their listed order and are not sorted. Their order
    // matters because they pair with ability_ids by index.
    EXPECT_EQ(farmer.ability_slots[10], 109u);
    EXPECT_EQ(farmer.ability_slots[11], 108u);
    EXPECT_EQ(class_registry::CLASSES->front().host_id, 1u);
    // A row's index does not follow from its id: index 6 holds class 2, so find rows by id through
    // class_of.
    EXPECT_EQ(class_registry::CLASSES->at(6).host_id, 2u);  // document order 1, 3, 4, 5, 6, 7, 2, 8, 9
}

TEST(class_registry, reads_the_same_classes_in_any_order_and_with_extra_keys) {
    nlohmann::ordered_json doc = document("class_registry.json");
    std::reverse(doc["classes"].begin(), doc["classes"].end());
    // After the reversal the order is 9, 8, 2, 7 and so on, so index 3 is class 7 and the unknown
    // key lands there.
    doc["classes"][3]["future_key"] = {{"nested", true}};
    doc.erase("reference_sha256");
    const std::vector<class_registry::Class> rows = build(doc.dump());
    for (class_registry::ClassId id = 1; id <= 9; ++id) {
        // The rows are searched by host_id because build may return them in the reversed order.
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.host_id == id; });
        ASSERT_NE(found, rows.end());
        EXPECT_EQ(found->name, class_registry::class_of(id)->name);
        EXPECT_EQ(found->ability_slots, class_registry::class_of(id)->ability_slots);
    }
}

// One broken document: what labels the case in a failure, change edits the first class, and
// message is the full line expected before the exit.
struct BrokenRegistry {
    const char* what;
    std::function<void(nlohmann::ordered_json&)> change;
    std::string message;
};

TEST(class_registry, stops_on_each_broken_check) {
    const std::string ten_classes = [] {
        nlohmann::ordered_json doc = document("class_registry.json");
        // The copy repeats an id and a reference too, yet the count message is expected, so the
        // count must be checked before the rows.
        doc["classes"].push_back(doc["classes"][0]);
        return doc.dump();
    }();
    EXPECT_EXIT(build(ten_classes), testing::ExitedWithCode(3),
                whole_line("Class source registry: class count not equal: found 10, expected 9"));

    const std::string same_id = [] {
        nlohmann::ordered_json doc = document("class_registry.json");
        // Both ids are in range, so only the set insertion can fail: the second insert of 1
        // returns false.
        doc["classes"][1]["host_id"] = doc["classes"][0]["host_id"];
        return doc.dump();
    }();
    EXPECT_EXIT(build(same_id), testing::ExitedWithCode(3),
                whole_line("assertion failed: row.host_id >= 1 && row.host_id < STORAGE_CLASSES && "
                           "ids.insert(row.host_id).second"));

    const std::string same_reference = [] {
        nlohmann::ordered_json doc = document("class_registry.json");
        // The host ids stay distinct here, which leaves the repeated reference as the only broken
        // rule.
        doc["classes"][4]["reference_id"] = doc["classes"][2]["reference_id"];
        return doc.dump();
    }();
    EXPECT_EXIT(build(same_reference), testing::ExitedWithCode(3),
                whole_line("assertion failed: references.insert(row.reference_id).second && !row.name.empty()"));

    // Host id 9 is accepted in the real data and 10 is refused here, so STORAGE_CLASSES has to be
    // 10. Erasing one slot of the first class leaves 10 slots against 11 abilities.
    const std::vector<BrokenRegistry> cases{
        {"host id 0", [](auto& c) { c["host_id"] = 0; },
         "assertion failed: row.host_id >= 1 && row.host_id < STORAGE_CLASSES && ids.insert(row.host_id).second"},
        {"host id 10", [](auto& c) { c["host_id"] = 10; },
         "assertion failed: row.host_id >= 1 && row.host_id < STORAGE_CLASSES && ids.insert(row.host_id).second"},
        {"empty name", [](auto& c) { c["name"] = ""; },
         "assertion failed: references.insert(row.reference_id).second && !row.name.empty()"},
        {"two branches", [](auto& c) { c["branches"].erase(2); },
         "Class source registry: branch count not equal: found 2, expected 3"},
        {"reduction of 1", [](auto& c) { c["base_reduction"] = 1; },
         "assertion failed: row.base_hp > 0.0f && row.base_reduction >= 0.0f && row.base_reduction < 1.0f"},
        {"no health", [](auto& c) { c["base_hp"] = 0; },
         "assertion failed: row.base_hp > 0.0f && row.base_reduction >= 0.0f && row.base_reduction < 1.0f"},
        {"starter in other case", [](auto& c) { c["starter"] = "Cleave"; }, "assertion failed: has_starter(row)"},
        {"no abilities",
         [](auto& c) {
             c["ability_ids"] = nlohmann::ordered_json::array();
             // Both lists are emptied so that their lengths still agree, 0 and 0, and only the
             // starter check can stop the build.
             c["ability_slots"] = c["ability_ids"];
         },
         "assertion failed: has_starter(row)"},
        {"slot list too short", [](auto& c) { c["ability_slots"].erase(0); },
         "Class source registry: ability slot count not equal: found 10, expected 11"},
        {"starter upgrade 135", [](auto& c) { c["starter_upgrade"] = 135; },
         "assertion failed: row.starter_upgrade < UPGRADE_COUNT"},
        {"capital implementation", [](auto& c) { c["implementation"] = "Integrated"; },
         "assertion failed: known_implementation(row.implementation)"},
    };
    for (const BrokenRegistry& broken : cases)
        EXPECT_EXIT(build(with_first_class(broken.change)), testing::ExitedWithCode(3), whole_line(broken.message))
            << broken.what;
}

TEST(class_registry, accepts_the_edges_of_its_ranges) {
    // The reduction range includes 0 and excludes 1, which the table of broken cases refuses.
    EXPECT_EQ(build(with_first_class([](auto& c) { c["base_reduction"] = 0; }))[0].base_reduction, 0.0f);
    // 134 passes and 135 is refused above, so UPGRADE_COUNT is 135 and 134 is the last valid
    // index.
    EXPECT_EQ(build(with_first_class([](auto& c) { c["starter_upgrade"] = 134; }))[0].starter_upgrade, 134u);
}

TEST(class_registry, stops_on_reader_errors_with_its_name) {
    EXPECT_EXIT(build(with_first_class([](auto& c) { c.erase("starter"); })), testing::ExitedWithCode(3),
                classes_test::reader_line("Class source registry: missing field `starter`"));
    // Written as raw text because a JSON object in memory cannot hold the same key twice. The row
    // lacks many fields as well, so the duplicate has to be reported before any missing field.
    const std::string twice = R"({"classes": [{"reference_id": "a", "reference_id": "b"}]})";
    EXPECT_EXIT(build(twice), testing::ExitedWithCode(3),
                classes_test::reader_line("Class source registry: duplicate field `reference_id`"));
}

}  // namespace
