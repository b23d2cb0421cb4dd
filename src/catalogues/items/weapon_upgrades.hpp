#pragma once
// Weapon upgrade offers and their card texts: which modifiers a weapon slot may still
// receive, the state of a slot before and after an offer, the extra-target caps, the stat
// change lines of a card, and the built-in forest data the eligibility rule judges by.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/catalogue.hpp"

namespace weapon_upgrades {

// A modifier kind of a weapon upgrade.
enum Modifier : std::uint8_t {
    DAMAGE = 0,
    COOLDOWN = 1,
    COUNT = 2,  // extra targets, projectiles, arrows, flasks, TNT or wolves
    AREA = 3,
    DURATION = 4,
};
inline constexpr std::size_t MODIFIER_KINDS = 5;

// The modifier state of one weapon slot, built up by upgrade picks.
struct WeaponMods {
    std::uint64_t extra_targets = 0;
    float power = 1.0f;                                 // damage multiplier
    float cooldown = 1.0f;                              // never below 0.2
    float area = 1.0f;                                  // never above 5.0
    float duration = 1.0f;                              // never above 6.0
    std::array<std::uint16_t, MODIFIER_KINDS> picks{};  // per modifier kind
    friend bool operator==(const WeaponMods&, const WeaponMods&) = default;
};

// Copies any record with the same fields (the run's per-slot upgrade record) into WeaponMods.
template <class Slot>
WeaponMods mods_of(const Slot& slot) {
    WeaponMods mods;
    mods.extra_targets = slot.extra_targets;
    mods.power = slot.power;
    mods.cooldown = slot.cooldown;
    mods.area = slot.area;
    mods.duration = slot.duration;
    for (std::size_t k = 0; k < MODIFIER_KINDS; ++k) mods.picks[k] = static_cast<std::uint16_t>(slot.picks[k]);
    return mods;
}
template <class Slot>
void store_mods(const WeaponMods& mods, Slot& slot) {
    slot.extra_targets = mods.extra_targets;
    slot.power = mods.power;
    slot.cooldown = mods.cooldown;
    slot.area = mods.area;
    slot.duration = mods.duration;
    for (std::size_t k = 0; k < MODIFIER_KINDS; ++k)
        slot.picks[k] = static_cast<std::remove_cvref_t<decltype(slot.picks[k])>>(mods.picks[k]);
}

// One prepared weapon upgrade card.
struct UpgradeOffer {
    std::uint64_t slot = 0;
    std::uint64_t rarity = 0;  // amulets::Rarity
    WeaponMods before;
    WeaponMods after;
    std::uint8_t rank_before = 0;  // 0 = weapon not owned
    std::uint8_t rank_after = 0;
    std::array<std::optional<Modifier>, 2> modifiers{};  // the second only at rarity 4
    friend bool operator==(const UpgradeOffer&, const UpgradeOffer&) = default;
};
using WeaponOffer = UpgradeOffer;

// Applies the modifiers of an offer to a slot state: the arithmetic of make_offer once the
// eligibility is settled. `count_cap` is the slot's extra-target cap. Stops on a rarity of
// 5 or more, a modifier not in `eligible` or a modifier given twice.
UpgradeOffer apply_offer(std::uint64_t slot, const WeaponMods& mods, std::uint8_t rank, std::uint64_t rarity,
                         const std::vector<Modifier>& modifiers, const std::vector<Modifier>& eligible,
                         std::uint64_t count_cap);

// The kinds of `upgrade_types` (in order, values of 5 or more dropped) that a slot in state
// `mods` may still receive; `permanent_effect` drops cooldown and duration.
std::vector<Modifier> eligible_kinds(const std::vector<std::uint8_t>& upgrade_types, const WeaponMods& mods,
                                     std::uint64_t count_cap, bool permanent_effect);

// Whether the slot's ability limits its extra targets from all sources together to 2.
bool shares_target_cap(std::uint64_t slot);
// The extra-target cap when the slot's other sources (talents, class gear, amulet) give
// `used` extra targets: 2 for slot 11, 2 - used for the four shared-cap abilities, else 12.
std::uint64_t extra_target_cap_for(std::uint64_t slot, std::uint64_t used);

// "old -> new value" for two differing stat lines, none for equal ones.
std::optional<std::string> stat_change_line(std::string_view old_line, std::string_view new_line);
std::vector<std::string> stat_change_lines(std::string_view old_text, std::string_view new_text);

// The digits of n with thousands separators.
std::string grouped_integer(std::uint64_t n);

// The schools' display names; a school above 6 is "Physical".
std::string_view school_name(std::uint64_t school);

// The two-line text of a passive upgrade index at rank r, or none for other indices.
// `level_factor_before` and `_after` are the all-weapon damage factors for index 4.
std::optional<std::string> passive_text(std::uint64_t index, std::uint32_t rank, float level_factor_before,
                                        float level_factor_after);

// The fixed description of an upgrade index (135 texts); an index of 135 or more stops.
std::string_view upgrade_description_text(std::uint64_t index);

// Builder of the description table from a document text; stops with "Upgrade descriptions"
// when it does not read or count.
std::vector<std::string> build_descriptions(std::string_view document);

// Whether an offer entry holds a weapon upgrade (its first modifier is a modifier kind).
bool is_weapon_offer(const UpgradeOffer& offer);

}  // namespace weapon_upgrades
