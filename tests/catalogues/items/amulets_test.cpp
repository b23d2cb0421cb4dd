/*
 * Checks the amulet catalogue from its JSON text to the figures and sentences a player sees.
 * Single effects are read first, where a bad one comes back as an error value; then whole
 * documents are built, where a bad one ends the process with code 3. The remaining tests take
 * amulets as held items: picking one again raises its count, the count and the growth tier give a
 * multiplier, and that multiplier scales both the described and the summed values. Some of these
 * use hand-built definitions, others rows of the real catalogue by index.
 */
#include "catalogues/items/amulets.hpp"

#include <cmath>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace amulets;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

TEST(amulets_effect_reader, reads_variants_and_their_defaults) {
    // The tag "dot" reads into the same Burn type as "burn", so later code has one variant to
    // handle. The missing slot stays empty.
    const auto dot = read_effect(R"({"type": "dot", "fraction": 0.5, "duration": 3})");
    ASSERT_TRUE(dot);
    const auto& burn = std::get<Burn>(*dot);
    EXPECT_FALSE(burn.slot.has_value());
    EXPECT_EQ(burn.fraction, 0.5f);
    EXPECT_EQ(burn.duration, 3.0f);

    // An omitted afflicted flag reads as false.
    const auto explosion = read_effect(R"({"type": "death_explosion", "fraction": 0.15, "radius": 6})");
    ASSERT_TRUE(explosion);
    EXPECT_FALSE(std::get<DeathExplosion>(*explosion).slot.has_value());
    EXPECT_FALSE(std::get<DeathExplosion>(*explosion).afflicted);

    // For an optional slot an explicit null and a missing key must give the same result.
    const auto null_slot = read_effect(R"({"type": "burn", "slot": null, "fraction": 0.8, "duration": 4.0})");
    const auto no_slot = read_effect(R"({"type": "burn", "fraction": 0.8, "duration": 4.0})");
    ASSERT_TRUE(null_slot && no_slot);
    EXPECT_FALSE(std::get<Burn>(*null_slot).slot.has_value());
    EXPECT_FALSE(std::get<Burn>(*no_slot).slot.has_value());

    // The tag decides which fields are expected, yet it may come last in the object, so the reader
    // cannot rely on seeing it first.
    const auto reordered = read_effect(R"({"value": 0.1, "kind": 2, "type": "stat"})");
    ASSERT_TRUE(reordered);
    EXPECT_EQ(std::get<Stat>(*reordered).kind, 2u);
    EXPECT_EQ(std::get<Stat>(*reordered).value, 0.1f);

    // Unknown keys are skipped even when repeated. A repeated known key is an error, as the
    // duplicate_kind case shows.
    const auto repeated_unknown = read_effect(R"({"type": "stat", "kind": 2, "value": 0.1, "note": "x", "note": "y"})");
    EXPECT_TRUE(repeated_unknown);
    // A whole number is accepted for a float field. The reverse fails: 2.0 for the integer kind is
    // an invalid type.
    const auto integer_value = read_effect(R"({"type": "stat", "kind": 2, "value": 1})");
    ASSERT_TRUE(integer_value);
    EXPECT_EQ(std::get<Stat>(*integer_value).value, 1.0f);

    const auto afflicted =
        read_effect(R"({"type": "death_explosion", "slot": 16, "afflicted": true, "fraction": 0.2, "radius": 7.0})");
    ASSERT_TRUE(afflicted);
    EXPECT_EQ(std::get<DeathExplosion>(*afflicted).slot, 16u);
    EXPECT_TRUE(std::get<DeathExplosion>(*afflicted).afflicted);
}

// One rejected effect text and a part of the error it must give.
struct BadEffect {
    // GoogleTest finds this overload by argument lookup and prints the case name in place of the
    // raw bytes of the struct.
    friend void PrintTo(const BadEffect& c, std::ostream* os) { *os << c.name; }
    // Also becomes the suffix of the test name, so it must be unique in the suite and use letters,
    // digits and underscores.
    std::string name;
    std::string text;
    std::string message;
};

