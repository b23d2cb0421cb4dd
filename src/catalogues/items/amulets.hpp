#pragma once
// The amulets a run can carry: 137 definitions with their effect lists, the owned-amulet
// record, and the values and texts that follow from an amulet's effects and pick count.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

#include "support/catalogue.hpp"
#include "support/json_reader.hpp"

namespace amulets {

// 0 Common, 1 Uncommon, 2 Rare, 3 Epic, 4 Legendary; also the scale of upgrade offers and jewelry.
using Rarity = std::uint64_t;
inline constexpr Rarity COMMON = 0, UNCOMMON = 1, RARE = 2, EPIC = 3, LEGENDARY = 4;
// 0 to 4: which growth factor an amulet's values grow by.
using GrowthTier = std::uint64_t;

inline constexpr std::array<float, 5> GROWTH_FACTORS{0.6f, 0.5f, 0.35f, 0.25f, 0.2f};

// The `modifier` of a spell_modifier effect.
enum Modifier : std::uint64_t {
    MOD_DAMAGE = 0,
    MOD_COOLDOWN = 1,
    MOD_TARGETS = 2,
    MOD_RADIUS = 3,
    MOD_DURATION = 4,
    MOD_POWER = 5,
    MOD_EFFECT_STRENGTH = 6,
};

// --- the 22 effect variants, in declaration order ------------------------------------------

struct BuffDeathExplosion {
    static constexpr std::string_view json_type = "buff_death_explosion";
    std::uint64_t slot = 0;
    float fraction = 0.0f;
    float radius = 0.0f;
};
struct HealingLifesteal {
    static constexpr std::string_view json_type = "healing_lifesteal";
    std::uint64_t slot = 0;
    float fraction = 0.0f;
};
struct PulseHeal {
    static constexpr std::string_view json_type = "pulse_heal";
    std::uint64_t slot = 0;
    float fraction = 0.0f;
};
struct ChainPreserve {
    static constexpr std::string_view json_type = "chain_preserve";
    std::uint64_t slot = 0;
};
struct SpellModifier {
    static constexpr std::string_view json_type = "spell_modifier";
    std::uint64_t slot = 0;
    std::uint64_t modifier = 0;
    float value = 0.0f;
};
struct RepeatHit {
    static constexpr std::string_view json_type = "repeat_hit";
    std::uint64_t slot = 0;
    float chance = 0.0f;
    float fraction = 0.0f;
};
struct ShieldOnHit {
    static constexpr std::string_view json_type = "shield_on_hit";
    std::uint64_t slot = 0;
    float fraction = 0.0f;
    float cap = 0.0f;
};
struct ShieldBurst {
    static constexpr std::string_view json_type = "shield_burst";
    float fraction = 0.0f;
    float radius = 0.0f;
};
struct SecondExplosion {
    static constexpr std::string_view json_type = "second_explosion";
    std::uint64_t slot = 0;
    float fraction = 0.0f;
};
struct Stat {
    static constexpr std::string_view json_type = "stat";
    std::uint64_t kind = 0;  // an equipment::StatKind
    float value = 0.0f;
};
struct Targets {
    static constexpr std::string_view json_type = "targets";
    float count = 0.0f;
};
struct Spell {
    static constexpr std::string_view json_type = "spell";
    std::uint64_t slot = 0;
    float damage = 0.0f;
    float area = 0.0f;
    float targets = 0.0f;
};
struct Burn {
    static constexpr std::string_view json_type = "burn";
    static constexpr std::array<std::string_view, 1> json_type_aliases{"dot"};
    std::optional<std::uint64_t> slot;
    float fraction = 0.0f;
    float duration = 0.0f;
};
struct Splash {
    static constexpr std::string_view json_type = "splash";
    std::optional<std::uint64_t> slot;
    float fraction = 0.0f;
    float radius = 0.0f;
};
struct Duration {
    static constexpr std::string_view json_type = "duration";
    std::uint64_t slot = 0;
    float seconds = 0.0f;
};
struct Slow {
    static constexpr std::string_view json_type = "slow";
    std::uint64_t slot = 0;
    float duration = 0.0f;
};
struct Chain {
    static constexpr std::string_view json_type = "chain";
    std::optional<std::uint64_t> slot;
    float fraction = 0.0f;
    std::uint64_t targets = 0;
};
struct Stun {
    static constexpr std::string_view json_type = "stun";
    std::uint64_t slot = 0;
    float chance = 0.0f;
    float duration = 0.0f;
};
struct Reset {
    static constexpr std::string_view json_type = "reset";
    std::uint64_t slot = 0;
    float interval = 0.0f;
};
struct DeathExplosion {
    static constexpr std::string_view json_type = "death_explosion";
    std::optional<std::uint64_t> slot;
    bool afflicted = false;
    float fraction = 0.0f;
    float radius = 0.0f;
};
struct DeathWard {
    static constexpr std::string_view json_type = "death_ward";
    float cooldown = 0.0f;
    float health = 0.0f;
};
struct Thorns {
    static constexpr std::string_view json_type = "thorns";
    float fraction = 0.0f;
};

using Effect = std::variant<BuffDeathExplosion, HealingLifesteal, PulseHeal, ChainPreserve, SpellModifier, RepeatHit,
                            ShieldOnHit, ShieldBurst, SecondExplosion, Stat, Targets, Spell, Burn, Splash, Duration,
                            Slow, Chain, Stun, Reset, DeathExplosion, DeathWard, Thorns>;

// Reads one effect object ("type" names the variant; "dot" reads as burn).
support::json::Result<Effect> read_effect(std::string_view text);

struct Definition {
    std::string id;
    std::string name;
    Rarity rarity = 0;
    GrowthTier growth_tier = 0;
    std::string icon;
    std::optional<std::uint64_t> spell;  // the weapon slot the amulet belongs to
    std::vector<Effect> effects;
    std::vector<std::string> pending_reference_tags;  // non-empty keeps it out of every offer
};

// The run's owned amulet: its row and how often it was taken.
struct Owned {
    std::uint64_t index = 0;
    std::uint32_t picks = 0;
    friend bool operator==(const Owned&, const Owned&) = default;
};

// The JSON form under which the run summary keeps it: {"index": row, "picks": count}.
constexpr auto json_fields(support::json::As<Owned>) {
    using namespace support::json;
    return fields(required("index", &Owned::index), required("picks", &Owned::picks));
}

inline constexpr std::size_t ROW_COUNT = 137;

// The 137 amulets in document order; the row index is an amulet's identity.
extern const support::Catalogue<std::vector<Definition>> DEFINITIONS;

// Parses and checks an amulet document (the catalogue uses the embedded one).
std::vector<Definition> build(std::string_view document);

// The owned record after taking row `row` again or for the first time.
Owned take(const std::optional<Owned>& held, std::uint64_t row);

// --- values and texts ---------------------------------------------------------------------

// What an amulet adds to one weapon slot.
struct WeaponBonus {
    float damage = 0.0f;
    float area = 0.0f;
    std::uint64_t targets = 0;
};

float growth_multiplier(std::uint64_t row, std::uint32_t picks);
// The multiplier for a growth tier directly.
float growth_multiplier_for_tier(GrowthTier tier, std::uint32_t picks);

WeaponBonus weapon_bonus(std::uint64_t row, std::uint32_t picks, std::uint64_t slot);
float spell_modifier(std::uint64_t row, std::uint32_t picks, std::uint64_t slot, std::uint64_t modifier);
float effect_value(std::uint64_t row, std::uint32_t picks, std::uint64_t slot);
std::array<float, 19> stat_array(std::uint64_t row, std::uint32_t picks);
inline std::array<float, 19> stat_sums(std::uint64_t row, std::uint32_t picks) { return stat_array(row, picks); }
std::string describe(std::uint64_t row, std::uint32_t picks);

// The same values for a definition that is not in the table (tests, previews).
WeaponBonus weapon_bonus_of(const Definition& amulet, std::uint32_t picks, std::uint64_t slot);
std::string describe_definition(const Definition& amulet, std::uint32_t picks);

}  // namespace amulets
