/*
 * Checks the table of 120 ability slots: reading it from JSON, refusing broken documents and
 * answering lookups on the real rows. The build tests feed generated documents and expect either
 * rows with defaults or an exit with code 3. The lookup tests go from a reference or spell id to a
 * slot, and from a slot to its cooldown floor, class pool, filters and damage label. Because slots
 * are plain indices shared with the class and amulet catalogues, many expectations are fixed slot
 * numbers.
 */
#include "catalogues/items/arsenal.hpp"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/amulets.hpp"

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// A document of `count` rows; row `odd` gets `odd_row` instead of the plain row.
std::string arsenal_document(std::size_t count, std::size_t odd = SIZE_MAX, std::string odd_row = {}) {
    // Leaves out kind, school, spell_id and reference, so that a document of plain rows shows
    // their defaults.
    const std::string plain =
        R"({"upgrade_types": [0], "duration": 0, "ticks": 0, "effect": 0, "effect_value": 0, "effect_duration": 0, "projectile_speed": 0})";
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ",\n";
        // An index outside the document, such as the default, leaves all rows plain.
        text += i == odd ? odd_row : plain;
    }
    return text + "]";
}

TEST(arsenal_build, defaults_for_missing_kind_school_spell_and_reference) {
    const auto rows = arsenal::build(arsenal_document(120));
    EXPECT_EQ(rows[0].kind, 0);
    EXPECT_EQ(rows[0].school, 0);
    EXPECT_EQ(rows[0].spell_id, 0u);
    EXPECT_FALSE(rows[0].reference.has_value());
    // A null reference reads like a missing one, and the unknown key "note" is skipped without an
    // error.
    const auto with_null = arsenal::build(arsenal_document(
        120, 3,
        R"({"reference": null, "kind": 11, "upgrade_types": [1, 3], "duration": 2.5, "ticks": 4, "effect": 3, "effect_value": 1, "effect_duration": 0, "projectile_speed": 0, "note": "skipped"})"));
    EXPECT_FALSE(with_null[3].reference.has_value());
    EXPECT_EQ(with_null[3].kind, 11);
    EXPECT_EQ(with_null[3].upgrade_types, (std::vector<std::uint8_t>{1, 3}));
}

// One document that the build must refuse, with a part of the expected message.
struct BrokenArsenal {
    // Makes GoogleTest print the case name instead of the whole document, which is 120 rows long
    // in most cases.
    friend void PrintTo(const BrokenArsenal& c, std::ostream* os) { *os << c.name; }
    std::string name;
    std::string document;
    std::string message;
};

class arsenal_build_failure : public ::testing::TestWithParam<BrokenArsenal> {};

TEST_P(arsenal_build_failure, stops_with_its_message) {
    EXPECT_EXIT(arsenal::build(GetParam().document), ExitedWithCode(3), HasSubstr(GetParam().message));
}

// Each case breaks one rule in an otherwise valid document. Kind 12 is the first value above the
// limit of 11. An empty reference is refused although a null or missing one is fine, so "no
// reference" has to be written as null or left out.
INSTANTIATE_TEST_SUITE_P(
    arsenal_build, arsenal_build_failure,
    ::testing::Values(
        BrokenArsenal{
            "missing_duration",
            arsenal_document(
                120, 7,
                R"({"upgrade_types": [0], "ticks": 0, "effect": 0, "effect_value": 0, "effect_duration": 0, "projectile_speed": 0})"),
            "Arsenal definitions: missing field `duration`"},
        BrokenArsenal{"too_few_rows", arsenal_document(119), "arsenal row count not equal: found 119, expected 120"},
        BrokenArsenal{
            "kind_above_11",
            arsenal_document(
                120, 5,
                R"({"kind": 12, "upgrade_types": [0], "duration": 0, "ticks": 0, "effect": 0, "effect_value": 0, "effect_duration": 0, "projectile_speed": 0})"),
            "assertion failed: definition.kind <= 11"},
        BrokenArsenal{
            "empty_reference",
            arsenal_document(
                120, 5,
                R"({"reference": "", "upgrade_types": [0], "duration": 0, "ticks": 0, "effect": 0, "effect_value": 0, "effect_duration": 0, "projectile_speed": 0})"),
            "assertion failed: definition.reference is not empty"},
        BrokenArsenal{
            "empty_upgrade_types",
            arsenal_document(
                120, 5,
                R"({"upgrade_types": [], "duration": 0, "ticks": 0, "effect": 0, "effect_value": 0, "effect_duration": 0, "projectile_speed": 0})"),
            "assertion failed: !definition.upgrade_types.is_empty()"}),
    [](const auto& info) { return info.param.name; });

