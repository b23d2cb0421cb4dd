/*
 * Checks how a weapon upgrade is computed, limited and worded, from pure functions up to a full
 * progress record. The first tests call apply_offer with explicit mods, rank, rarity, eligible
 * kinds and target cap, then pin the limits and text helpers it shares with the rest. Later tests
 * go through Progress, where make_offer and eligible_weapon_mods take the same inputs from the
 * record. The last group stores an offer in card row 0 and compares upgrade_text with figures
 * worked out from the record before and after the upgrade. Broken calls are expected to end the
 * process with exit code 3, so they run as death tests.
 */
#include "catalogues/items/weapon_upgrades.hpp"
#include "run/combat.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace weapon_upgrades;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// Passed as the eligible list where eligibility is not under test, so no kind used there can trip
// the eligibility assertion.
const std::vector<Modifier> ALL{DAMAGE, COOLDOWN, COUNT, AREA, DURATION};

TEST(weapon_upgrades_offer, damage_offers_with_rank_growth) {
    // The arguments are slot, current mods, current rank, rarity, chosen modifiers, eligible kinds
    // and extra target cap. Power gets two factors: 1.18 for the damage pick and 1.04 for the rank
    // gained.
    const UpgradeOffer first = apply_offer(0, WeaponMods{}, 0, 0, {DAMAGE}, ALL, 12);
    EXPECT_FLOAT_EQ(first.after.power, 1.18f * 1.04f);
    EXPECT_EQ(first.rank_before, 0);
    EXPECT_EQ(first.rank_after, 1);
    EXPECT_EQ(first.after.picks[DAMAGE], 1);
    EXPECT_EQ(first.modifiers[0], DAMAGE);
    EXPECT_FALSE(first.modifiers[1].has_value());
    EXPECT_EQ(first.before, WeaponMods{});

    // Feeding first.after back in shrinks the damage step from 1.18 to 1.12. The carried mods
    // cause this, not the rank: make_offer_reads_the_record also starts at rank 1, but with fresh
    // mods, and still gets 1.18.
    const UpgradeOffer second = apply_offer(0, first.after, 1, 0, {DAMAGE}, ALL, 12);
    EXPECT_FLOAT_EQ(second.after.power, first.after.power * 1.12f * 1.04f);
    EXPECT_EQ(second.rank_after, 2);
}

TEST(weapon_upgrades_offer, kinds_by_rarity) {
    struct Case {
        Modifier kind;
        float before;
        std::uint64_t rarity;
        float after;
    };
    // Each row is kind, value before, rarity and value after. The second cooldown row starts at
    // 0.2 and stays there, which pins the floor: a further pick cannot shorten the cooldown below
    // a fifth.
    const std::vector<Case> cases{
        {COOLDOWN, 1.0f, 4, 0.77f}, {COOLDOWN, 0.2f, 2, 0.2f}, {AREA, 1.0f, 0, 1.12f}, {DURATION, 1.0f, 4, 1.6f}};
    for (const Case& c : cases) {
        WeaponMods mods;
        // Just the field of the tested kind gets the starting value, and the same field is read
        // back below. A new kind in the table needs a branch in both places, or its result would
        // be read from duration.
        if (c.kind == COOLDOWN) mods.cooldown = c.before;
        if (c.kind == AREA) mods.area = c.before;
        if (c.kind == DURATION) mods.duration = c.before;
        const UpgradeOffer offer = apply_offer(3, mods, 1, c.rarity, {c.kind}, ALL, 12);
        const float after = c.kind == COOLDOWN ? offer.after.cooldown
                            : c.kind == AREA   ? offer.after.area
                                               : offer.after.duration;
        EXPECT_FLOAT_EQ(after, c.after) << int(c.kind);
    }
}

