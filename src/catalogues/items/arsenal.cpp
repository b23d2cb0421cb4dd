/*
 * Turns the embedded arsenal document into a checked table whose row number is the weapon slot,
 * and answers questions about a slot from that table. Two reverse indexes are derived from the
 * same rows, so lookups by ability id or spell id lead back to a slot, which definition then
 * resolves. The class-related lookups combine the table with the class registry, where class 0
 * stands apart and is answered without the registry in the pool functions. The catalogues are
 * read-only here, and both index builders dereference the definitions, so those must never come to
 * depend on an index.
 */
#include "catalogues/items/arsenal.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/classes/class_registry.hpp"
#include "catalogues/items/amulets.hpp"
#include "support/xorshift.hpp"

namespace arsenal {

// Checks what the lookups rely on: exactly SLOT_COUNT rows, since a row's position is its slot,
// and delivery kinds within 0 to 11. An absent reference is accepted but an empty one is not, so
// having a reference means there is an id to index.
std::vector<Definition> build(std::string_view document) {
    const support::CatalogueChecks check{"Arsenal definitions"};
    auto rows = support::parse_catalogue<std::vector<Definition>>(document, check.name());
    check.equal(rows.size(), SLOT_COUNT, "arsenal row count");
    for (const Definition& row : rows) {
        check.that(row.kind <= 11, "definition.kind <= 11");
        check.that(!row.reference || !row.reference->empty(), "definition.reference is not empty");
        check.that(!row.upgrade_types.empty(), "!definition.upgrade_types.is_empty()");
    }
    return rows;
}

// constinit demands constant initialisation, so this object exists before any dynamic initialiser
// runs in another translation unit.
constinit const support::Catalogue<std::vector<Definition>> DEFINITIONS{
    [] { return build(support::catalogue_document("arsenal.json", "Arsenal definitions")); }};

ReferenceIndex index_by_reference() {
    ReferenceIndex index;
    const auto& rows = *DEFINITIONS;
    for (WeaponSlot slot = 0; slot < rows.size() && slot < SLOT_COUNT; ++slot)
        if (rows[slot].reference) index[*rows[slot].reference] = slot;  // a later row replaces an earlier one
    return index;
}

// Rows with spell id 0 are skipped because 0 means no spell. Indexing them would make
// slot_of_spell(0) return the last such row instead of nothing.
std::unordered_map<std::uint32_t, WeaponSlot> index_by_spell() {
    std::unordered_map<std::uint32_t, WeaponSlot> index;
    const auto& rows = *DEFINITIONS;
    for (WeaponSlot slot = 0; slot < rows.size() && slot < SLOT_COUNT; ++slot)
        if (rows[slot].spell_id != 0) index[rows[slot].spell_id] = slot;
    return index;
}

constinit const support::Catalogue<ReferenceIndex> BY_REFERENCE{index_by_reference};
constinit const support::Catalogue<std::unordered_map<std::uint32_t, WeaponSlot>> BY_SPELL{index_by_spell};

// The returned reference points into the catalogue, so callers hold no copy. The functions here
// that read a row go through this check, so with 120 rows a slot of 120 stops there rather than
// reading past the end.
const Definition& definition(WeaponSlot slot) {
    const auto& rows = *DEFINITIONS;
    if (slot >= rows.size())
        support::stop(fmt::format("index out of bounds: the len is {} but the index is {}", rows.size(), slot));
    return rows[slot];
}

std::optional<WeaponSlot> slot_of(std::string_view reference) {
    const auto& index = *BY_REFERENCE;
    const auto found = index.find(reference);
    if (found == index.end()) return std::nullopt;
    return found->second;
}

std::optional<WeaponSlot> slot_of_spell(std::uint32_t spell_id) {
    const auto& index = *BY_SPELL;
    const auto found = index.find(spell_id);
    if (found == index.end()) return std::nullopt;
    return found->second;
}

// Floors are matched by ability id, not slot number, so they follow an ability when its row moves.
// The slot holding "bloodrage" gets 8 seconds; a row without a reference gets 0.25.
float min_cooldown(WeaponSlot slot) {
    struct Floor {
        std::string_view reference;
        float seconds;
    };
    static constexpr std::array<Floor, 7> FLOORS{{{"call_of_flame", 1.5f},
                                                  {"hunters_mark", 2.0f},
                                                  {"bloodrage", 8.0f},
                                                  {"seal_fate", 2.0f},
                                                  {"lightwell", 6.0f},
                                                  {"soul_fire", 3.0f},
                                                  {"polymorph", 3.0f}}};
    const Definition& row = definition(slot);
    if (row.reference)
        for (const Floor& floor : FLOORS)
            if (*row.reference == floor.reference) return floor.seconds;
    return 0.25f;
}

// Class 0 needs no registry entry. An unknown class yields an empty list, so callers must cope
// with having no slot to choose from.
std::vector<WeaponSlot> pool(std::uint64_t class_id) {
    if (class_id == 0) {
        std::vector<WeaponSlot> slots(12);
        for (WeaponSlot slot = 0; slot < slots.size(); ++slot) slots[slot] = slot;
        return slots;
    }
    if (const class_registry::Class* record = class_registry::class_of(class_id)) return record->ability_slots;
    return {};
}

float class_base_hp(std::uint64_t class_id, float fallback) {
    if (const class_registry::Class* record = class_registry::class_of(class_id)) return record->base_hp;
    return fallback;
}

// The row is fetched before the switch, so an out-of-range slot stops the program even for kind 0,
// which accepts everything. Kinds 1 and 2 share one list test, and an empty list accepts nothing.
// Kind 6 looks at the companion flag alone.
bool matches_filter(const class_progression::SpellFilter& filter, WeaponSlot slot, bool from_companion) {
    const Definition& row = definition(slot);
    switch (filter.kind) {
        case 0: return true;
        case 1:
        case 2: return std::find(filter.slots.begin(), filter.slots.end(), slot) != filter.slots.end();
        case 3: return row.school == filter.qualifier;
        case 4: return row.kind == filter.qualifier;
        case 6: return from_companion;
        default: return false;  // 5 and every unknown kind
    }
}

// For class 0 the test is that the spell's slot has no ability id, not that it lies in the 0 to 11
// range pool returns.
bool in_class_pool(std::uint64_t class_id, const amulets::Definition& amulet) {
    if (!amulet.spell) return false;
    const WeaponSlot slot = *amulet.spell;
    if (class_id == 0) return !definition(slot).reference.has_value();
    const class_registry::Class* record = class_registry::class_of(class_id);
    if (!record) return false;
    return std::find(record->ability_slots.begin(), record->ability_slots.end(), slot) != record->ability_slots.end();
}

// A spell without an ability id is ruled out first because in_class_pool counts it for class 0.
// The loop then covers classes 1 to 9, so a tenth class would need a wider bound.
bool in_no_class_pool(const amulets::Definition& amulet) {
    if (!amulet.spell || !definition(*amulet.spell).reference) return false;
    for (std::uint64_t class_id = 1; class_id <= 9; ++class_id)
        if (in_class_pool(class_id, amulet)) return false;
    return true;
}

// Slots up to 31 are labelled by number and their definition is not read; later slots are labelled
// by delivery kind. Slot 12 falls to "Damage / hit" whatever its kind, while slot 40 of kind 0
// gets "Damage / projectile" when its projectile speed is above zero.
std::string_view damage_label(WeaponSlot slot) {
    if (slot <= 3) return "Damage / hit";
    if (slot <= 31) {
        switch (slot) {
            case 4:
            case 5: return "Damage / arrow";
            case 7:
            case 8:
            case 16:
            case 24:
            case 25: return "Damage / tick";
            case 9: return "Damage / TNT";
            case 11: return "Damage / bite";
            case 19:
            case 20:
            case 21:
            case 29: return "Damage / projectile";
            case 31: return "Burst damage (max)";
            default: return "Damage / hit";
        }
    }
    const Definition& row = definition(slot);
    switch (row.kind) {
        case 0:
        case 1: return row.projectile_speed > 0.0f ? "Damage / projectile" : "Damage / hit";
        case 3:
        case 6:
        case 10: return "Damage / tick";
        default: return "Damage / hit";
    }
}

}  // namespace arsenal