class amulets_effect_reader_error : public ::testing::TestWithParam<BadEffect> {};

TEST_P(amulets_effect_reader_error, names_the_key_or_tag) {
    const auto read = read_effect(GetParam().text);
    ASSERT_FALSE(read);
    // A substring match leaves room for whatever the reader adds around the key or tag.
    EXPECT_THAT(read.error().message, HasSubstr(GetParam().message));
}

// Burn accepts a null slot, but healing_lifesteal requires one, so null is an invalid type there.
// Tags are case-sensitive, and the error for "Stat" lists the accepted tags, "dot" among them.
INSTANTIATE_TEST_SUITE_P(
    amulets_effect_reader, amulets_effect_reader_error,
    ::testing::Values(BadEffect{"null_required_slot",
                                R"({"type": "healing_lifesteal", "slot": null, "fraction": 0.05})", "invalid type"},
                      BadEffect{"duplicate_kind", R"({"type": "stat", "kind": 2, "kind": 3, "value": 0.1})",
                                "duplicate field `kind`"},
                      BadEffect{"fractional_integer", R"({"type": "stat", "kind": 2.0, "value": 0.1})", "invalid type"},
                      BadEffect{"tag_case", R"({"type": "Stat", "kind": 2, "value": 0.1})", "`burn`, `dot`, `splash`"},
                      BadEffect{"missing_type", R"({"kind": 2, "value": 0.1})", "missing field `type`"},
                      BadEffect{"missing_value", R"({"type": "stat", "kind": 2})", "missing field `value`"},
                      BadEffect{"negative_slot",
                                R"({"type": "spell_modifier", "slot": -1, "modifier": 0, "value": 0.2})",
                                "invalid value"}),
    [](const auto& info) { return info.param.name; });

// A document of `count` amulets; row `odd` gets `odd_row`.
std::string amulet_document(std::size_t count, std::size_t odd = SIZE_MAX, std::string odd_row = {}) {
    // The default for odd is an index that the loop cannot reach, so without it all rows are
    // plain. Plain rows leave out spell and pending_reference_tags to exercise their defaults.
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ",\n";
        // The row number goes into the id because build stops on a repeated id.
        text +=
            i == odd
                ? odd_row
                : R"({"id": "a)" + std::to_string(i) +
                      R"(", "name": "A", "rarity": 0, "growth_tier": 0, "icon": "power", "effects": [], "source_name": "x"})";
    }
    return text + "]";
}

TEST(amulets_build, accepts_edge_values) {
    // Exactly 137 rows are required. Rarity 4, tier 4 and spell 119 are the highest values that
    // pass; the failure cases below use 5, 5 and 120.
    const auto rows = build(amulet_document(
        137, 4,
        R"({"id": "edge", "name": "E", "rarity": 4, "growth_tier": 4, "icon": "power", "spell": 119, "effects": [], "pending_reference_tags": []})"));
    EXPECT_EQ(rows[4].spell, 119u);
    EXPECT_FALSE(rows[0].spell.has_value());
    EXPECT_TRUE(rows[0].pending_reference_tags.empty());
    const auto null_spell = build(amulet_document(
        137, 2,
        R"({"id": "n", "name": "N", "rarity": 0, "growth_tier": 0, "icon": "power", "spell": null, "effects": []})"));
    EXPECT_FALSE(null_spell[2].spell.has_value());
}

// One document that build must refuse, with a part of the message it must print.
struct BrokenAmulets {
    friend void PrintTo(const BrokenAmulets& c, std::ostream* os) { *os << c.name; }
    std::string name;
    std::string document;
    std::string message;
};

class amulets_build_failure : public ::testing::TestWithParam<BrokenAmulets> {};

TEST_P(amulets_build_failure, stops) {
    // The build runs in a child process, so its exit with code 3 does not end the test run. The
    // message is matched against the child's stderr.
    EXPECT_EXIT(build(GetParam().document), ExitedWithCode(3), HasSubstr(GetParam().message));
}

// One assertion guards repeated ids, rarity, tier and spell, so four cases share this text. It is
// only the start of the condition, which the substring match allows.
const std::string ROW_CHECK = "assertion failed: ids.insert(row.id).second && row.rarity < 5";