TEST(weapon_upgrades_offer, count_never_passes_the_cap) {
    WeaponMods mods;
    mods.extra_targets = 1;
    // One extra target is already held and the cap is 2, so a single one still fits, whatever the
    // rarity would add. The next two calls start from zero under a cap of 12 and show the raw
    // steps: 2 at rarity 3 and 1 at rarity 2.
    const UpgradeOffer offer = apply_offer(11, mods, 1, 4, {COUNT}, ALL, 2);
    EXPECT_EQ(offer.after.extra_targets, 2u);
    EXPECT_EQ(apply_offer(12, WeaponMods{}, 1, 3, {COUNT}, ALL, 12).after.extra_targets, 2u);
    EXPECT_EQ(apply_offer(12, WeaponMods{}, 1, 2, {COUNT}, ALL, 12).after.extra_targets, 1u);
}

TEST(weapon_upgrades_offer, legendary_applies_two_modifiers_and_two_rank_steps) {
    // Rarity 4 is Legendary here. Both modifiers count and each brings a rank, so rank 1 becomes
    // 3. Rank growth goes into power even for the AREA pick, which is why power ends near 1.777
    // and not at 1.65 x 1.04 = 1.716.
    const UpgradeOffer offer = apply_offer(0, WeaponMods{}, 1, 4, {DAMAGE, AREA}, ALL, 12);
    EXPECT_EQ(offer.rank_after, 3);
    EXPECT_EQ(offer.modifiers[1], AREA);
    // damage step, growth at rank 2, then growth at rank 3
    EXPECT_FLOAT_EQ(offer.after.power, 1.65f * 1.04f * (1.0f + 0.04f / 1.125f));
    EXPECT_FLOAT_EQ(offer.after.area, 1.5f);
    // Below Legendary only the first modifier counts.
    EXPECT_EQ(apply_offer(0, WeaponMods{}, 1, 3, {DAMAGE, AREA}, ALL, 12).rank_after, 2);
}

TEST(weapon_upgrades_offer, rank_255_stays) {
    // The rank saturates instead of wrapping to 0, yet the growth for rank 255 is still applied
    // once. Growth on reaching rank r is 0.04 / (1 + 0.125 x (r - 2)), so r = 255 gives the 253
    // below and a factor of about 1.0012. Rank 3 gives the 1.125 used in the Legendary test.
    const UpgradeOffer offer = apply_offer(0, WeaponMods{}, 255, 0, {AREA}, ALL, 12);
    EXPECT_EQ(offer.rank_after, 255);
    EXPECT_FLOAT_EQ(offer.after.power, 1.0f + 0.04f / (1.0f + 0.125f * 253.0f));
}

TEST(weapon_upgrades_offer, empty_modifier_list_changes_nothing_even_at_rarity_5) {
    // The rarity check belongs to the handling of a modifier, so with an empty list rarity 5 is
    // never tested and the call returns. With no modifier there is also no rank step and no
    // growth.
    const UpgradeOffer offer = apply_offer(0, WeaponMods{}, 2, 5, {}, ALL, 12);
    EXPECT_EQ(offer.after, offer.before);
    EXPECT_EQ(offer.rank_after, 2);
}

TEST(weapon_upgrades_offer, broken_calls_stop) {
    // The first two calls fail different halves of one condition and so share a message: rarity 5
    // is out of range, then COOLDOWN is not in the eligible list. The repeated DAMAGE needs rarity
    // 4, because below that the second modifier is not looked at.
    EXPECT_EXIT(apply_offer(0, WeaponMods{}, 0, 5, {DAMAGE}, ALL, 12), ExitedWithCode(3),
                HasSubstr("assertion failed: rarity < 5 && self.eligible_weapon_mods(slot).contains(&m)"));
    EXPECT_EXIT(apply_offer(0, WeaponMods{}, 0, 0, {COOLDOWN}, {DAMAGE}, 12), ExitedWithCode(3),
                HasSubstr("assertion failed: rarity < 5 && self.eligible_weapon_mods(slot).contains(&m)"));
    EXPECT_EXIT(apply_offer(0, WeaponMods{}, 0, 4, {DAMAGE, DAMAGE}, ALL, 12), ExitedWithCode(3),
                HasSubstr("assertion failed: !offer.modifiers.contains(&Some(m))"));
}

