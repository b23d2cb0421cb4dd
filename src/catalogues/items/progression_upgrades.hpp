#pragma once
// The display names of the 135 upgrade indices and the upgrade index of every weapon slot.
#include <array>
#include <cstdint>
#include <string_view>

namespace progression {

// Display name of each upgrade index, in index order ("Diamond Finisher" stands twice).
extern const std::array<std::string_view, 135> UPGRADE_NAMES;

// Upgrade index of each weapon slot: 0-3 keep their number, 4-11 map to 9-16, 12-119 to 27-134.
inline constexpr std::array<std::uint64_t, 120> WEAPON_UPGRADES = [] {
    std::array<std::uint64_t, 120> upgrades{};
    for (std::uint64_t slot = 0; slot < upgrades.size(); ++slot)
        upgrades[slot] = slot < 4 ? slot : slot < 12 ? slot + 5 : slot + 15;
    return upgrades;
}();

// The display name of a weapon slot (0 to 119): the name of its upgrade.
std::string_view weapon_name(std::uint64_t slot);

}  // namespace progression
