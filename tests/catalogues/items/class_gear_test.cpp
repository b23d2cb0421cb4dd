/*
 * Tests class gear in three layers: the shipped items and pools through their lookups, the two
 * loaders through broken JSON, and a collection's equip rules, validity and bonus sums. A refused
 * document ends the process with exit code 3, so the loader cases are death tests that match on
 * the message. The collection and bonus tests use real catalogue ids and therefore depend on the
 * shipped rows being present.
 */
#include "catalogues/items/class_gear.hpp"

#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace class_gear;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// Ids are 100000 + class code x 1000 + slot x 100 + tier x 10; class 1 has code 1, class 2 code 8.
constexpr std::uint32_t HELM = 101000, HELM_T3 = 101030, CHEST = 101200, WEAPON = 101800, WEAPON_T3 = 101830,
                        OTHER_CLASS = 108000;

TEST(class_gear_catalogue, pools_and_lookups) {
    const auto first = pool(1, 0, 0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].chance, 0.6f);
    EXPECT_EQ(item(first[0].id)->slot, 0u);
    EXPECT_EQ(item(first[0].id)->tier, 0u);
    // Class 5 gets two pieces from its last boss, slots 8 and 9, where most classes get slot 8
    // alone.
    EXPECT_EQ(pool(5, 0, 4).size(), 2u);
    // Classes count from 1 to 9, zones from 0 to 11 and bosses from 0 to 4. One step outside any
    // of these gives an empty pool, not a failure.
    EXPECT_TRUE(pool(0, 0, 0).empty());
    EXPECT_TRUE(pool(10, 0, 0).empty());
    EXPECT_TRUE(pool(1, 12, 0).empty());
    EXPECT_TRUE(pool(1, 0, 5).empty());
    EXPECT_EQ(item(999999), nullptr);

    // The result follows the order of the given ids, so CHEST comes before HELM. The piece of
    // class 2 and the id with no catalogue entry are left out without an error.
    const auto pieces = items_of_class({CHEST, OTHER_CLASS, 12345, HELM}, 1);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0]->id, CHEST);
    EXPECT_EQ(pieces[1]->id, HELM);
}

std::string item_row(std::uint32_t id, int class_id, int slot, int tier, std::string_view stats) {
    return fmt::format(
        R"({{"id": {}, "class_id": {}, "slot": {}, "tier": {}, "name": "N", "icon": "i", "collection": "c", "stats": {}}})",
        id, class_id, slot, tier, stats);
}
// Fills a document with rows whose ids run from 100000 upwards and puts odd_row in place of row
// number odd. The default SIZE_MAX equals no index, so nothing is replaced.
std::string item_document(std::size_t count, std::size_t odd = SIZE_MAX, std::string odd_row = {}) {
    std::string text = R"({"digest": "x", "items": [)";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ",";
        text += i == odd ? odd_row : item_row(100000 + i, 1, 0, 0, R"([{"kind": 0, "value": 0.1}])");
    }
    return text + "]}";
}

struct Broken {
    // googletest prints the parameter through this; the name alone keeps documents of hundreds of
    // rows out of the output.
    friend void PrintTo(const Broken& c, std::ostream* os) { *os << c.name; }
    std::string name;
    std::string document;
    std::string message;
};
class class_gear_items_failure : public ::testing::TestWithParam<Broken> {};
// The build runs in a child process, so its exit ends only that child. Both the exit code and the
// text on stderr must match.
TEST_P(class_gear_items_failure, stops) {
    EXPECT_EXIT(build_items(GetParam().document), ExitedWithCode(3), HasSubstr(GetParam().message));
}
// Only the start of the asserted condition is matched. Several cases share it, so each document
// breaks a single rule; otherwise a pass would not show which rule was at work.
const std::string ITEM_CHECK = "assertion failed: ids.insert(piece.id).second";
const std::string STAT_CHECK = "assertion failed: stat.kind <= 12";
// All cases but the first and the last keep the full 498 rows, so the count check cannot be what
// stops them. Id 100003 repeats row 3, while 900001 lies beyond the last generated id, 100497, and
// leaves only the tested field wrong. The value 1e60 exceeds the float range and already fails
// while the number is read.
INSTANTIATE_TEST_SUITE_P(
    class_gear_items, class_gear_items_failure,
    ::testing::Values(
        Broken{"count", item_document(497), "class gear item count not equal: found 497, expected 498"},
        Broken{"repeated_id", item_document(498, 9, item_row(100003, 1, 0, 0, "[]")), ITEM_CHECK},
        Broken{"class_0", item_document(498, 9, item_row(900001, 0, 0, 0, "[]")), ITEM_CHECK},
        Broken{"class_10", item_document(498, 9, item_row(900001, 10, 0, 0, "[]")), ITEM_CHECK},
        Broken{"slot_10", item_document(498, 9, item_row(900001, 1, 10, 0, "[]")), ITEM_CHECK},
        Broken{"tier_6", item_document(498, 9, item_row(900001, 1, 0, 6, "[]")), ITEM_CHECK},
        Broken{"stat_kind_13", item_document(498, 9, item_row(900001, 1, 0, 0, R"([{"kind": 13, "value": 1}])")),
               STAT_CHECK},
        Broken{"negative_value", item_document(498, 9, item_row(900001, 1, 0, 0, R"([{"kind": 1, "value": -0.5}])")),
               STAT_CHECK},
        Broken{"infinite_value", item_document(498, 9, item_row(900001, 1, 0, 0, R"([{"kind": 1, "value": 1e60}])")),
               "Original class equipment: invalid value: floating point `1e60`, expected f32"},
        Broken{"parse", R"({"items": 5})", "Original class equipment: invalid type"}),
    [](const auto& info) { return info.param.name; });