TEST(weapon_upgrades_catalogues, broken_documents_stop_with_their_names) {
    // This document parses but holds 1 text where 135 are required, so the count check reports it.
    // The next one holds a number among the strings and fails while being read, so its message
    // carries a line and column instead of a count.
    EXPECT_EXIT(build_descriptions(R"(["Only one text."])"), ExitedWithCode(3),
                "(^|\n)Upgrade descriptions: upgrade description count not equal: found 1, expected 135\n");
    EXPECT_EXIT(build_descriptions(R"(["a", 2])"), ExitedWithCode(3),
                "(^|\n)Upgrade descriptions: .* at line [0-9]+ column [0-9]+\n");
}

TEST(weapon_upgrades_eligibility, limits_by_kind) {
    // The result follows the order of this list, not that of ALL: type 4 comes third and so does
    // DURATION. Type 7 matches no kind and is skipped.
    const std::vector<std::uint8_t> types{0, 1, 4, 2, 3, 7};
    WeaponMods mods;
    EXPECT_EQ(eligible_kinds(types, mods, 12, false), (std::vector<Modifier>{DAMAGE, COOLDOWN, DURATION, COUNT, AREA}));
    // A kind drops out slightly before its limit: 0.205 is still above the 0.2 cooldown floor but
    // no longer eligible. Area and duration are likewise placed just under a whole number. Extra
    // targets drop out on reaching the cap of 12, while DAMAGE stays.
    mods.cooldown = 0.205f;
    mods.area = 4.995f;
    mods.duration = 5.995f;
    mods.extra_targets = 12;
    EXPECT_EQ(eligible_kinds(types, mods, 12, false), (std::vector<Modifier>{DAMAGE}));
    // The last argument removes COOLDOWN and DURATION even from fresh mods. It stands for an
    // effect that already lasts its whole cooldown, the case tried by
    // lasting_self_effects_drop_cooldown_and_duration.
    EXPECT_EQ(eligible_kinds(types, WeaponMods{}, 12, true), (std::vector<Modifier>{DAMAGE, COUNT, AREA}));
}

TEST(weapon_upgrades_caps, extra_target_caps) {
    // The second argument is the number of extra targets from other sources. Slot 11 keeps its cap
    // of 2 regardless, while slot 64 subtracts them and stops at zero: 2 - 1 = 1, and 3 gives 0
    // rather than wrapping around. Slots 0 and 7 keep 12.
    EXPECT_EQ(extra_target_cap_for(11, 0), 2u);
    EXPECT_EQ(extra_target_cap_for(11, 5), 2u);
    EXPECT_EQ(extra_target_cap_for(64, 0), 2u);  // seal_fate
    EXPECT_EQ(extra_target_cap_for(64, 1), 1u);
    EXPECT_EQ(extra_target_cap_for(64, 3), 0u);
    for (std::uint64_t slot : {109, 75, 97}) EXPECT_EQ(extra_target_cap_for(slot, 2), 0u);
    EXPECT_EQ(extra_target_cap_for(0, 5), 12u);
    EXPECT_EQ(extra_target_cap_for(7, 9), 12u);
}

TEST(weapon_upgrades_texts, stat_change_lines) {
    EXPECT_FALSE(stat_change_line("Cooldown: 1.0s", "Cooldown: 1.0s").has_value());
    EXPECT_EQ(stat_change_line("Cooldown: 1.0s", "Cooldown: 0.8s"), "Cooldown: 1.0s -> 0.8s");
    // The label comes from the old line, and the new value is cut at a second ": ", so "extra" is
    // dropped. Lines without ": " are joined whole, as in the next check.
    EXPECT_EQ(stat_change_line("Burst: 5", "Burst: 7: extra"), "Burst: 5 -> 7");
    EXPECT_EQ(stat_change_line("Sheep", "Goats"), "Sheep -> Goats");
    // Lines are paired by position. The "\r" must be stripped or it would end up before the arrow,
    // the closing newline adds no line of its own, and "f: 9" has no partner and is left out.
    EXPECT_EQ(stat_change_lines("a: 1\nb: 2\r\nc: 3\nd: 4\ne: 5\n", "a: 1\nb: 3\nc: 3\nd: 4\ne: 6\nf: 9"),
              (std::vector<std::string>{"b: 2 -> 3", "e: 5 -> 6"}));
}

