#pragma once
// The run's progression record and the formulas every rule of the run asks for: how hard, how
// often, how long and how strongly each weapon slot acts, the run's stat bonuses and the test
// whether an upgrade may be offered.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/equipment.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "catalogues/items/weapon_upgrades.hpp"
#include "run/selection.hpp"

namespace combat {
struct AbilityDefinition;
struct ForestData;
struct RunState;
}  // namespace combat

namespace progression {

inline constexpr std::size_t WEAPON_COUNT = 120;
inline constexpr std::size_t UPGRADE_COUNT = 135;
inline constexpr std::size_t STAT_COUNT = 19;
inline constexpr std::size_t TALENT_RANKS = 42;

// Indices of the 19-value stat vector (equipment::StatKind order).
enum Stat : std::size_t {
    STAT_DAMAGE = 0,
    STAT_HASTE = 1,
    STAT_MAX_HEALTH = 2,
    STAT_CRIT_CHANCE = 3,
    STAT_CRIT_DAMAGE = 4,
    STAT_DAMAGE_REDUCTION = 5,
    STAT_REGENERATION = 6,
    STAT_AREA = 7,
    STAT_ECHO = 8,
    STAT_MOVEMENT = 9,
    STAT_PICKUP_RANGE = 10,
    STAT_EXPERIENCE = 11,
    STAT_GOLD = 12,
    STAT_LUCK = 13,
    STAT_HEALTH_PER_KILL = 14,
    STAT_REVIVE = 15,
    STAT_BUFF_STRENGTH = 16,
    STAT_LIFE_STEAL = 17,
    STAT_DOT_SPEED = 18,
};

using Stats = std::array<float, STAT_COUNT>;

// The fallback level-up cards.
inline constexpr std::uint64_t FALLBACK_GOLD = 24;
inline constexpr std::uint64_t FALLBACK_HEAL = 25;
inline constexpr std::uint64_t FALLBACK_CHEST = 26;

// Per weapon slot state built by upgrade picks (the weapon upgrade record).
using SlotUpgrades = weapon_upgrades::WeaponMods;

// Per weapon slot bonuses of the class's learned talents.
struct SlotTalents {
    float damage = 0.0f;
    float cooldown = 0.0f;
    float targets = 0.0f;
    float reach = 0.0f;
    float duration = 0.0f;
    float health_ratio = 0.0f;
    float effect = 0.0f;
};

// Named numbers of the talent record, as indices of the compiled talents' run-wide stats.
enum TalentNumber : std::size_t {
    TALENT_PHYSICAL = 16,          // damage bonus of physical-school slots
    TALENT_CONTROLLED = 18,        // against slowed, rooted, stunned, frozen or fleeing enemies
    TALENT_ELITE = 19,             // against elites, bosses and guardians
    TALENT_WOUNDED = 20,           // against enemies below 30 % health
    TALENT_REFLECT = 22,           // share of melee damage taken dealt back
    TALENT_REDUCTION = 23,         // per damage reduction
    TALENT_EXCESS_REDUCTION = 24,  // per damage reduction above the cap
    TALENT_REDUCTION_CAP = 25,
    TALENT_SHIELDED = 26,
    TALENT_REGEN = 27,  // share of maximum health regenerated per second
};

enum LootKind : std::uint32_t {
    LOOT_JEWELRY = 0,
    LOOT_AMULET = 1,
    LOOT_GOLD = 2,
};

struct LootOffer {
    std::uint32_t kind = 0;
    std::uint32_t gold = 0;
    std::uint64_t row = 0;
    std::uint64_t rarity = 0;
};

// Loot sources: 0 a chest bought with gold, 1 a free chest or guardian treasure.
struct LootChoice {
    std::vector<LootOffer> offers;
    std::uint8_t source = 0;
};

// Modifier codes of an offer that is not a weapon upgrade, or of an empty modifier.
inline constexpr std::uint8_t NOT_A_WEAPON_OFFER = 254;
inline constexpr std::uint8_t NO_MODIFIER = 255;

struct Progress {
    equipment::Equipment equipment;
    selection::Selection selection;
    class_progression::CompiledTalents talents;
    std::deque<std::uint8_t> loot_queue;
    std::optional<LootChoice> loot;
    std::array<weapon_upgrades::UpgradeOffer, 3> offer_details{};
    std::uint64_t class_of = 0;  // the run's class id (`class`), 0 for none
    std::uint64_t gear_targets = 0;
    float flat_health = 0.0f;
    float pickup_range = 1.0f;
    std::array<SlotUpgrades, WEAPON_COUNT> slots{};
    std::array<std::uint64_t, 3> offers{0, 1, 2};
    Stats permanent{};
    std::uint32_t level = 1;
    std::uint32_t xp = 0;
    std::uint32_t gold = 0;
    std::uint32_t chest_price = 20;
    std::uint32_t chests_opened = 0;
    std::uint32_t pending = 0;
    std::uint32_t bosses_defeated = 0;
    std::uint32_t guardians_defeated = 0;
    std::uint32_t gold_earned = 0;
    std::uint32_t xp_earned = 0;
    bool permanent_blade = false;
    bool level_magnet = false;
    bool chest_reroll_bonus = false;
    bool boss_banish_bonus = false;
    std::array<bool, 6> permanent_flags{};
    std::array<std::uint8_t, UPGRADE_COUNT> ranks = [] {
        std::array<std::uint8_t, UPGRADE_COUNT> r{};
        r[0] = 1;
        return r;
    }();