TEST(arsenal_lookups, by_reference_and_spell) {
    EXPECT_EQ(arsenal::slot_of("soul_fire"), 97u);
    EXPECT_EQ(arsenal::slot_of("hunters_mark"), 53u);
    EXPECT_FALSE(arsenal::slot_of("no_such_ability").has_value());
    // An empty reference finds nothing, so rows without a reference cannot be reached through it.
    EXPECT_FALSE(arsenal::slot_of("").has_value());
    // There are fewer entries than the 120 rows because some slots, such as 5 and 7, have no
    // reference.
    EXPECT_EQ(arsenal::BY_REFERENCE->size(), 112u);
    // The one spell id on two rows maps to the higher slot.
    const auto& rows = *arsenal::DEFINITIONS;
    // Slots are visited in ascending order, so the last entry in each list is the highest slot for
    // that spell. Spell id 0 means none and is left out.
    std::map<std::uint32_t, std::vector<std::uint64_t>> slots_by_spell;
    for (std::uint64_t slot = 0; slot < rows.size(); ++slot)
        if (rows[slot].spell_id) slots_by_spell[rows[slot].spell_id].push_back(slot);
    // Without this check the loop below would pass on an empty map and prove nothing.
    ASSERT_FALSE(slots_by_spell.empty());
    for (const auto& [spell, slots] : slots_by_spell) EXPECT_EQ(arsenal::slot_of_spell(spell), slots.back());
    EXPECT_FALSE(arsenal::slot_of_spell(0).has_value());
}

TEST(arsenal_lookups, definition_out_of_range_stops) {
    // The first index past the table stops the process, unlike the lookups by reference or spell,
    // which return an empty result.
    EXPECT_EXIT(arsenal::definition(120), ExitedWithCode(3), HasSubstr("index out of bounds"));
}

TEST(arsenal_lookups, cooldown_floors) {
    // Most of these abilities have a floor of their own. The last pair, cleave, has a reference
    // but gets the general 0.25, the same as a slot without a reference.
    const std::vector<std::pair<std::string_view, float>> floors{
        {"call_of_flame", 1.5f}, {"hunters_mark", 2.0f}, {"bloodrage", 8.0f}, {"seal_fate", 2.0f},
        {"lightwell", 6.0f},     {"soul_fire", 3.0f},    {"polymorph", 3.0f}, {"cleave", 0.25f}};
    for (const auto& [reference, seconds] : floors)
        EXPECT_EQ(arsenal::min_cooldown(*arsenal::slot_of(reference)), seconds);
    EXPECT_EQ(arsenal::min_cooldown(7), 0.25f);  // no reference
}

