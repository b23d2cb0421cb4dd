/*
 * Tests the jewelry loader and the equipment record built on its rows. In the rule tests, equip
 * adds a find to a row, roll_value tells what that find is worth, can_equip tells whether the row
 * may still be taken, and stat_totals gathers pieces and amulet by stat kind. Rows are addressed
 * by their position in the shipped catalogue, so its order and base values matter here. Broken
 * documents end the process with exit code 3, and the last test reads a record back from JSON.
 */
#include "catalogues/items/equipment.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/number_format.hpp"

namespace {

using namespace equipment;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// Ids run j0, j1 and so on. These rows carry a description key that row_with leaves out, so
// documents built with both show that the key is optional.
std::string jewelry_document(std::size_t count, std::size_t odd = SIZE_MAX, std::string odd_row = {}) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ",\n";
        text += i == odd
                    ? odd_row
                    : R"({"id": "j)" + std::to_string(i) +
                          R"(", "name": "J", "icon": "power", "base": 0.1, "kind": 0, "slot": 0, "description": "d"})";
    }
    return text + "]";
}

TEST(jewelry_build, reads_rows_and_skips_extra_keys) {
    const auto rows = build(jewelry_document(22));
    ASSERT_EQ(rows.size(), 22u);
    EXPECT_EQ(rows[3].id, "j3");
    EXPECT_EQ(rows[3].base, 0.1f);
}

struct BrokenJewelry {
    friend void PrintTo(const BrokenJewelry& c, std::ostream* os) { *os << c.name; }
    std::string name;
    std::string document;
    std::string message;
};
class jewelry_build_failure : public ::testing::TestWithParam<BrokenJewelry> {};
TEST_P(jewelry_build_failure, stops) {
    EXPECT_EXIT(build(GetParam().document), ExitedWithCode(3), HasSubstr(GetParam().message));
}
// The zero and negative base cases expect this same text although it does not mention base: the
// condition goes on past the part quoted here.
const std::string ROW_CHECK = "assertion failed: ids.insert(row.id).second && row.kind < STAT_KINDS && row.slot < 2";
std::string row_with(std::string_view id, std::string_view base, int kind, int slot) {
    return fmt::format(R"({{"id": "{}", "name": "J", "icon": "power", "base": {}, "kind": {}, "slot": {}}})", id, base,
                       kind, slot);
}
// Row 5 is the one replaced, and the count stays at 22 so that the count check passes. The id j2
// repeats row 2; the other cases use the unused id x. Slot 2 is one past the last slot, and 1e60
// exceeds the float range, so it fails on reading and never reaches the row check.
INSTANTIATE_TEST_SUITE_P(
    jewelry_build, jewelry_build_failure,
    ::testing::Values(BrokenJewelry{"count", jewelry_document(21),
                                    "jewelry row count not equal: found 21, expected 22"},
                      BrokenJewelry{"duplicate_id", jewelry_document(22, 5, row_with("j2", "0.1", 0, 0)), ROW_CHECK},
                      BrokenJewelry{"kind_19", jewelry_document(22, 5, row_with("x", "0.1", 19, 0)), ROW_CHECK},
                      BrokenJewelry{"slot_2", jewelry_document(22, 5, row_with("x", "0.1", 0, 2)), ROW_CHECK},
                      BrokenJewelry{"base_0", jewelry_document(22, 5, row_with("x", "0", 0, 0)), ROW_CHECK},
                      BrokenJewelry{"base_negative", jewelry_document(22, 5, row_with("x", "-0.5", 0, 0)), ROW_CHECK},
                      BrokenJewelry{"base_infinite", jewelry_document(22, 5, row_with("x", "1e60", 0, 0)),
                                    "unexpected error value: invalid value: floating point `1e60`, expected f32"}),
    [](const auto& info) { return info.param.name; });

TEST(equipment_rules, a_new_record) {
    const Equipment fresh;
    for (float total : stat_totals(fresh)) EXPECT_EQ(total, 0.0f);
    EXPECT_EQ(count_in_slot(fresh, RING), 0u);
    EXPECT_EQ(count_in_slot(fresh, TRINKET), 0u);
    for (std::uint64_t row = 0; row < 22; ++row) EXPECT_TRUE(can_equip(fresh, row)) << row;
    EXPECT_FALSE(can_equip(fresh, 22));
}

TEST(equipment_rules, worked_roll_values) {
    Equipment e;
    // Row 0 has base 0.17, so rarity 0 gives 1.5 times the base and rarity 4 gives 4.8 times.
    // After one find the same roll is worth only about 0.62 of the first.
    EXPECT_FLOAT_EQ(roll_value(e, 0, 0), 0.255f);
    EXPECT_FLOAT_EQ(roll_value(e, 0, 4), 0.816f);
    ASSERT_TRUE(equip(e, 0, 0));
    EXPECT_NEAR(roll_value(e, 0, 0), 0.1574f, 1e-4f);

    Equipment health;
    // Row 2 rises less with rarity, about 2.26 times from rarity 0 to 4 against 3.2 for row 0, and
    // its second find drops to about 0.48 of the first.
    EXPECT_NEAR(roll_value(health, 2, 0), 0.2526f, 1e-4f);
    EXPECT_NEAR(roll_value(health, 2, 4), 0.5702f, 1e-4f);
    ASSERT_TRUE(equip(health, 2, 0));
    EXPECT_NEAR(roll_value(health, 2, 0), 0.1219f, 1e-4f);

    Equipment kill;
    EXPECT_FLOAT_EQ(roll_value(kill, 19, 0), 3.0f);
    ASSERT_TRUE(equip(kill, 19, 0));
    EXPECT_FLOAT_EQ(roll_value(kill, 19, 0), 1.0f);
}

