#pragma once
// Banish and reroll state of one run, and the banish operation of a level-up or loot card.
#include <array>
#include <cstddef>
#include <cstdint>

namespace combat {
struct RunState;
}
namespace progression {
struct LootOffer;
}

namespace selection {

inline constexpr std::size_t AMULET_ROWS = 137;
inline constexpr std::size_t JEWELRY_ROWS = 22;
inline constexpr std::size_t UPGRADE_COUNT = 135;
// Banish flags: the 22 jewelry rows first, then the 135 upgrade indices.
inline constexpr std::size_t BANISH_FLAGS = JEWELRY_ROWS + UPGRADE_COUNT;

struct Selection {
    std::array<bool, AMULET_ROWS> amulet_banned{};
    std::uint32_t free_rerolls = 3;
    std::uint32_t paid_rerolls = 0;
    std::uint32_t banishes = 3;
    std::array<bool, BANISH_FLAGS> banished{};
};

// Index of an upgrade index's flag in `banished`.
constexpr std::size_t upgrade_flag(std::size_t upgrade) { return JEWELRY_ROWS + upgrade; }

// Banishes the card at `place` (0 to 2) of the open level-up or loot choice; false when refused.
bool banish(combat::RunState& state, std::size_t place);

// A jewelry offer whose row is banished, or an amulet offer whose amulet is banned.
bool loot_banned(const Selection& selection, const progression::LootOffer& offer);

}  // namespace selection