// The counts 136 and 138 sit on both sides of 137. The repeated_id row differs from row 3 in its
// other fields, so the id alone must trigger the stop. A missing key fails during reading and
// therefore prints a different message.
INSTANTIATE_TEST_SUITE_P(
    amulets_build, amulets_build_failure,
    ::testing::Values(
        BrokenAmulets{"too_few", amulet_document(136), "amulet count not equal: found 136, expected 137"},
        BrokenAmulets{"too_many", amulet_document(138), "amulet count not equal: found 138, expected 137"},
        BrokenAmulets{
            "repeated_id",
            amulet_document(
                137, 9,
                R"({"id": "a3", "name": "Other", "rarity": 2, "growth_tier": 1, "icon": "mace", "effects": []})"),
            ROW_CHECK},
        BrokenAmulets{
            "rarity_5",
            amulet_document(137, 1,
                            R"({"id": "r", "name": "R", "rarity": 5, "growth_tier": 0, "icon": "p", "effects": []})"),
            ROW_CHECK},
        BrokenAmulets{
            "tier_5",
            amulet_document(137, 1,
                            R"({"id": "r", "name": "R", "rarity": 0, "growth_tier": 5, "icon": "p", "effects": []})"),
            ROW_CHECK},
        BrokenAmulets{
            "spell_120",
            amulet_document(
                137, 1,
                R"({"id": "r", "name": "R", "rarity": 0, "growth_tier": 0, "icon": "p", "spell": 120, "effects": []})"),
            ROW_CHECK},
        BrokenAmulets{
            "missing_effects",
            amulet_document(137, 1, R"({"id": "r", "name": "R", "rarity": 0, "growth_tier": 0, "icon": "p"})"),
            "unexpected error value: missing field `effects`"}),
    [](const auto& info) { return info.param.name; });

TEST(amulets_owned, taking_again_raises_picks_and_another_resets) {
    std::optional<Owned> held;
    // Taking with nothing held starts at one pick. The same row adds a pick, and a different row
    // replaces the held one and starts again at one.
    held = take(held, 17);
    EXPECT_EQ(*held, (Owned{17, 1}));
    held = take(held, 17);
    EXPECT_EQ(*held, (Owned{17, 2}));
    held = take(held, 13);
    EXPECT_EQ(*held, (Owned{13, 1}));
    // At the 32-bit maximum the count stays put; wrapping to zero would throw away all growth.
    held = Owned{13, 0xFFFFFFFFu};
    EXPECT_EQ(take(held, 13).picks, 0xFFFFFFFFu);
}

TEST(amulets_growth, multiplier_table) {
    // Rows are tiers and columns are picks 1 to 5. Each further pick adds a fixed share of the
    // previous gain: tier 0 gains 0.6, then 0.6 x 0.7 = 0.42, giving 1.6 and 2.02; tier 4 gains
    // 0.2, then 0.2 x 0.9 = 0.18, giving 1.2 and 1.38.
    const float expected[5][5] = {{1, 1.6f, 2.02f, 2.314f, 2.5198f},
                                  {1, 1.5f, 1.875f, 2.1562f, 2.3672f},
                                  {1, 1.35f, 1.6388f, 1.877f, 2.0735f},
                                  {1, 1.25f, 1.4688f, 1.6602f, 1.8276f},
                                  {1, 1.2f, 1.38f, 1.542f, 1.6878f}};
    // The table is rounded to four decimals, hence the tolerance of 1e-4.
    for (GrowthTier tier = 0; tier < 5; ++tier)
        for (std::uint32_t picks = 1; picks <= 5; ++picks)
            EXPECT_NEAR(growth_multiplier_for_tier(tier, picks), expected[tier][picks - 1], 1e-4f)
                << tier << " " << picks;
    // Zero picks count like the first one and give a multiplier of 1, not 0.
    EXPECT_EQ(growth_multiplier_for_tier(3, 0), 1.0f);
    EXPECT_EQ(growth_multiplier_for_tier(3, 1), 1.0f);
    EXPECT_EQ(growth_multiplier_for_tier(3, 2), 1.25f);
}

