/*
 * Turns equipment, owned weapons, bans and luck into one set of loot cards and writes the texts
 * shown on them. Entries are gathered first, with the whole amulet pool behind a single entry; up
 * to three are picked by weight, and only then are rarities and the actual amulet rolled. The
 * random state is the one input a roll changes, so the order and number of draws shape later
 * results. The text functions work from a finished offer, whose row indexes the jewelry or the
 * amulet table depending on its kind.
 */
#include "run/loot.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "catalogues/items/amulets.hpp"
#include "run/combat.hpp"
#include "support/saturate.hpp"
#include "support/xorshift.hpp"

namespace equipment {

namespace {

using progression::LootOffer;

// Weights are relative, not percentages: an owned piece is four times as likely as a new one. One
// owned piece, two new ones and the amulet entry total 5.5, so the amulet entry gets 2.5 of 5.5.
constexpr float OWNED_JEWELRY_WEIGHT = 2.0f;
constexpr float NEW_JEWELRY_WEIGHT = 0.5f;
constexpr float AMULET_WEIGHT = 2.5f;
constexpr float EMPOWER_WEIGHT = 1.0f;

bool was_offered_jewelry(std::uint64_t row, const std::vector<LootOffer>& previous) {
    // The kind is compared as well because jewelry and amulets number their rows separately. An
    // empty list matches nothing, so everything then counts as new.
    return std::any_of(previous.begin(), previous.end(),
                       [&](const LootOffer& o) { return o.kind == progression::LOOT_JEWELRY && o.row == row; });
}

bool was_offered_amulet(std::uint64_t row, const std::vector<LootOffer>& previous) {
    return std::any_of(previous.begin(), previous.end(),
                       [&](const LootOffer& o) { return o.kind == progression::LOOT_AMULET && o.row == row; });
}

// Whether an entry was not on the previous cards.
bool is_new(const Candidate& candidate, const std::vector<LootOffer>& previous,
            const std::vector<std::uint64_t>& amulet_pool) {
    switch (candidate.kind) {
        case CandidateKind::jewelry: return !was_offered_jewelry(candidate.row, previous);
        case CandidateKind::amulet:
            // This entry stands for the whole pool, so one row that was not shown is enough to
            // make it new; an empty pool never is.
            return std::any_of(amulet_pool.begin(), amulet_pool.end(),
                               [&](std::uint64_t row) { return !was_offered_amulet(row, previous); });
        // An empower card is stored as LOOT_AMULET with the held row, so the amulet lookup finds
        // it too.
        case CandidateKind::empower: return !was_offered_amulet(candidate.row, previous);
    }
    return false;
}

// Rarity 0 keeps its weight while each higher one grows with a higher power of t. At t = 1 the
// weights are 60, 25, 10, 4 and 1; at t = 2 they are 60, 50, 40, 32 and 16, which lifts the last
// from 1% to about 8%.
std::array<float, 5> rarity_weights(float t) {
    return {60.0f, 25.0f * t, 10.0f * (t * t), 4.0f * (t * t * t), t * t * t * t};
}

LootOffer amulet_offer(std::uint64_t row) {
    LootOffer offer;
    offer.kind = progression::LOOT_AMULET;
    offer.row = row;
    offer.rarity = amulets::DEFINITIONS->at(row).rarity;
    return offer;
}

}  // namespace

std::size_t guarded_pick(std::uint32_t& rng, const std::vector<float>& weights) {
    const std::size_t picked = support::weighted_pick(rng, weights);
    // The list must hold at least one weight, since the picked one is read here. With weights 2,
    // 0, 0 and a pick of 2, the walk back from the end returns 0; if no weight is positive, the
    // original pick stands.
    if (weights[picked] > 0.0f) return picked;
    for (std::size_t i = weights.size(); i-- > 0;)
        if (weights[i] > 0.0f) return i;
    return picked;
}

bool same_item(const LootOffer& a, const LootOffer& b) {
    if (a.kind == progression::LOOT_GOLD || b.kind == progression::LOOT_GOLD) return false;
    // Rarity is not compared: the same ring at two rarities is still one item.
    return a.kind == b.kind && a.row == b.row;
}

std::vector<Candidate> jewelry_candidates(const Equipment& equipment, const selection::Selection& selection) {
    std::vector<Candidate> entries;
    for (std::uint64_t row = 0; row < JEWELRY_ROWS; ++row) {
        if (!can_equip(equipment, row) || selection.banished[row]) continue;
        const float weight = equipment.items[row].picks > 0 ? OWNED_JEWELRY_WEIGHT : NEW_JEWELRY_WEIGHT;
        entries.push_back({CandidateKind::jewelry, row, weight});
    }
    return entries;
}

// The held amulet can still be among these rows; roll_loot_offers removes it.
std::vector<std::uint64_t> amulet_candidates(const OwnedSlots& owned, const selection::Selection& selection) {
    std::vector<std::uint64_t> rows;
    const auto& table = *amulets::DEFINITIONS;
    for (std::uint64_t row = 0; row < table.size(); ++row) {
        const amulets::Definition& amulet = table[row];
        if (!amulet.pending_reference_tags.empty()) continue;
        // The size test comes first so that a spell index past the slots excludes the amulet
        // instead of reading out of range.
        if (amulet.spell && (*amulet.spell >= owned.size() || !owned[*amulet.spell])) continue;
        // A row the ban list does not reach counts as banned.
        if (row >= selection.amulet_banned.size() || selection.amulet_banned[row]) continue;
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::uint64_t> fresh_amulets(const std::vector<std::uint64_t>& rows, bool avoid,
                                         const std::vector<LootOffer>& previous) {
    // Without avoidance the rows pass through whole. With it the result may be empty, which the
    // caller has to handle.
    if (!avoid || previous.empty()) return rows;
    std::vector<std::uint64_t> fresh;
    for (std::uint64_t row : rows)
        if (!was_offered_amulet(row, previous)) fresh.push_back(row);
    return fresh;
}

float reroll_weight(const Candidate& candidate, bool avoid, const std::vector<LootOffer>& previous,
                    const std::vector<std::uint64_t>& amulet_pool) {
    if (!avoid) return candidate.weight;
    // Tested before the shortcut for empty previous cards, so an amulet entry with no pool behind
    // it weighs 0 there as well.
    if (candidate.kind == CandidateKind::amulet && amulet_pool.empty()) return 0.0f;
    if (previous.empty()) return candidate.weight;
    return is_new(candidate, previous, amulet_pool) ? candidate.weight : 0.0f;
}

std::vector<float> candidate_weights(const std::vector<Candidate>& candidates, bool avoid,
                                     const std::vector<LootOffer>& previous,
                                     const std::vector<std::uint64_t>& amulet_pool) {
    std::vector<float> weights;
    weights.reserve(candidates.size());
    // One weight per candidate in the same order, with 0 for excluded ones, so that a picked index
    // fits both lists.
    for (const Candidate& candidate : candidates)
        weights.push_back(reroll_weight(candidate, avoid, previous, amulet_pool));
    return weights;
}

LootRoll roll_loot_offers(const Equipment& equipment, std::uint8_t source, std::uint32_t level,
                          std::uint32_t chest_price, const OwnedSlots& owned, float luck,
                          const selection::Selection& selection, const std::vector<LootOffer>& previous,
                          std::uint32_t& rng) {
    // 1. The amulet pool without the held amulet.
    std::vector<std::uint64_t> pool = amulet_candidates(owned, selection);
    // The held amulet can only come up as the empower entry, never as a new amulet.
    if (equipment.amulet) std::erase(pool, equipment.amulet->index);

    // 2. The entries.
    std::vector<Candidate> entries = jewelry_candidates(equipment, selection);
    // Row 0 is a placeholder, as the real row is drawn in step 5. The weight is the same however
    // many amulets the pool holds.
    if (!pool.empty()) entries.push_back({CandidateKind::amulet, 0, AMULET_WEIGHT});
    if (equipment.amulet) {
        const std::uint64_t held = equipment.amulet->index;
        if (held < selection.amulet_banned.size() && !selection.amulet_banned[held])
            entries.push_back({CandidateKind::empower, held, EMPOWER_WEIGHT});
    }

    // 3. Up to three entries without replacement; only the first avoids the previous cards.
    struct Drawn {
        Candidate entry;
        bool avoid;
    };
    std::vector<Drawn> drawn;
    while (!entries.empty() && drawn.size() < 3) {
        // Avoidance needs at least one new entry; otherwise every weight would be 0. When all
        // entries were on the previous cards, the first draw falls back to the plain weights.
        const bool avoid =
            drawn.empty() && !previous.empty() &&
            std::any_of(entries.begin(), entries.end(), [&](const Candidate& c) { return is_new(c, previous, pool); });
        const std::vector<float> weights = candidate_weights(entries, avoid, previous, pool);
        const std::size_t picked = guarded_pick(rng, weights);
        // The flag travels with the entry because an amulet's row is chosen later and must then
        // avoid the same previous cards.
        drawn.push_back({entries[picked], avoid});
        // Removing the entry limits a roll to one new amulet card and one empower card, and keeps
        // a jewelry row from appearing twice.
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(picked));
    }

    // 4. Luck lifts the rarities.
    const float level_luck = std::min(0.01f * static_cast<float>(level), 0.3f);
    float t = 1.0f + luck + level_luck;
    float t_amulet = level_luck + luck + 1.5f;
    if (source != 0) {
        t += 0.25f;
        t_amulet += 0.25f;
    }

    // 5. The offers, in draw order.
    LootRoll roll;
    roll.source = source;
    // A jewelry card takes one pick here, an amulet card a pick and a fraction, an empower card
    // nothing. Reordering these draws would change the cards that a given random state yields.
    for (const Drawn& d : drawn) {
        switch (d.entry.kind) {
            case CandidateKind::jewelry: {
                const auto weights = rarity_weights(t);
                const std::size_t rarity = guarded_pick(rng, std::vector<float>(weights.begin(), weights.end()));
                LootOffer offer;
                offer.kind = progression::LOOT_JEWELRY;
                offer.row = d.entry.row;
                offer.rarity = rarity;
                roll.offers.push_back(offer);
                break;
            }
            case CandidateKind::amulet: {
                const std::vector<std::uint64_t> fresh = fresh_amulets(pool, d.avoid, previous);
                if (fresh.empty()) break;  // nothing left to draw from: the card is skipped
                const auto& table = *amulets::DEFINITIONS;
                const auto base = rarity_weights(t_amulet);
                std::vector<float> weights(base.begin(), base.end());
                // Rarities without a fresh row are zeroed so that the pick lands on one that has
                // rows. With rows of rarity 1 and 3 only and t_amulet = 2, weights 50 and 32
                // remain, about 61% and 39%.
                for (std::size_t r = 0; r < weights.size(); ++r)
                    if (std::none_of(fresh.begin(), fresh.end(),
                                     [&](std::uint64_t row) { return table[row].rarity == r; }))
                        weights[r] = 0.0f;
                const std::size_t rarity = guarded_pick(rng, weights);
                std::vector<std::uint64_t> of_rarity;
                for (std::uint64_t row : fresh)
                    if (table[row].rarity == rarity) of_rarity.push_back(row);
                // Drawn before the empty check, so the random state advances equally on both
                // paths.
                const float u = support::draw_fraction_below_one(rng);
                if (of_rarity.empty()) break;  // unreachable with the guarded pick; never index an empty list
                // Scales the fraction to an index: 4 rows and u = 0.6 give 2.4, so index 2. The
                // minimum keeps the last row if the product ever rounds up to the size.
                const std::size_t at = std::min(
                    support::saturating_cast<std::size_t>(std::floor(static_cast<float>(of_rarity.size()) * u)),
                    of_rarity.size() - 1);
                roll.offers.push_back(amulet_offer(of_rarity[at]));
                break;
            }
            case CandidateKind::empower: roll.offers.push_back(amulet_offer(d.entry.row)); break;
        }
    }

    // 6. A gold card when fewer than three were made.
    if (roll.offers.size() < 3) {
        LootOffer gold;
        gold.kind = progression::LOOT_GOLD;
        // Half the chest price, rounded down, but at least 60: a price of 200 gives 100, a price
        // of 90 gives 60 rather than 45.
        gold.gold = std::max<std::uint32_t>(chest_price / 2, 60);
        roll.offers.push_back(gold);
    }
    return roll;
}

LootRoll roll_loot_offers(const Equipment& equipment, std::uint8_t source, std::uint32_t level,
                          std::uint32_t chest_price, const OwnedSlots& owned, float luck,
                          const selection::Selection& selection, const std::vector<LootOffer>& previous,
                          combat::RunState& run) {
    // Passes run.rng by reference, so the run's own random state moves on with the draws.
    return roll_loot_offers(equipment, source, level, chest_price, owned, luck, selection, previous, run.rng);
}

std::string offer_text(const Equipment& equipment, const LootOffer& offer) {
    switch (offer.kind) {
        case progression::LOOT_JEWELRY: {
            const Jewelry& jewel = JEWELRY->at(offer.row);
            const Piece& piece = equipment.items.at(offer.row);
            // The card previews the change from the current value to that value plus the gain; the
            // equipment itself is not altered.
            const float gain = roll_value(equipment, offer.row, offer.rarity);
            return fmt::format("{} {}\n{}", piece.picks > 0 ? "Upgrade" : "New",
                               jewel.slot == RING ? "ring" : "trinket",
                               stat_text(jewel.kind, piece.value, piece.value + gain, equipment.revives));
        }
        case progression::LOOT_AMULET: {
            std::string head = "New amulet";
            std::uint32_t picks = 1;
            if (equipment.amulet && equipment.amulet->index == offer.row) {
                head = "Empower amulet";
                // Describes the amulet as it would be after taking the card: 2 picks are shown as
                // 3. At the largest 32-bit value the count stays put instead of wrapping to 0.
                picks = equipment.amulet->picks == 0xFFFFFFFFu ? equipment.amulet->picks : equipment.amulet->picks + 1;
            } else if (equipment.amulet) {
                // A replacement keeps picks at 1, so the text shows the new amulet without the
                // held one's picks.
                head = fmt::format("Replaces {}", amulets::DEFINITIONS->at(equipment.amulet->index).name);
            }
            return fmt::format("{}\n{}", head, amulets::describe(offer.row, picks));
        }
        default: return fmt::format("Take {} gold instead.", offer.gold);
    }
}

std::string loot_name(const LootOffer& offer) {
    switch (offer.kind) {
        case progression::LOOT_JEWELRY:
            return fmt::format("{}\n{}", JEWELRY->at(offer.row).name, rarity_name(offer.rarity));
        case progression::LOOT_AMULET: {
            const amulets::Definition& amulet = amulets::DEFINITIONS->at(offer.row);
            // An amulet's rarity is read from its table row, whereas jewelry shows the rarity
            // rolled into the offer.
            return fmt::format("{}\n{}", amulet.name, rarity_name(amulet.rarity));
        }
        default: return fmt::format("{} gold", offer.gold);
    }
}

std::string loot_icon(const LootOffer& offer) {
    switch (offer.kind) {
        case progression::LOOT_JEWELRY: return JEWELRY->at(offer.row).icon;
        case progression::LOOT_AMULET: return amulets::DEFINITIONS->at(offer.row).icon;
        default: return "power";
    }
}

std::uint64_t loot_rarity(const LootOffer& offer) {
    switch (offer.kind) {
        case progression::LOOT_JEWELRY: return offer.rarity;
        case progression::LOOT_AMULET: return amulets::DEFINITIONS->at(offer.row).rarity;
        // Gold shares 0 with the lowest rarity, so the kind is needed to tell them apart.
        default: return 0;
    }
}

}  // namespace equipment