    // The modifier kinds a new upgrade of the slot may carry.
    std::vector<weapon_upgrades::Modifier> eligible_weapon_mods(std::uint64_t slot) const;
};

// The weapon slot of an upgrade index, or none.
std::optional<std::uint64_t> weapon_slot(std::uint64_t index);

// The level minus one, never below 0.
std::uint32_t level_minus_one(const Progress& p);

// The run's 19 stat bonuses: equipment totals plus the permanent bonuses.
Stats total_bonuses(const Progress& p);
// Base health of the run's class, or `fallback` when the class has no record.
float class_base_health(const Progress& p, float fallback);
// (9 per level above 1 + base + flat bonus) x (1 + the maximum-health bonus).
float max_health_of(const Progress& p, float base);

float level_damage_factor(const Progress& p);
float ability_damage(const Progress& p, std::uint64_t slot, const combat::ForestData& forest);
// The owned amulet's damage share for a slot, 0 without an amulet.
float amulet_damage_share(const Progress& p, std::uint64_t slot);
float ability_cooldown(const Progress& p, std::uint64_t slot, const combat::ForestData& forest);
float ability_duration(const Progress& p, std::uint64_t slot);
float ability_effect_value(const Progress& p, std::uint64_t slot);
float mark_bonus(const Progress& p, std::uint64_t slot);
float scaled_power(const Progress& p, std::uint64_t slot);
float curse_strength(const Progress& p, std::uint64_t slot);
float effect_factor(const Progress& p, std::uint64_t slot);

// The first six owned weapons' upgrade indices in table order.
std::array<std::optional<std::uint64_t>, 6> owned_weapons(const Progress& p);
bool owns_slot(const Progress& p, std::uint64_t slot);
std::uint64_t weapons_owned(const Progress& p);
bool in_ability_pool(const Progress& p, std::uint64_t slot);
std::uint64_t extra_target_cap(const Progress& p, std::uint64_t slot);
std::vector<weapon_upgrades::Modifier> eligible_weapon_mods(const Progress& p, std::uint64_t slot);
bool offer_eligible(const Progress& p, std::uint64_t index);
// A prepared upgrade card of the slot with the given rarity and modifier kinds.
weapon_upgrades::UpgradeOffer make_offer(const Progress& p, std::uint64_t slot, std::uint64_t rarity,
                                         const std::vector<weapon_upgrades::Modifier>& modifiers);

// Weapon tooltip texts: the effect line alone, and the stat lines of a slot with every damage
// figure scaled by `scale`.
std::string effect_line(const Progress& p, std::uint64_t slot);
std::string ability_stat_text(const Progress& p, std::uint64_t slot, const combat::ForestData& forest, float scale);
// The description of an upgrade card: the weapon's kind and school line first for weapons.
std::string upgrade_description(const Progress& p, std::uint64_t index, const combat::ForestData& forest);

// The on-kill roll of the redemption weapon: may queue a burst at the kill point.
void try_redemption(combat::RunState& state, glm::vec3 point);

// A named number of the run's talent record.
float talent_number(const Progress& p, TalentNumber number);
// The talent bonuses of a weapon slot.
SlotTalents slot_talents(const Progress& p, std::uint64_t slot);

// Factor that turns a weapon's damage figure into its damage per hit or per tick.
float per_tick_factor(const Progress& progress, std::uint64_t slot);
// Seconds between two damage ticks of the slot's field or effect.
double tick_interval(const Progress& progress, std::uint64_t slot);
// The damage of one TNT (weapon slot 9), used by the dispenser text.
float tnt_damage(const Progress& progress, const combat::ForestData& forest);

// The text of an upgrade card or tooltip for upgrade index `index` (empty for 135 or more and
// for the fallback cards): a passive's bonus before and after one more rank, or a weapon's
// figures before and after the card's modifiers.
std::string upgrade_text(const Progress& progress, std::uint64_t index, const combat::ForestData& forest);

// The rarity shown on offer card `row`, or none (passive and fallback cards have none).
std::optional<std::uint64_t> offer_rarity(const Progress& progress, std::size_t row);

// A slot's targets for a record: upgrades, forest targets, class gear, talents and the amulet,
// at least 1; the four shared-cap abilities show at most 3.
std::uint64_t effective_targets(const std::vector<combat::AbilityDefinition>& rows, std::uint64_t slot,
                                const Progress& progress);

// The weapon's type line and school: "{type}\nSchool: {school}".
std::string damage_kind_text(const Progress& progress, std::uint64_t slot, const combat::ForestData& forest);

}  // namespace progression