// A definition with just a tier and effects, which are the parts that the description and the sums
// are tested on here.
Definition amulet_with(std::vector<Effect> effects, GrowthTier tier = 4) {
    Definition amulet;
    amulet.growth_tier = tier;
    amulet.effects = std::move(effects);
    return amulet;
}

TEST(amulets_describe, texts_by_variant) {
    // Picks and tier together select the growth multiplier. With one pick it is 1, so the tier
    // does not matter in those cases.
    struct Case {
        Effect effect;
        std::uint32_t picks;
        GrowthTier tier;
        std::string text;
    };
    // Growth applies to some figures of an effect and not to others. RepeatHit with two picks at
    // tier 4 shows 0.25 x 1.2 = 30% chance, but its damage stays at 100%. DeathWard stays at 50%
    // and 60s even after five picks. Target counts are rounded down after scaling. The slot can
    // change the wording too: slot 30 says "Casts" where slot 17 says "Hits".
    const std::vector<Case> cases{
        {Stat{0, 0.15f}, 1, 0, "Damage +15.0%"},
        {Stat{6, 5.0f}, 1, 0, "Health / second +5.0"},
        {Chain{std::nullopt, 0.3f, 1}, 1, 4, "Hits leap to 1 target\nfor 30% damage"},
        {Chain{std::nullopt, 0.3f, 2}, 1, 4, "Hits leap to 2 targets\nfor 30% damage"},
        {Spell{11, 0.0f, 0.0f, 1.0f}, 1, 4, "Wolf Pack evolution\n+1 wolves"},
        {Spell{6, 0.0f, 0.0f, 0.0f}, 1, 4, "Trident evolution"},
        {Spell{19, 0.2f, 0.3f, 2.0f}, 1, 4, "Ghast Fireball: +20% damage\n+30% radius\n+2 targets"},
        {SpellModifier{0, MOD_TARGETS, 1.0f}, 1, 4, "Sword Sweep: +1 targets"},
        {SpellModifier{0, MOD_TARGETS, 1.0f}, 3, 0, "Sword Sweep: +2 targets"},  // floor(2.0201)
        {SpellModifier{20, MOD_COOLDOWN, 0.2f}, 1, 4, "Frost Shard: -20% cooldown"},
        {SpellModifier{20, 9, 0.2f}, 1, 4, "Frost Shard: +20% power"},
        {Targets{1.0f}, 3, 3, "Attack targets: +1"},  // m = 1.46875
        {RepeatHit{12, 0.25f, 1.0f}, 2, 4, "Hits: 30% chance to strike again\nfor 100% damage"},
        {ShieldOnHit{30, 0.05f, 0.4f}, 1, 4, "Casts grant 5% max health as shield\nUp to 40% max health"},
        {ShieldOnHit{17, 0.03f, 0.3f}, 1, 4, "Hits grant 3% max health as shield\nUp to 30% max health"},
        {SecondExplosion{109, 0.5f}, 1, 4, "Spore arc damage: +50%"},
        {SecondExplosion{48, 0.4f}, 1, 4, "Explosion repeats for 40% damage"},
        {Duration{7, 2.0f}, 2, 4, "Cloud duration +2.4s"},
        {Slow{5, 0.7f}, 1, 4, "Hits slow for 0.7s"},
        {Stun{5, 0.25f, 1.5f}, 1, 4, "Hits stun for 1.5s\n2s recovery after stun\nBosses: 25% duration, 4s recovery"},
        {Reset{3, 0.5f}, 1, 4, "Kills reset cooldown\nAt most once every 0.5s"},
        {DeathExplosion{16, true, 0.2f, 7.0f}, 1, 4, "Afflicted enemies explode: 20% enemy HP\nin 7 yd"},
        {DeathExplosion{24, false, 0.2f, 6.0f}, 1, 4, "Weapon kills explode: 20% enemy HP\nin 6 yd"},
        {DeathExplosion{std::nullopt, false, 0.15f, 6.0f}, 1, 4, "Kills explode: 15% enemy HP\nin 6 yd"},
        {Thorns{1.0f}, 1, 4, "Thorns: 100%"},
        {ChainPreserve{77}, 1, 4, "Chains retain full damage on each jump"},
        {ShieldBurst{0.5f, 6.0f}, 1, 4, "Broken shield bursts for 50%\nof absorbed damage within 6 yd"},
        {BuffDeathExplosion{14, 0.2f, 6.0f}, 1, 4,
         "Kills during the blessing explode for\n20% enemy max health within 6 yd"},
        {HealingLifesteal{70, 0.05f}, 1, 4, "While this healing is active,\n5% of damage dealt heals you"},
        {PulseHeal{36, 0.01f}, 1, 4, "Each pulse restores 1% max health"},
        {Burn{0, 0.8f, 6.0f}, 1, 4, "Hits burn for 80%\nover 6s"},
        {Splash{std::nullopt, 0.3f, 4.0f}, 1, 4, "Hits splash 30% in 4 yd"},
        {DeathWard{60.0f, 0.5f}, 5, 0, "Lethal hit: return at 50% HP\nOnce every 60s"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe_definition(amulet_with({c.effect}, c.tier), c.picks), c.text);
    // Effects join with one line break; the 6.25 tie prints as 6.2.
    EXPECT_EQ(describe_definition(amulet_with({DeathWard{60.0f, 0.5f}, Stat{2, 0.2f}, Stat{6, 5.0f}}, 3), 2),
              "Lethal hit: return at 50% HP\nOnce every 60s\nMax health +25.0%\nHealth / second +6.2");
}

TEST(amulets_values, weapon_bonus_modifier_and_explosion_sums) {
    // Row 17: targets modifier 4.0, damage modifier 0.5 for slot 0, tier 4.
    const WeaponBonus bonus = weapon_bonus(17, 1, 0);
    // The amulet has both modifiers for slot 0, and a first pick leaves them unscaled. Area has no
    // modifier and stays zero.
    EXPECT_EQ(bonus.damage, 0.5f);
    EXPECT_EQ(bonus.area, 0.0f);
    EXPECT_EQ(bonus.targets, 4u);
    const WeaponBonus other = weapon_bonus(17, 1, 5);
    EXPECT_EQ(other.damage, 0.0f);
    EXPECT_EQ(other.targets, 0u);
    // The second pick at tier 4 multiplies by 1.2: 0.5 x 1.2 = 0.6.
    EXPECT_FLOAT_EQ(weapon_bonus(17, 2, 0).damage, 0.6f);

    // With no matching effect the sum is negative zero. It compares equal to 0.0f, so the sign
    // needs a check of its own; a sum started from positive zero would pass the first check and
    // fail the second.
    const float none = spell_modifier(17, 1, 5, MOD_DAMAGE);
    EXPECT_EQ(none, 0.0f);
    EXPECT_TRUE(std::signbit(none));
    EXPECT_EQ(spell_modifier(17, 1, 0, MOD_DAMAGE), 0.5f);
    // The same amulet has a value for slot 109 and none for 108, where the empty sum again keeps
    // its negative sign.
    EXPECT_EQ(effect_value(126, 1, 109), 0.5f);
    EXPECT_TRUE(std::signbit(effect_value(126, 1, 108)));

    // A targets effect adds to every slot.
    const Definition prism = amulet_with({Targets{1.0f}}, 2);
    EXPECT_EQ(weapon_bonus_of(prism, 1, 40).targets, 1u);
    EXPECT_EQ(weapon_bonus_of(prism, 1, 3).targets, 1u);

    const auto stats = stat_array(13, 2);  // tier 3: m 1.25
    // The expected value repeats the float multiplication, so exact equality is right here. The
    // results are about 0.25 and 6.25.
    EXPECT_EQ(stats[2], 0.2f * 1.25f);
    EXPECT_EQ(stats[6], 5.0f * 1.25f);
    // A stat the amulet does not touch stays at zero.
    EXPECT_EQ(stats[0], 0.0f);
}

}  // namespace

#include "run/combat.hpp"

namespace {}  // namespace