TEST(weapon_upgrades_texts, passive_and_number_texts) {
    // Arguments are upgrade index, current rank, and a before and after factor. Most rows here
    // derive from the rank: 12% per rank makes rank 2 read 24% and rank 3 read 36%. Index 4 prints
    // the two factors instead.
    EXPECT_EQ(passive_text(5, 2, 0, 0), "Attack speed bonus\n+24% -> +36%");
    EXPECT_EQ(passive_text(18, 7, 0, 0), "Extra projectile targets\n+0 -> +0");
    EXPECT_EQ(passive_text(6, 1, 0, 0), "Damage reduction bonus\n+2.5% -> +5.0%");
    EXPECT_EQ(passive_text(4, 0, 1.0f, 1.03f), "All-weapon damage\n1.00x -> 1.03x");
    EXPECT_EQ(passive_text(23, 3, 0, 0), "Health restored per kill\n0.9 -> 1.2");
    EXPECT_FALSE(passive_text(24, 0, 0, 0).has_value());
    EXPECT_FALSE(passive_text(0, 0, 0, 0).has_value());
    EXPECT_EQ(grouped_integer(12345), "12,345");
    EXPECT_EQ(grouped_integer(999), "999");
    EXPECT_EQ(school_name(2), "Fire");
    EXPECT_EQ(school_name(9), "Physical");
}

}  // namespace

#include "catalogues/items/amulets.hpp"
#include "run/combat.hpp"
#include "run/progression.hpp"
#include "support/number_format.hpp"

