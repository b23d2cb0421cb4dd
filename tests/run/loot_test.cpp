/*
 * Checks which loot cards a roll may offer, how their weights and random draws choose them, and
 * what text each card shows. Most tests ban items until the outcome is forced, then roll and look
 * at the cards and at the random state left behind. That state belongs to the test and moves on
 * with the draws, so a loop sharing one state sees fresh rolls while a restart from the same seed
 * repeats them. Gold fills in when the pool runs dry. The weight rules and card texts are also
 * checked directly on hand-made candidates and offers.
 */
#include "run/loot.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalogues/items/amulets.hpp"
#include "support/xorshift.hpp"

namespace {

using namespace equipment;
using progression::LootOffer;
using ::testing::HasSubstr;

// Must not be 0, since a xorshift generator started at 0 stays there.
constexpr std::uint32_t SEED = 2732598787u;

OwnedSlots no_weapons() { return OwnedSlots{}; }

// Bans every jewelry row and every amulet. Tests lift single bans from it to get a pool of known
// size; gold is not subject to bans.
selection::Selection nothing_allowed() {
    selection::Selection s;
    for (std::size_t row = 0; row < JEWELRY_ROWS; ++row) s.banished[row] = true;
    s.amulet_banned.fill(true);
    return s;
}

LootOffer jewelry_offer(std::uint64_t row, std::uint64_t rarity) {
    LootOffer o;
    o.kind = progression::LOOT_JEWELRY;
    o.row = row;
    o.rarity = rarity;
    return o;
}
// No rarity is set because an amulet's rarity follows from its row.
LootOffer amulet_offer(std::uint64_t row) {
    LootOffer o;
    o.kind = progression::LOOT_AMULET;
    o.row = row;
    return o;
}

// The random state is taken by reference and advances in the caller. Passing the cards of an
// earlier roll as previous turns the call into a reroll.
LootRoll roll(const Equipment& e, const selection::Selection& s, std::uint32_t& rng,
              const std::vector<LootOffer>& previous = {}, std::uint32_t price = 20, float luck = 0.0f,
              const OwnedSlots& owned = no_weapons()) {
    return roll_loot_offers(e, 0, 1, price, owned, luck, s, previous, rng);
}

TEST(loot_roll, nothing_left_gives_one_gold_card) {
    // Gold is half the price rounded down, but at least 60: 200 gives 100, 123 gives 61, 121 gives
    // 60, and 20 is lifted from 10 to 60.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> prices{{20, 60}, {200, 100}, {121, 60}, {123, 61}};
    for (const auto& [price, gold] : prices) {
        std::uint32_t rng = SEED;
        const LootRoll r = roll(Equipment{}, nothing_allowed(), rng, {}, price);
        ASSERT_EQ(r.offers.size(), 1u);
        EXPECT_EQ(r.offers[0].kind, progression::LOOT_GOLD);
        EXPECT_EQ(r.offers[0].gold, gold);
        EXPECT_EQ(rng, SEED);  // no draws
    }
}

TEST(loot_roll, one_jewelry_candidate_takes_two_draws_then_gold) {
    selection::Selection s = nothing_allowed();
    s.banished[3] = false;
    std::uint32_t rng = SEED;
    const LootRoll r = roll(Equipment{}, s, rng);
    ASSERT_EQ(r.offers.size(), 2u);
    EXPECT_EQ(r.offers[0].kind, progression::LOOT_JEWELRY);
    EXPECT_EQ(r.offers[0].row, 3u);
    EXPECT_EQ(r.offers[1].kind, progression::LOOT_GOLD);
    // Replays the expected draws on a separate copy. A draw more or less would shift every later
    // result of the same seed, even with the same cards on show.
    std::uint32_t expected = SEED;
    support::xorshift32(expected);
    support::xorshift32(expected);
    EXPECT_EQ(rng, expected);
}

TEST(loot_roll, a_seed_repeats_the_roll) {
    std::uint32_t a = SEED, b = SEED;
    const LootRoll first = roll(Equipment{}, selection::Selection{}, a);
    const LootRoll second = roll(Equipment{}, selection::Selection{}, b);
    ASSERT_EQ(first.offers.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(first.offers[i].kind, second.offers[i].kind);
        EXPECT_EQ(first.offers[i].row, second.offers[i].row);
        EXPECT_EQ(first.offers[i].rarity, second.offers[i].rarity);
    }
    // Equal end states show that both rolls also used the same number of draws.
    EXPECT_EQ(a, b);
}

TEST(loot_roll, held_amulet_only_comes_back_as_empower) {
    Equipment e;
    e.amulet = amulets::Owned{2, 1};
    selection::Selection s;
    // With jewelry gone only amulets compete, so the held one turns up often enough to be counted.
    for (std::size_t row = 0; row < JEWELRY_ROWS; ++row) s.banished[row] = true;
    std::uint32_t rng = SEED;
    int empowers = 0;
    for (int i = 0; i < 300; ++i) {
        const LootRoll r = roll(e, s, rng);
        for (const LootOffer& o : r.offers)
            if (o.kind == progression::LOOT_AMULET && o.row == 2) ++empowers;
        // Only one card may carry the held amulet: the empower entry.
        EXPECT_LE(std::count_if(r.offers.begin(), r.offers.end(),
                                [](const LootOffer& o) { return o.kind == progression::LOOT_AMULET && o.row == 2; }),
                  1);
    }
    // Without this, the limit of one card per roll would also hold if the held amulet never
    // appeared at all.
    EXPECT_GT(empowers, 0);
    // A ban also covers the amulet already held, so its empower card disappears too.
    s.amulet_banned[2] = true;
    for (int i = 0; i < 300; ++i)
        for (const LootOffer& o : roll(e, s, rng).offers)
            EXPECT_FALSE(o.kind == progression::LOOT_AMULET && o.row == 2);
}

TEST(loot_roll, weapon_amulets_need_their_weapon) {
    OwnedSlots owned{};
    owned[0] = true;
    const auto rows = amulet_candidates(owned, selection::Selection{});
    EXPECT_EQ(rows.size(), 18u);  // 17 general amulets and the sword's
    // General amulets fill rows 0 to 16 and come first, so the sword's row 17 ends the list.
    EXPECT_EQ(rows.back(), 17u);
    EXPECT_EQ(amulet_candidates(no_weapons(), selection::Selection{}).size(), 17u);
}

TEST(loot_roll, a_reroll_opens_with_a_new_card) {
    std::uint32_t rng = SEED;
    for (int i = 0; i < 200; ++i) {
        const LootRoll old_roll = roll(Equipment{}, selection::Selection{}, rng);
        const LootRoll again = roll(Equipment{}, selection::Selection{}, rng, old_roll.offers);
        ASSERT_FALSE(old_roll.offers.empty());
        // Only the opening card has to be new; the later ones may repeat cards from the old roll.
        for (const LootOffer& old : old_roll.offers) EXPECT_FALSE(same_item(old, again.offers[0]));
    }
}

TEST(loot_roll, when_every_candidate_was_shown_all_keep_their_weights) {
    selection::Selection s = nothing_allowed();
    s.banished[0] = false;
    s.banished[1] = false;
    const std::vector<LootOffer> previous{jewelry_offer(0, 0), jewelry_offer(1, 0)};
    const std::vector<Candidate> entries = jewelry_candidates(Equipment{}, s);
    // Both rows were shown before, so the reroll rule alone would reduce every weight to 0 and
    // leave nothing to pick.
    EXPECT_EQ(candidate_weights(entries, true, previous, {}), (std::vector<float>{0.0f, 0.0f}));
    std::uint32_t rng = SEED;
    const LootRoll r = roll(Equipment{}, s, rng, previous);
    // In that case the roll returns to the normal weights, and both rows still appear ahead of the
    // gold.
    ASSERT_EQ(r.offers.size(), 3u);  // both rows and gold
    EXPECT_EQ(r.offers[2].kind, progression::LOOT_GOLD);
}

TEST(loot_roll, reroll_weights) {
    const std::vector<LootOffer> previous{jewelry_offer(4, 1), amulet_offer(2)};
    // Matching is by kind and row: jewelry row 4 was shown and drops to 0, while row 5 keeps its
    // 0.5. With the flag off, as two lines down, row 4 keeps its full 2.
    EXPECT_EQ(reroll_weight({CandidateKind::jewelry, 4, 2.0f}, true, previous, {1, 2}), 0.0f);
    EXPECT_EQ(reroll_weight({CandidateKind::jewelry, 5, 0.5f}, true, previous, {1, 2}), 0.5f);
    EXPECT_EQ(reroll_weight({CandidateKind::jewelry, 4, 2.0f}, false, previous, {1, 2}), 2.0f);
    // One amulet candidate stands for the whole list of rows. It keeps its weight while at least
    // one is new, here row 1, and drops to 0 when all were shown or the list is empty.
    EXPECT_EQ(reroll_weight({CandidateKind::amulet, 0, 2.5f}, true, previous, {1, 2}), 2.5f);
    EXPECT_EQ(reroll_weight({CandidateKind::amulet, 0, 2.5f}, true, previous, {2}), 0.0f);
    EXPECT_EQ(reroll_weight({CandidateKind::amulet, 0, 2.5f}, true, {}, {}), 0.0f);
    // An empower candidate counts as shown when the earlier cards held an amulet of the same row.
    EXPECT_EQ(reroll_weight({CandidateKind::empower, 2, 1.0f}, true, previous, {1}), 0.0f);
    EXPECT_EQ(reroll_weight({CandidateKind::empower, 3, 1.0f}, true, previous, {1}), 1.0f);
    EXPECT_EQ(fresh_amulets({1, 2, 3}, true, previous), (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(fresh_amulets({1, 2, 3}, false, previous), (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(loot_roll, common_chance_at_level_one_without_luck) {
    std::uint32_t rng = SEED;
    int jewelry = 0, common = 0;
    for (int i = 0; i < 4000; ++i)
        for (const LootOffer& o : roll(Equipment{}, selection::Selection{}, rng).offers)
            if (o.kind == progression::LOOT_JEWELRY) {
                ++jewelry;
                common += o.rarity == 0;
            }
    const double share = double(common) / jewelry;
    // The weights add up to 100.6128, so the expected share is about 0.596.
    EXPECT_NEAR(share, 60.0 / (60 + 25.25 + 10.201 + 4.1212 + 1.0406), 0.02);
}

TEST(loot_roll, guarded_pick_never_falls_back_to_a_weightless_entry) {
    // These weights let the float walk run past every entry at the largest draw.
    const std::vector<float> weights{46.923851f, 90.8595505f, 9.61722565f, 29.3614159f, 0.0f};
    std::uint32_t plain = 1584200935u;  // its next state is 0xFFFFFFFF, the largest draw
    // The plain pick runs off the end and settles on the last entry, although its weight is 0.
    EXPECT_EQ(support::weighted_pick(plain, weights), 4u);
    std::uint32_t guarded = 1584200935u;
    // The guarded pick settles on the last entry that has a weight, index 3.
    EXPECT_EQ(guarded_pick(guarded, weights), 3u);
    EXPECT_EQ(guarded, plain);  // the same single draw
}

TEST(loot_roll, single_rarity_pool_always_finds_a_row) {
    selection::Selection s;
    for (std::size_t row = 0; row < JEWELRY_ROWS; ++row) s.banished[row] = true;
    s.amulet_banned.fill(true);
    s.amulet_banned[0] = false;  // one Common amulet
    // Includes the seed whose next draw is the largest possible, where a walk over the weights is
    // most likely to overrun.
    for (std::uint32_t seed : {1u, 1584200935u, SEED, 0xFFFFFFFEu}) {
        std::uint32_t rng = seed;
        // However strongly luck pulls towards rarities that have no candidate, the roll must still
        // find the one Common row.
        const LootRoll r = roll(Equipment{}, s, rng, {}, 20, 5.0f);  // heavy luck favours Legendary
        ASSERT_EQ(r.offers.size(), 2u);
        EXPECT_EQ(r.offers[0].kind, progression::LOOT_AMULET);
        EXPECT_EQ(r.offers[0].row, 0u);
    }
}

TEST(loot_texts, cards) {
    Equipment e;
    EXPECT_EQ(offer_text(e, jewelry_offer(0, 0)), "New ring\nDamage\n0.0% -> 25.5%");
    EXPECT_EQ(offer_text(e, jewelry_offer(21, 3)), "New trinket\nRevives: 0 -> 2 / 2\nReturn at half health");
    EXPECT_EQ(offer_text(e, jewelry_offer(21, 2)), "New trinket\nRevives: 0 -> 1 / 2\nReturn at half health");
    // From here on the ring is worn, so the same offer reads as an upgrade starting from 25.5%.
    ASSERT_TRUE(equip(e, 0, 0));
    EXPECT_THAT(offer_text(e, jewelry_offer(0, 0)), HasSubstr("Upgrade ring\nDamage\n25.5% -> "));

    EXPECT_EQ(offer_text(Equipment{}, amulet_offer(0)), "New amulet\nDamage +15.0%");
    Equipment held;
    held.amulet = amulets::Owned{17, 1};
    // The empower card describes the amulet one level above the held one, so 1 becomes 2.
    EXPECT_EQ(offer_text(held, amulet_offer(17)), "Empower amulet\n" + amulets::describe(17, 2));
    // A different amulet does not add to the held one; the card names what would be lost.
    EXPECT_EQ(offer_text(held, amulet_offer(0)), "Replaces Bladestorm Medallion\nDamage +15.0%");

    LootOffer gold;
    gold.kind = progression::LOOT_GOLD;
    gold.gold = 60;
    EXPECT_EQ(offer_text(e, gold), "Take 60 gold instead.");
    EXPECT_EQ(loot_name(gold), "60 gold");
    EXPECT_EQ(loot_icon(gold), "power");
    EXPECT_EQ(loot_rarity(gold), 0u);

    EXPECT_EQ(loot_name(jewelry_offer(0, 2)), "Diamond Band\nRare");
    EXPECT_EQ(loot_icon(jewelry_offer(4, 2)), "armor");
    EXPECT_EQ(loot_rarity(jewelry_offer(4, 2)), 2u);
    EXPECT_EQ(loot_name(amulet_offer(17)), "Bladestorm Medallion\nLegendary");
    EXPECT_EQ(loot_icon(amulet_offer(0)), "power");
    // The offer carries no rarity of its own, so the 3 is looked up from the amulet's row.
    EXPECT_EQ(loot_rarity(amulet_offer(13)), 3u);
}

}  // namespace