std::string pool_document(std::size_t count, std::size_t odd = SIZE_MAX, std::string odd_row = {}) {
    std::string text = R"({"pools": [)";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ",";
        text +=
            i == odd
                ? odd_row
                : R"({"class_id": 1, "zone": 0, "boss": 0, "source_class": 1, "items": [{"id": 101000, "chance": 0.6}]})";
    }
    return text + "]}";
}
class class_gear_pools_failure : public ::testing::TestWithParam<Broken> {};
// Drops are checked against the shipped items, so HELM must exist there for the chance of 1.5 to
// be the only fault in its case.
TEST_P(class_gear_pools_failure, stops) {
    EXPECT_EXIT(build_pools(GetParam().document, *ITEMS), ExitedWithCode(3), HasSubstr(GetParam().message));
}
const std::string DROP_CHECK = "assertion failed: std::isfinite(drop.chance)";
std::string pool_row(std::uint32_t id, std::string_view chance) {
    return fmt::format(R"({{"class_id": 1, "zone": 0, "boss": 0, "items": [{{"id": {}, "chance": {}}}]}})", id, chance);
}
// OTHER_CLASS is a real piece, but of class 2 inside a class 1 pool. The zone 12 row has no items,
// so no drop can fail ahead of the zone.
INSTANTIATE_TEST_SUITE_P(
    class_gear_pools, class_gear_pools_failure,
    ::testing::Values(Broken{"count", pool_document(539), "drop pool count not equal: found 539, expected 540"},
                      Broken{"other_class", pool_document(540, 3, pool_row(OTHER_CLASS, "0.5")), DROP_CHECK},
                      Broken{"unknown_item", pool_document(540, 3, pool_row(123456, "0.5")), DROP_CHECK},
                      Broken{"chance_above_1", pool_document(540, 3, pool_row(HELM, "1.5")), DROP_CHECK},
                      Broken{"zone_12", pool_document(540, 3, R"({"class_id": 1, "zone": 12, "boss": 0, "items": []})"),
                             "assertion failed: drops.class_id >= 1"}),
    [](const auto& info) { return info.param.name; });

TEST(class_gear_collection, equip_rules) {
    Collection c;
    EXPECT_FALSE(c.equip(12345));  // no catalogue piece
    EXPECT_FALSE(c.equip(HELM));   // not owned
    EXPECT_TRUE(c.active_classes.empty());

    c.owned = {HELM, HELM_T3, CHEST};
    EXPECT_TRUE(c.equip(HELM));
    EXPECT_EQ(c.active_classes, (std::vector<std::uint64_t>{1}));
    EXPECT_TRUE(c.equip(CHEST));
    // Both helms use slot 0, so HELM leaves and HELM_T3 is appended. That puts CHEST first in the
    // list compared next, where order counts.
    EXPECT_TRUE(c.equip(HELM_T3));  // replaces the worn helm
    EXPECT_EQ(c.equipped, (std::vector<std::uint32_t>{CHEST, HELM_T3}));
    EXPECT_TRUE(c.equip(HELM_T3));  // takes it off
    EXPECT_EQ(c.equipped, (std::vector<std::uint32_t>{CHEST}));
    EXPECT_TRUE(c.valid());

    Collection off;  // taking a piece off still marks its class active
    off.owned = {HELM};
    off.equipped = {HELM};
    EXPECT_TRUE(off.equip(HELM));
    EXPECT_TRUE(off.equipped.empty());
    EXPECT_EQ(off.active_classes, (std::vector<std::uint64_t>{1}));
}