namespace {

using progression::damage_kind_text;
using progression::effective_targets;
using progression::offer_rarity;
using progression::upgrade_text;

TEST(weapon_upgrades_progress, caps_by_the_other_sources) {
    progression::Progress p;
    EXPECT_EQ(progression::extra_target_cap(p, 64), 2u);  // seal_fate
    p.talents.slot_talents[64][2] = 1.7f;                 // talent targets, truncated
    EXPECT_EQ(progression::extra_target_cap(p, 64), 1u);
    // Cleared so that the gear targets are tested alone. Three of them exceed the base of 2, and
    // the cap stops at 0.
    p.talents.slot_talents[64][2] = 0.0f;
    p.gear_targets = 3;
    EXPECT_EQ(progression::extra_target_cap(p, 64), 0u);
    EXPECT_EQ(progression::extra_target_cap(p, 11), 2u);
    EXPECT_EQ(progression::extra_target_cap(p, 0), 12u);
    EXPECT_EQ(progression::extra_target_cap(p, 6), 12u);
}

TEST(weapon_upgrades_progress, make_offer_reads_the_record) {
    progression::Progress p;
    const UpgradeOffer offer = progression::make_offer(p, 0, 0, {DAMAGE});
    EXPECT_EQ(offer.rank_before, 1);  // the starting sword sweep
    EXPECT_EQ(offer.rank_after, 2);
    EXPECT_FLOAT_EQ(offer.after.power, 1.18f * 1.04f);
    EXPECT_EQ(p.slots[0], WeaponMods{});  // unchanged
    // At the 0.2 floor COOLDOWN is no longer eligible, so the offer stops although rarity 1 is in
    // range. This shows that make_offer takes eligibility from the record's current mods.
    p.slots[0].cooldown = 0.2f;
    EXPECT_EXIT(progression::make_offer(p, 0, 1, {COOLDOWN}), ExitedWithCode(3),
                HasSubstr("assertion failed: rarity < 5 && self.eligible_weapon_mods(slot).contains(&m)"));
}

// A self-effect weapon (kind 9, effect 8, 9 or 12) whose effect already lasts its whole cooldown
// gains nothing from cooldown or duration. Slot 81: effect 12, 20 s x 1.4 against a 6 s x 1.4
// cooldown. Slot 61: effect 9, 6 s x 1.4 against 15 s x 1.4. Slot 30 is a kind-9 effect 7.
TEST(weapon_upgrades_progress, lasting_self_effects_drop_cooldown_and_duration) {
    struct Case {
        std::uint64_t slot;
        float duration, cooldown;
        std::vector<Modifier> eligible;
    };
    // The second and third rows differ in cooldown alone: the same 7 s effect falls short of 8.4 s
    // but outlasts 6.72 s, so shortening the cooldown can itself end eligibility. Slot 61 offers
    // no DAMAGE, so its list becomes empty once the effect lasts long enough.
    for (const Case& c : std::initializer_list<Case>{{81, 1.0f, 1.0f, {DAMAGE}},                       // 28 s >= 8.4 s
                                                     {81, 0.25f, 1.0f, {DAMAGE, COOLDOWN, DURATION}},  // 7 s < 8.4 s
                                                     {81, 0.25f, 0.8f, {DAMAGE}},                      // 7 s >= 6.72 s
                                                     {61, 1.0f, 1.0f, {COOLDOWN, DURATION}},           // 8.4 s < 21 s
                                                     {61, 3.0f, 1.0f, {}},                             // 25.2 s >= 21 s
                                                     {30, 3.0f, 1.0f, {COOLDOWN, DURATION}}}) {
        progression::Progress p;
        p.slots[c.slot].duration = c.duration;
        p.slots[c.slot].cooldown = c.cooldown;
        EXPECT_EQ(p.eligible_weapon_mods(c.slot), c.eligible)
            << "slot " << c.slot << ", duration x" << c.duration << ", cooldown x" << c.cooldown;
    }
}

TEST(weapon_upgrades_progress, offer_card_rarity) {
    progression::Progress p;
    p.offers = {0, 1, 24};
    p.offer_details[0].slot = 0;
    p.offer_details[0].rarity = 3;
    p.offer_details[0].modifiers[0] = DAMAGE;
    p.offer_details[1].slot = 0;  // a stale entry of another index
    p.offer_details[1].modifiers[0] = DAMAGE;
    EXPECT_EQ(offer_rarity(p, 0), 3u);
    EXPECT_FALSE(offer_rarity(p, 1).has_value());
    EXPECT_FALSE(offer_rarity(p, 2).has_value());  // a fallback card

    progression::LootChoice loot;
    loot.offers.resize(3);
    loot.offers[0].kind = progression::LOOT_JEWELRY;
    loot.offers[0].rarity = 2;
    loot.offers[1].kind = progression::LOOT_AMULET;
    loot.offers[1].row = 13;
    loot.offers[2].kind = progression::LOOT_GOLD;
    // Once loot is set it takes precedence over the level-up offers: row 0 now reads 2 instead of
    // 3. An amulet takes its rarity from its catalogue row, gold counts as 0, and a row past the
    // three loot offers has none.
    p.loot = loot;
    EXPECT_EQ(offer_rarity(p, 0), 2u);
    EXPECT_EQ(offer_rarity(p, 1), amulets::DEFINITIONS->at(13).rarity);
    EXPECT_EQ(offer_rarity(p, 2), 0u);
    EXPECT_FALSE(offer_rarity(p, 3).has_value());
}

TEST(weapon_upgrades_progress, type_lines_and_targets) {
    const combat::ForestData& forest = combat::embedded_forest();
    // Must stop the test on failure, since the slots below index straight into this list.
    ASSERT_EQ(forest.abilities.size(), 120u);
    progression::Progress p;
    // A stored target count of 0 is displayed as 1.
    const auto n = [&](std::uint64_t slot) { return std::max<std::uint64_t>(forest.abilities[slot].targets, 1); };
    EXPECT_EQ(damage_kind_text(p, 19, forest), fmt::format("Projectile | Targets: {}\nSchool: Fire", n(19)));
    EXPECT_EQ(damage_kind_text(p, 0, forest), fmt::format("Melee | Targets: {}\nSchool: Physical", n(0)));
    EXPECT_EQ(damage_kind_text(p, 14, forest), "Self | Auto in combat\nSchool: Physical");
    EXPECT_EQ(damage_kind_text(p, 97, forest), "Triggered ability\nSchool: Fire");
    EXPECT_EQ(damage_kind_text(p, 77, forest), fmt::format("Chain | Targets: {}\nSchool: Nature", n(77)));
    EXPECT_EQ(damage_kind_text(p, 24, forest),
              fmt::format("{}\nSchool: Frost",
                          forest.abilities[24].range != 0.0f ? "Field at target" : "Field at your position"));

    // Set after the type lines are checked, because those expect the ability's own target count.
    p.gear_targets = 5;
    EXPECT_EQ(effective_targets(forest.abilities, 97, p), 3u);  // soul_fire shows at most 3
    EXPECT_EQ(effective_targets(forest.abilities, 0, p), forest.abilities[0].targets + 5);
}

}  // namespace

