#pragma once
// Loot offers of the run's equipment: the draw of up to three loot cards (jewelry, amulets,
// the held amulet's empowerment, or gold when too little is left) and the texts of a card.
// Kept apart from equipment.hpp so that the run's progression record can hold the
// equipment record without these operations' dependencies.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogues/items/equipment.hpp"
#include "run/progression.hpp"
#include "run/selection.hpp"

namespace combat {
struct RunState;
}

namespace equipment {

// One entry a loot draw can take.
enum class CandidateKind : std::uint8_t { jewelry = 0, amulet = 1, empower = 2 };
struct Candidate {
    CandidateKind kind = CandidateKind::jewelry;
    std::uint64_t row = 0;  // jewelry row, or the held amulet's row for empower; unused for amulet
    float weight = 0.0f;
};

struct LootRoll {
    std::vector<progression::LootOffer> offers;
    std::uint8_t source = 0;
};

// One flag per weapon slot: whether the run owns that weapon.
using OwnedSlots = std::array<bool, 120>;

std::vector<Candidate> jewelry_candidates(const Equipment& equipment, const selection::Selection& selection);
std::vector<std::uint64_t> amulet_candidates(const OwnedSlots& owned, const selection::Selection& selection);
std::vector<std::uint64_t> fresh_amulets(const std::vector<std::uint64_t>& rows, bool avoid,
                                         const std::vector<progression::LootOffer>& previous);
float reroll_weight(const Candidate& candidate, bool avoid, const std::vector<progression::LootOffer>& previous,
                    const std::vector<std::uint64_t>& amulet_pool);
std::vector<float> candidate_weights(const std::vector<Candidate>& candidates, bool avoid,
                                     const std::vector<progression::LootOffer>& previous,
                                     const std::vector<std::uint64_t>& amulet_pool);

// Draws the offers of a loot choice, advancing the run's random state `rng`.
LootRoll roll_loot_offers(const Equipment& equipment, std::uint8_t source, std::uint32_t level,
                          std::uint32_t chest_price, const OwnedSlots& owned, float luck,
                          const selection::Selection& selection, const std::vector<progression::LootOffer>& previous,
                          std::uint32_t& rng);
LootRoll roll_loot_offers(const Equipment& equipment, std::uint8_t source, std::uint32_t level,
                          std::uint32_t chest_price, const OwnedSlots& owned, float luck,
                          const selection::Selection& selection, const std::vector<progression::LootOffer>& previous,
                          combat::RunState& run);

// A weighted pick (one draw) that never takes an entry of weight 0 while another entry
// weighs more: the plain walk can end without a pick through float rounding and then falls
// back to the last entry, whatever its weight.
std::size_t guarded_pick(std::uint32_t& rng, const std::vector<float>& weights);

// Whether two offers are the same item (same kind and row; gold never is).
bool same_item(const progression::LootOffer& a, const progression::LootOffer& b);

std::string offer_text(const Equipment& equipment, const progression::LootOffer& offer);
std::string loot_name(const progression::LootOffer& offer);
std::string loot_icon(const progression::LootOffer& offer);
std::uint64_t loot_rarity(const progression::LootOffer& offer);

}  // namespace equipment