TEST(equipment_rules, two_pieces_per_slot_and_owned_pieces_still_rise) {
    Equipment e;
    ASSERT_TRUE(equip(e, 0, 0));
    ASSERT_TRUE(equip(e, 1, 0));
    EXPECT_EQ(count_in_slot(e, RING), 2u);
    EXPECT_FALSE(can_equip(e, 2));
    EXPECT_FALSE(equip(e, 2, 0));
    // A held ring stays open because another find needs no new place, while row 2 would be a third
    // ring.
    EXPECT_TRUE(can_equip(e, 0));
    EXPECT_TRUE(can_equip(e, 9));  // trinkets are counted apart
}

TEST(equipment_rules, echo_stays_below_its_room) {
    Equipment e;
    while (can_equip(e, 12)) ASSERT_TRUE(equip(e, 12, 4));
    // The loop ends at the first refusal. The value must then have reached 0.54, which is 0.9 x
    // 0.6, and the last find must not have carried it past 0.6.
    EXPECT_GE(e.items[12].value, 0.54f);
    EXPECT_LE(e.items[12].value, 0.6f);
}

TEST(equipment_rules, revives) {
    Equipment epic;
    // Rarity 3 grants both revives at once, which closes the row.
    ASSERT_TRUE(equip(epic, 21, 3));
    EXPECT_EQ(epic.revives, 2u);
    EXPECT_EQ(epic.items[21].value, 2.0f);
    EXPECT_FALSE(can_equip(epic, 21));

    Equipment common;
    ASSERT_TRUE(equip(common, 21, 0));
    EXPECT_EQ(common.revives, 1u);
    // Rarity 4 after a common find adds only the one revive still open, so the total stops at 2.
    ASSERT_TRUE(equip(common, 21, 4));
    EXPECT_EQ(common.revives, 2u);
    EXPECT_EQ(common.items[21].value, 2.0f);
}

TEST(equipment_rules, protection_splits_into_capped_reduction_and_health) {
    Equipment e;
    EXPECT_NEAR(roll_value(e, 4, 0), 0.0442f, 1e-4f);
    // Row 4 holds kind 5, shown as two effects: the value itself as reduction and four times the
    // value as health, 4 x 0.0442 = 17.7%.
    EXPECT_EQ(stat_text(5, 0.0f, roll_value(e, 4, 0), 0), "Damage reduction\n0.0% -> 4.4%\nMax health\n0.0% -> 17.7%");
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(equip(e, 4, 4));
    const Stats totals = stat_totals(e);
    // Reduction stops at three times the base, 0.105, while the health share keeps following the
    // value. The last check proves that the stored value really passed the cap.
    EXPECT_EQ(totals[5], 3.0f * 0.035f);
    EXPECT_EQ(totals[2], 4.0f * e.items[4].value);
    EXPECT_GT(e.items[4].value, 0.105f);
}

TEST(equipment_rules, capped_kinds_refuse_at_their_cap) {
    Equipment e;  // row 19: health per kill, cap 3 x 2 = 6, offered while below 0.9 x cap
    while (can_equip(e, 19)) ASSERT_TRUE(equip(e, 19, 4));
    // The lower bound is 5.4. The last accepted find started below it and must still end at 6 or
    // less.
    EXPECT_GE(e.items[19].value, 2.0f * 0.9f * 3.0f);
    EXPECT_LE(e.items[19].value, 6.0f);
}

TEST(equipment_rules, equip_refuses_rarity_5_and_changes_nothing) {
    Equipment e;
    EXPECT_FALSE(equip(e, 0, 5));
    // Rarity 4 is the highest. Comparing with a fresh record shows that the refusal left nothing
    // half written.
    EXPECT_EQ(e, Equipment{});
    EXPECT_FALSE(equip(e, 22, 0));
}

TEST(equipment_rules, totals_add_the_held_amulet) {
    Equipment e;
    ASSERT_TRUE(equip(e, 0, 0));
    e.amulet = amulets::Owned{0, 1};  // damage +0.15
    EXPECT_FLOAT_EQ(stat_totals(e)[0], 0.255f + 0.15f);
}