namespace {

using progression::Progress;

// Unlike stat_change_lines, this keeps the empty piece after a closing newline, and empty text
// yields one empty line. A line count therefore also catches a stray newline at the end.
std::vector<std::string> text_lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// The record with an offer of `slot` in card row 0, as the level-up roll stores it.
Progress with_offer(Progress p, std::uint64_t slot, std::uint64_t rarity, std::vector<Modifier> mods) {
    const UpgradeOffer offer = progression::make_offer(p, slot, rarity, mods);
    p.offers[0] = progression::WEAPON_UPGRADES[slot];
    p.offer_details[0] = offer;
    return p;
}

TEST(weapon_upgrades_card_text, passive_fallback_and_out_of_range) {
    const combat::ForestData& forest = combat::embedded_forest();
    Progress p;
    // 135 is one past the last upgrade index, matching the 135 descriptions required above. It
    // gives empty text, as do indices 24 to 26.
    EXPECT_EQ(upgrade_text(p, 135, forest), "");
    for (std::uint64_t index : {24, 25, 26}) EXPECT_EQ(upgrade_text(p, index, forest), "");
    p.ranks[5] = 2;
    EXPECT_EQ(upgrade_text(p, 5, forest), "Attack speed bonus\n+24% -> +36%");
    p.ranks[18] = 4;
    EXPECT_EQ(upgrade_text(p, 18, forest), "Extra projectile targets\n+0 -> +0");
}

TEST(weapon_upgrades_card_text, weapon_without_an_offer_shows_its_figures) {
    const combat::ForestData& forest = combat::embedded_forest();
    Progress p;
    EXPECT_EQ(upgrade_text(p, 0, forest), progression::ability_stat_text(p, 0, forest, 1.0f));
}

TEST(weapon_upgrades_card_text, owned_weapon_damage_offer) {
    const combat::ForestData& forest = combat::embedded_forest();
    const Progress p = with_offer(Progress{}, 0, 0, {DAMAGE});
    Progress after = p;
    // Taking an offer means storing both its mods and its new rank. Doing this by hand on a copy
    // gives the record that the text's right-hand figure must match.
    store_mods(p.offer_details[0].after, after.slots[0]);
    after.ranks[0] = p.offer_details[0].rank_after;
    const float b = progression::ability_damage(p, 0, forest);
    const float a = progression::ability_damage(after, 0, forest);
    // If both figures rounded to the same number, there would be no visible change for the text to
    // show.
    ASSERT_NE(support::round_half_even(b), support::round_half_even(a));
    EXPECT_EQ(upgrade_text(p, 0, forest),
              fmt::format("Damage / hit: {} -> {}", grouped_integer(std::uint64_t(support::round_half_even(b))),
                          grouped_integer(std::uint64_t(support::round_half_even(a)))));
}

TEST(weapon_upgrades_card_text, stale_or_empty_offer_gives_no_text) {
    const combat::ForestData& forest = combat::embedded_forest();
    Progress p = with_offer(Progress{}, 0, 0, {DAMAGE});
    // The offer keeps the mods it was computed from, and they no longer match the slot. Showing
    // the text would promise a change from figures that are out of date.
    p.slots[0].power = 1.5f;  // the slot changed since the roll
    EXPECT_EQ(upgrade_text(p, 0, forest), "");
    // A row of the slot whose card has no modifier is found, and shows nothing.
    Progress empty = with_offer(Progress{}, 0, 0, {DAMAGE});
    empty.offer_details[0].modifiers[0] = static_cast<Modifier>(progression::NO_MODIFIER);
    EXPECT_EQ(upgrade_text(empty, 0, forest), "");
}

TEST(weapon_upgrades_card_text, new_weapon_shows_damage_cooldown_and_count) {
    const combat::ForestData& forest = combat::embedded_forest();
    const Progress p = with_offer(Progress{}, 19, 3, {COUNT});  // a projectile weapon, not owned
    const std::string text = upgrade_text(p, progression::WEAPON_UPGRADES[19], forest);
    const auto lines = text_lines_of(text);
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_TRUE(lines[0].starts_with("Damage / projectile: ")) << text;
    EXPECT_TRUE(lines[1].starts_with("Cooldown: ")) << text;
    // COUNT at rarity 3 adds 2, as in count_never_passes_the_cap. A weapon not yet owned shows its
    // resulting figures, with nothing to compare against.
    EXPECT_EQ(lines[2], fmt::format("Projectiles per cast: {}", forest.abilities[19].targets + 2));
}

TEST(weapon_upgrades_card_text, large_figures_carry_separators) {
    const combat::ForestData& forest = combat::embedded_forest();
    Progress p;
    // Raises the damage far enough for a thousands separator. It has to be set before with_offer,
    // which copies the record.
    p.permanent[progression::STAT_DAMAGE] = 2000.0f;
    const std::string text = upgrade_text(with_offer(p, 0, 0, {DAMAGE}), 0, forest);
    EXPECT_NE(text.find(','), std::string::npos) << text;
}

TEST(weapon_upgrades_card_text, self_effects_get_the_generic_change_lines) {
    const combat::ForestData& forest = combat::embedded_forest();
    constexpr std::uint64_t SHIELD = 30;  // a self effect: generic text
    Progress p;
    // Ranks are indexed by upgrade, slots by weapon, hence the lookup through WEAPON_UPGRADES.
    // Rank 1 makes the weapon owned, so the card compares figures instead of listing those of a
    // new weapon.
    p.ranks[progression::WEAPON_UPGRADES[SHIELD]] = 1;
    const Progress offered = with_offer(p, SHIELD, 0, {COOLDOWN});
    Progress after = offered;
    store_mods(offered.offer_details[0].after, after.slots[SHIELD]);
    after.ranks[progression::WEAPON_UPGRADES[SHIELD]] = 2;
    const auto before_lines = text_lines_of(progression::ability_stat_text(offered, SHIELD, forest, 1.0f));
    const auto after_lines = text_lines_of(progression::ability_stat_text(after, SHIELD, forest, 1.0f));
    std::vector<std::string> expected;
    // Rebuilds the change lines independently of stat_change_lines: pair by position, skip equal
    // lines, keep the old line and append the new value. It takes everything after the first ": ",
    // so it agrees with that function as long as a line holds just one.
    for (std::size_t k = 0; k < before_lines.size() && k < after_lines.size(); ++k) {
        if (before_lines[k] == after_lines[k]) continue;
        const std::size_t colon = after_lines[k].find(": ");
        expected.push_back(before_lines[k] + " -> " +
                           (colon == std::string::npos ? after_lines[k] : after_lines[k].substr(colon + 2)));
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(text_lines_of(upgrade_text(offered, progression::WEAPON_UPGRADES[SHIELD], forest)), expected);
}

}  // namespace
