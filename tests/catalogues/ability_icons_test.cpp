/*
 * Checks the table that maps icon keys to a reference name, a source texture and a tint. The
 * built-in table is examined as a whole and through lookups, while small JSON texts go straight to
 * the parser to show how it treats repeated, extra and broken entries. Broken text ends the
 * process with code 3 and a message on stderr, so those cases run as death tests.
 */
#include "catalogues/classes/ability_icons.hpp"

#include <gtest/gtest.h>

namespace {

class ability_icons_stops : public testing::Test {
protected:
    // The threadsafe style starts the test binary anew for a death test instead of only forking
    // it, so threads of this process cannot disturb the child.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST(ability_icons, built_in_table_has_twelve_styles_in_key_order) {
    const ability_icons::Table& styles = *ability_icons::STYLES;
    ASSERT_EQ(styles.size(), 12u);
    EXPECT_EQ(styles.begin()->first, "icon_concussive_shot");
    EXPECT_EQ(styles.rbegin()->first, "icon_sw_pain");
    for (const auto& [key, style] : styles) {
        EXPECT_EQ(key, "icon_" + style.reference);
        // A source must not itself be a key, so no style is built on another style of the table.
        EXPECT_EQ(ability_icons::find(style.source), nullptr) << style.source;
    }
    // Dereferencing again gives the same object, so pointers returned by find keep pointing into
    // one table.
    EXPECT_EQ(&*ability_icons::STYLES, &styles);
}

TEST(ability_icons, lookup_by_key) {
    const ability_icons::Style* smite = ability_icons::find("icon_smite");
    ASSERT_NE(smite, nullptr);
    EXPECT_EQ(smite->reference, "smite");
    EXPECT_EQ(smite->source, "class_splash_potion");
    EXPECT_EQ(smite->tint, (std::array<std::uint8_t, 3>{255, 230, 89}));
    const ability_icons::Style* shield = ability_icons::find("icon_pw_shield");
    ASSERT_NE(shield, nullptr);
    EXPECT_EQ(shield->source, "class_potion");
    EXPECT_EQ(shield->tint, (std::array<std::uint8_t, 3>{255, 184, 38}));
    EXPECT_EQ(ability_icons::find("class_splash_potion"), nullptr);
    // Keys are compared exactly, including upper and lower case.
    EXPECT_EQ(ability_icons::find("ICON_SMITE"), nullptr);
}

TEST(ability_icons, a_repeated_key_keeps_its_last_style_and_extra_keys_pass) {
    const auto table = ability_icons::parse_styles(
        R"({"icon_a": {"reference": "a", "source": "s", "tint": [1, 2, 3]},
            "icon_a": {"reference": "b", "source": "t", "tint": [4, 5, 6], "reference_sha256": "00"}})");
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.at("icon_a").reference, "b");
}

TEST_F(ability_icons_stops, broken_styles_stop_with_the_table_name) {
    // Column 54, counted from 1, is where the opening bracket of the tint stands.
    EXPECT_EXIT(ability_icons::parse_styles(R"({"icon_a": {"reference": "a", "source": "s", "tint": [1, 2]}})"),
                testing::ExitedWithCode(3),
                "^Ability icon styles: invalid length 2, expected 3 at line 1 column 54\n$");
    // 256 and, in the next case, -1 lie just outside the 0 to 255 of a tint component; both are
    // refused, not wrapped or clamped.
    EXPECT_EXIT(ability_icons::parse_styles(R"({"icon_a": {"reference": "a", "source": "s", "tint": [1, 2, 256]}})"),
                testing::ExitedWithCode(3), "^Ability icon styles: invalid value: integer `256`, expected u8");
    EXPECT_EXIT(ability_icons::parse_styles(R"({"icon_a": {"reference": "a", "source": "s", "tint": [-1, 2, 3]}})"),
                testing::ExitedWithCode(3), "^Ability icon styles: invalid value: integer `-1`, expected u8");
    EXPECT_EXIT(ability_icons::parse_styles(R"({"icon_a": {"reference": "a", "tint": [1, 2, 3]}})"),
                testing::ExitedWithCode(3), "^Ability icon styles: missing field `source`");
}

}  // namespace