TEST(equipment_rules, totals_follow_every_change_of_pieces_and_amulet) {
    // The totals are kept from one call to the next; asked in turn about records that differ in
    // one piece, one amulet pick or the amulet itself, each gets its own.
    Equipment plain;
    ASSERT_TRUE(equip(plain, 0, 0));
    Equipment more = plain;
    ASSERT_TRUE(equip(more, 0, 0));
    Equipment with_amulet = plain;
    with_amulet.amulet = amulets::Owned{0, 1};
    Equipment grown = with_amulet;
    grown.amulet->picks = 2;
    // The second round asks about each record again after others were asked in between, so totals
    // kept from the wrong record would show.
    for (int round = 0; round < 2; ++round) {
        EXPECT_FLOAT_EQ(stat_totals(plain)[0], 0.255f);
        EXPECT_FLOAT_EQ(stat_totals(more)[0], more.items[0].value);
        EXPECT_GT(stat_totals(more)[0], stat_totals(plain)[0]);
        EXPECT_FLOAT_EQ(stat_totals(with_amulet)[0], 0.255f + 0.15f);
        EXPECT_GT(stat_totals(grown)[0], stat_totals(with_amulet)[0]);
        EXPECT_FLOAT_EQ(stat_totals(Equipment{})[0], 0.0f);
    }
    // A record changed in place is summed afresh.
    Equipment changing = plain;
    const float before = stat_totals(changing)[0];
    // The object stays the same and only its content changes, so totals kept by address alone
    // would be stale here.
    changing.items[0].value += 1.0f;
    EXPECT_FLOAT_EQ(stat_totals(changing)[0], before + 1.0f);
}

TEST(equipment_texts, stat_lines) {
    EXPECT_EQ(stat_text(0, 0.0f, 0.255f, 0), "Damage\n0.0% -> 25.5%");
    EXPECT_EQ(stat_text(0, 0.255f, 0.255f, 0), "Damage: 25.5%");
    // 3.25 is exact in binary and lies midway between 3.2 and 3.3; the expected text takes the
    // even digit.
    EXPECT_EQ(stat_text(6, 1.0f, 3.25f, 0), "Health / second\n1.0 -> 3.2");
    EXPECT_EQ(stat_text(14, 3.0f, 3.0f, 0), "Health / kill: 3.0");
    EXPECT_EQ(stat_text(5, 0.2f, 0.2f, 0), "Damage reduction: 10.5%\nMax health: 80.0%");
    EXPECT_EQ(stat_text(15, 0.0f, 2.0f, 0), "Revives: 0 -> 2 / 2\nReturn at half health");
    EXPECT_EQ(stat_text(15, 1.0f, 2.0f, 1), "Revives: 1 -> 2 / 2\nReturn at half health");
    EXPECT_EQ(stat_text(15, 1.0f, 1.0f, 1), "Revives: 1 / 2\nReturn at half health");
    // NaN never equals itself, so the text takes the changed form with an arrow even though both
    // arguments are the same.
    EXPECT_EQ(stat_text(7, NAN, NAN, 0), "Area radius\nNaN% -> NaN%");
}

TEST(equipment_texts, piece_text_counts_finds) {
    Equipment e;
    ASSERT_TRUE(equip(e, 0, 2));
    EXPECT_EQ(piece_text(e, 0), "Ring\nRare | 1 find\n\nDamage: " + support::fixed(e.items[0].value * 100.0f, 1) + "%");
    ASSERT_TRUE(equip(e, 0, 0));
    ASSERT_TRUE(equip(e, 0, 0));
    // The two later common finds raise the count but leave the rarity at Rare.
    EXPECT_THAT(piece_text(e, 0), HasSubstr("Rare | 3 finds"));
    Equipment revive;
    ASSERT_TRUE(equip(revive, 21, 0));
    EXPECT_EQ(piece_text(revive, 21), "Trinket\nCommon | 1 find\n\nRevives: 1 / 2\nReturn at half health");
}

}  // namespace

namespace {

TEST(equipment_json, reads_the_run_summary_form) {
    std::string items;
    for (int i = 0; i < 22; ++i)
        items += std::string(i ? "," : "") +
                 (i == 4 ? R"({"value": 0.25, "picks": 2, "rarity": 3})" : R"({"value": 0, "picks": 0, "rarity": 0})");
    const auto read = support::json::read<Equipment>(
        R"({"items": [)" + items +
        R"(], "revives": 1, "amulet": {"index": 17, "picks": 2}, "xp_fraction": 0, "gold_fraction": 0.5})");
    ASSERT_TRUE(read) << read.error().describe();
    EXPECT_EQ(read->items[4], (Piece{0.25f, 2, 3}));
    EXPECT_EQ(read->revives, 1u);
    EXPECT_EQ(read->amulet, (amulets::Owned{17, 2}));
    EXPECT_EQ(read->gold_fraction, 0.5f);
    const auto no_amulet = support::json::read<Equipment>(
        R"({"items": [)" + items + R"(], "revives": 0, "amulet": null, "xp_fraction": 0, "gold_fraction": 0})");
    ASSERT_TRUE(no_amulet);
    // A null amulet reads as an empty optional, not as an error.
    EXPECT_FALSE(no_amulet->amulet.has_value());
}

}  // namespace