TEST(arsenal_lookups, pools_and_base_health) {
    EXPECT_EQ(arsenal::pool(0), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // Pools keep their own order: 109 comes before 108 here, so a pool must not be treated as a
    // sorted range.
    EXPECT_EQ(arsenal::pool(9), (std::vector<std::uint64_t>{98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 109, 108}));
    // A class id past the last one gives an empty pool and does not stop.
    EXPECT_TRUE(arsenal::pool(10).empty());
    EXPECT_EQ(arsenal::class_base_hp(0, 230.0f), 230.0f);
    // Class 2 turns the base of 230 into 215, while class 0 keeps the value passed in.
    EXPECT_EQ(arsenal::class_base_hp(2, 230.0f), 215.0f);
}

TEST(arsenal_lookups, talent_filters) {
    class_progression::SpellFilter filter;
    for (std::uint64_t slot = 0; slot < 120; ++slot) {
        // Kind 0 accepts all slots without looking at the flag, and kind 5 refuses them all even
        // with the flag set.
        filter.kind = 0;
        EXPECT_TRUE(arsenal::matches_filter(filter, slot, false));
        filter.kind = 5;
        EXPECT_FALSE(arsenal::matches_filter(filter, slot, true));
    }
    // One filter object is reused, so slots and qualifier keep their earlier values. Kind 1 looks
    // at the slot list.
    filter.kind = 1;
    filter.slots = {19, 29};
    EXPECT_TRUE(arsenal::matches_filter(filter, 29, false));
    EXPECT_FALSE(arsenal::matches_filter(filter, 20, false));
    // Kind 3 compares the slot's school with the qualifier.
    filter.kind = 3;
    filter.qualifier = arsenal::FIRE;
    EXPECT_TRUE(arsenal::matches_filter(filter, 19, false));
    EXPECT_FALSE(arsenal::matches_filter(filter, 20, false));
    // Kind 4 compares the slot's kind with the qualifier. Slot 16 matches although the leftover
    // list holds 19 and 29, so the list plays no part here.
    filter.kind = 4;
    filter.qualifier = arsenal::KIND_DOT;
    EXPECT_TRUE(arsenal::matches_filter(filter, 16, false));
    // Kind 6 follows the flag passed by the caller: slot 16 gives both answers.
    filter.kind = 6;
    EXPECT_TRUE(arsenal::matches_filter(filter, 16, true));
    EXPECT_FALSE(arsenal::matches_filter(filter, 16, false));
    filter.kind = 7;
    EXPECT_FALSE(arsenal::matches_filter(filter, 16, true));
}

TEST(arsenal_lookups, codex_filters) {
    amulets::Definition amulet;
    EXPECT_FALSE(arsenal::in_class_pool(0, amulet));  // no spell
    amulet.spell = 5;                                 // a basic weapon without reference
    EXPECT_TRUE(arsenal::in_class_pool(0, amulet));
    EXPECT_FALSE(arsenal::in_class_pool(1, amulet));
    // Slot 5 is in the pool of class 0, so it does not count as belonging to no class.
    EXPECT_FALSE(arsenal::in_no_class_pool(amulet));
    // Slot 19 belongs to class 2. Class 10 does not exist and must answer false through its empty
    // pool.
    amulet.spell = 19;
    EXPECT_TRUE(arsenal::in_class_pool(2, amulet));
    EXPECT_FALSE(arsenal::in_class_pool(1, amulet));
    EXPECT_FALSE(arsenal::in_class_pool(0, amulet));
    EXPECT_FALSE(arsenal::in_class_pool(10, amulet));
    EXPECT_FALSE(arsenal::in_no_class_pool(amulet));
    amulet.spell = 118;  // a referenced ability of no class
    EXPECT_TRUE(arsenal::in_no_class_pool(amulet));
}

TEST(arsenal_lookups, damage_labels) {
    // The label names what one damage figure counts, so it varies by ability. Slots 4, 9 and 11
    // have a noun of their own, slots such as 8, 16 and 32 count ticks, and slot 31 marks its
    // figure as a maximum.
    const std::vector<std::pair<std::uint64_t, std::string_view>> labels{
        {0, "Damage / hit"},   {3, "Damage / hit"},   {4, "Damage / arrow"},       {8, "Damage / tick"},
        {9, "Damage / TNT"},   {11, "Damage / bite"}, {20, "Damage / projectile"}, {31, "Burst damage (max)"},
        {16, "Damage / tick"}, {12, "Damage / hit"},  {43, "Damage / projectile"}, {50, "Damage / projectile"},
        {67, "Damage / hit"},  {32, "Damage / tick"}, {66, "Damage / tick"},       {82, "Damage / tick"},
        {68, "Damage / hit"}};
    for (const auto& [slot, label] : labels) EXPECT_EQ(arsenal::damage_label(slot), label) << slot;
}

}  // namespace