TEST(class_gear_collection, validity) {
    Collection good;
    good.owned = {HELM, CHEST};
    good.equipped = {HELM, CHEST};
    good.active_classes = {1};
    good.hidden_slots = {{1, 7}};
    EXPECT_TRUE(good.valid());

    // Each change is applied to a fresh copy of the valid record, so the breakages never add up.
    auto broken = [&](auto change) {
        Collection c = good;
        change(c);
        return c.valid();
    };
    EXPECT_FALSE(broken([](Collection& c) { c.equipped.push_back(WEAPON); }));  // not owned
    // The second helm is also added to owned, which leaves the shared slot 0 as the only broken
    // rule.
    EXPECT_FALSE(broken([](Collection& c) {
        c.owned.push_back(HELM_T3);
        c.equipped.push_back(HELM_T3);
    }));  // same slot
    EXPECT_FALSE(broken([](Collection& c) { c.hidden_slots.push_back({1, 8}); }));
    EXPECT_FALSE(broken([](Collection& c) { c.hidden_slots.push_back({1, 7}); }));
    EXPECT_FALSE(broken([](Collection& c) { c.receipts = {"a", "a"}; }));
    EXPECT_FALSE(broken([](Collection& c) { c.owned.push_back(HELM); }));
    EXPECT_FALSE(broken([](Collection& c) { c.owned.push_back(12345); }));
    EXPECT_FALSE(broken([](Collection& c) { c.active_classes.push_back(10); }));
}

TEST(class_gear_bonuses, sums_by_kind) {
    Collection c;
    EXPECT_EQ(equipped_bonuses(c, 1), GearBonuses{});
    EXPECT_EQ(equipped_bonuses(c, 1).pickup_range, 1.0f);

    // Tier 3 weapon (slot 8) of class 1: damage, critical damage, critical chance, targets.
    c.owned = {WEAPON_T3, HELM_T3, OTHER_CLASS};
    // OTHER_CLASS is worn and its class is active, yet it must not count towards class 1.
    c.equipped = {WEAPON_T3, HELM_T3, OTHER_CLASS};
    c.active_classes = {1, 2};
    const GearBonuses b = equipped_bonuses(c, 1);
    const Item& weapon = *item(WEAPON_T3);
    const Item& helm = *item(HELM_T3);
    GearBonuses expected;
    for (const Item* piece : {&helm, &weapon}) {
        for (const Stat& s : piece->stats) {
            switch (s.kind) {
                case 0: expected.damage += s.value; break;
                case 1: expected.ability_speed += s.value; break;
                case 2: expected.max_health += s.value; break;
                case 3: expected.critical_chance += s.value; break;
                case 4: expected.critical_damage += s.value; break;
                case 6: expected.damage_reduction += s.value; break;
                case 8: expected.pickup_range += s.value; break;
                // Adds one per stat instead of its value; the two agree because the shipped kind
                // 11 stats are all 1.0.
                case 11: expected.targets += 1; break;
                case 12: expected.echo_chance += s.value; break;
            }
        }
    }
    EXPECT_EQ(b, expected);
    EXPECT_EQ(b.targets, 1u);
    EXPECT_EQ(equipped_bonuses(c, 3), GearBonuses{});
}

TEST(class_gear_bonuses, whole_target_counts) {
    // Truncation of each kind-11 value: 1.7 and 0.6 give 1. The catalogue holds only 1.0,
    // so the fractional case is shown through the line builder's truncation too.
    std::vector<std::string> lines;
    // Lines keep the order of the stats. The format depends on the kind: 0.05 becomes 5.0%, 12
    // stays a whole number and 0.25 keeps two decimals.
    stat_lines({{11, 1.7f}, {0, 0.05f}, {2, 12.0f}, {7, 0.25f}, {8, 0.04f}}, lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"+1 targets", "+5.0% damage", "+12 maximum health", "+0.25 health / sec",
                                               "+4.0% pickup range"}));
}

}  // namespace
