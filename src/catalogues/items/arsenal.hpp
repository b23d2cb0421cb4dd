#pragma once
// The weapon arsenal: one definition per weapon slot (0 to 119) saying how the weapon is
// delivered, its school and status effect, and the numbers the progression formulas start
// from; the indexes from ability ids and spell ids to slots, and the lookups built on them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/catalogue.hpp"
#include "support/json_reader.hpp"

namespace amulets {
struct Definition;
}
namespace class_progression {
struct SpellFilter;
}

namespace arsenal {

using WeaponSlot = std::uint64_t;
inline constexpr std::size_t SLOT_COUNT = 120;

// Delivery kinds of a weapon.
enum Kind : std::uint8_t {
    KIND_INSTANT = 0,  // 0 and 1: instant hit, or projectile when projectile_speed > 0
    KIND_INSTANT_ALT = 1,
    KIND_AREA = 2,
    KIND_FIELD = 3,
    KIND_CHAIN = 4,
    KIND_MELEE = 5,
    KIND_DOT = 6,
    KIND_MELEE_ALT = 7,
    KIND_CONE = 8,
    KIND_SELF = 9,
    KIND_DEPLOYED = 10,
    KIND_TRIGGERED = 11,
};

// Damage schools.
enum School : std::uint8_t { PHYSICAL = 0, HOLY, FIRE, NATURE, FROST, SHADOW, ARCANE };

struct Definition {
    std::uint32_t spell_id = 0;  // 0 = none
    std::uint8_t school = 0;
    std::uint8_t kind = 0;
    std::optional<std::string> reference;     // the ability id; never empty when present
    std::vector<std::uint8_t> upgrade_types;  // modifier kinds in offer order
    float duration = 0.0f;
    std::uint32_t ticks = 0;
    std::uint32_t effect = 0;
    float effect_value = 0.0f;
    float effect_duration = 0.0f;
    float projectile_speed = 0.0f;
};

constexpr auto json_fields(support::json::As<Definition>) {
    using namespace support::json;
    return fields(defaulted("spell_id", &Definition::spell_id), defaulted("school", &Definition::school),
                  defaulted("kind", &Definition::kind), optional("reference", &Definition::reference),
                  required("upgrade_types", &Definition::upgrade_types), required("duration", &Definition::duration),
                  required("ticks", &Definition::ticks), required("effect", &Definition::effect),
                  required("effect_value", &Definition::effect_value),
                  required("effect_duration", &Definition::effect_duration),
                  required("projectile_speed", &Definition::projectile_speed));
}

// Hashes texts and text views alike, so that a lookup by std::string_view builds no string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using ReferenceIndex = std::unordered_map<std::string, WeaponSlot, TextHash, std::equal_to<>>;

// The 120 definitions, row = weapon slot.
extern const support::Catalogue<std::vector<Definition>> DEFINITIONS;
// Ability id -> slot, and spell id -> slot; a later row with the same key wins.
extern const support::Catalogue<ReferenceIndex> BY_REFERENCE;
extern const support::Catalogue<std::unordered_map<std::uint32_t, WeaponSlot>> BY_SPELL;

// Parses and checks an arsenal document (the catalogue uses the embedded one).
std::vector<Definition> build(std::string_view document);

ReferenceIndex index_by_reference();
std::unordered_map<std::uint32_t, WeaponSlot> index_by_spell();

// The definition of a slot; a slot of 120 or more stops the program.
const Definition& definition(WeaponSlot slot);
std::optional<WeaponSlot> slot_of(std::string_view reference);
std::optional<WeaponSlot> slot_of_spell(std::uint32_t spell_id);

// The cooldown floor of a slot in seconds (0.25 unless its ability names a longer one).
float min_cooldown(WeaponSlot slot);
inline float cooldown_floor(WeaponSlot slot) { return min_cooldown(slot); }

// A class's ability pool: slots 0 to 11 for class 0, the registry's slots otherwise.
std::vector<WeaponSlot> pool(std::uint64_t class_id);
// The class's base health, or `fallback` when the registry has no such class.
float class_base_hp(std::uint64_t class_id, float fallback);
inline float class_stat(std::uint64_t class_id, float fallback) { return class_base_hp(class_id, fallback); }

// Whether a talent effect's weapon filter accepts the slot.
bool matches_filter(const class_progression::SpellFilter& filter, WeaponSlot slot, bool from_companion);

// Codex filters over amulets.
bool in_class_pool(std::uint64_t class_id, const amulets::Definition& amulet);
bool in_no_class_pool(const amulets::Definition& amulet);

// The label of a weapon's damage figure ("Damage / hit" and the like).
std::string_view damage_label(WeaponSlot slot);

}  // namespace arsenal
