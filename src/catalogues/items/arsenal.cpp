#include "catalogues/items/arsenal.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/classes/class_registry.hpp"
#include "catalogues/items/amulets.hpp"
#include "combat/catalogue_talents.hpp"
#include "run/combat.hpp"
#include "run/progression.hpp"
#include "support/xorshift.hpp"

namespace arsenal {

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

constinit const support::Catalogue<std::vector<Definition>> DEFINITIONS{
    [] { return build(support::catalogue_document("arsenal.json", "Arsenal definitions")); }};

ReferenceIndex index_by_reference() {
    ReferenceIndex index;
    const auto& rows = *DEFINITIONS;
    for (WeaponSlot slot = 0; slot < rows.size() && slot < SLOT_COUNT; ++slot)
        if (rows[slot].reference) index[*rows[slot].reference] = slot;  // a later row replaces an earlier one
    return index;
}

std::unordered_map<std::uint32_t, WeaponSlot> index_by_spell() {
    std::unordered_map<std::uint32_t, WeaponSlot> index;
    const auto& rows = *DEFINITIONS;
    for (WeaponSlot slot = 0; slot < rows.size() && slot < SLOT_COUNT; ++slot)
        if (rows[slot].spell_id != 0) index[rows[slot].spell_id] = slot;
    return index;
}

constinit const support::Catalogue<ReferenceIndex> BY_REFERENCE{index_by_reference};
constinit const support::Catalogue<std::unordered_map<std::uint32_t, WeaponSlot>> BY_SPELL{index_by_spell};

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

bool in_class_pool(std::uint64_t class_id, const amulets::Definition& amulet) {
    if (!amulet.spell) return false;
    const WeaponSlot slot = *amulet.spell;
    if (class_id == 0) return !definition(slot).reference.has_value();
    const class_registry::Class* record = class_registry::class_of(class_id);
    if (!record) return false;
    return std::find(record->ability_slots.begin(), record->ability_slots.end(), slot) != record->ability_slots.end();
}

bool in_no_class_pool(const amulets::Definition& amulet) {
    if (!amulet.spell || !definition(*amulet.spell).reference) return false;
    for (std::uint64_t class_id = 1; class_id <= 9; ++class_id)
        if (in_class_pool(class_id, amulet)) return false;
    return true;
}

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

namespace {

// The owned amulet's damage share for a slot, 0 without an amulet.
float amulet_damage_share(const progression::Progress& progress, WeaponSlot slot) {
    const auto& held = progress.equipment.amulet;
    return held ? amulets::weapon_bonus(held->index, held->picks, slot).damage : 0.0f;
}

float dot_speed_bonus(const progression::Progress& progress) {
    return progression::total_bonuses(progress)[progression::STAT_DOT_SPEED];
}

// Slot 16's ticks: base interval t, n ticks over the effect duration d, sped up by the bonus b.
struct SlotSixteenTicks {
    float t, n, m;
};
SlotSixteenTicks slot_sixteen_ticks(const Definition& row, float d, float b) {
    const float t = std::max(row.duration / static_cast<float>(std::max<std::uint32_t>(row.ticks, 1)), 0.01f);
    const float n = std::max(std::ceil(d / t), 1.0f);
    const float m = std::ceil((1.0f + b) * n);
    return {t, n, m};
}

}  // namespace

float per_tick_factor(const progression::Progress& progress, WeaponSlot slot) {
    const Definition& row = definition(slot);
    const auto ticks = static_cast<float>(std::max<std::uint32_t>(row.ticks, 1));
    if (slot > 31 && (row.kind == KIND_FIELD || row.kind == KIND_DOT)) return 1.0f / ticks;
    if (slot == 24 || slot == 25) return 1.0f / ticks;
    if (slot == 8) return 2.0f;
    if (slot == 16) {
        const float d = progression::ability_duration(progress, slot);
        const auto ticking = slot_sixteen_ticks(row, d, dot_speed_bonus(progress));
        return (d / row.duration) / ticking.m;
    }
    return 1.0f;
}

double tick_interval(const progression::Progress& progress, WeaponSlot slot) {
    const Definition& row = definition(slot);
    const float d = progression::ability_duration(progress, slot);
    const float b = dot_speed_bonus(progress);
    if (slot == 16) {
        const auto ticking = slot_sixteen_ticks(row, d, b);
        return static_cast<double>(ticking.t * ticking.n / std::max(ticking.m, 1.0f));
    }
    const float n = std::ceil(static_cast<float>(std::max<std::uint32_t>(row.ticks, 1)) * d / std::max(row.duration, 0.01f));
    const float g = d / std::max(n, 1.0f);
    float interval = g / (1.0f + b);
    if (row.kind == KIND_DOT) interval = std::max(interval, 0.1f);
    return static_cast<double>(interval);
}

float slot_78_damage(const progression::Progress& progress, const combat::ForestData& forest) {
    constexpr WeaponSlot SLOT = 78;
    float damage = progression::ability_damage(progress, SLOT, forest) * (1.0f + amulet_damage_share(progress, SLOT));
    const Definition& row = definition(SLOT);
    if (row.kind == KIND_FIELD || row.kind == KIND_DOT)
        damage = damage * (1.0f / static_cast<float>(std::max<std::uint32_t>(row.ticks, 1)));
    return damage;
}

float tnt_damage(const progression::Progress& progress, const combat::ForestData& forest) {
    constexpr WeaponSlot TNT = 9;
    return progression::ability_damage(progress, TNT, forest) * (1.0f + amulet_damage_share(progress, TNT));
}

bool is_burning(const combat::RunState& run, std::uint32_t enemy) {
    for (const combat::WeaponDot& dot : run.arsenal.dots)
        if (dot.enemy == enemy && dot.remaining > 0.0f && dot.slot < SLOT_COUNT && definition(dot.slot).school == FIRE)
            return true;
    for (const combat::Dot& burn : run.dots)
        if (burn.target == enemy && burn.remaining > 0.0 && burn.countdown > 0.0) return true;
    return false;
}

namespace {

constexpr std::uint32_t TRIGGER_CAST = 7;
constexpr WeaponSlot ARCANE_PROC_SLOT = 23;
constexpr std::uint32_t MAX_ECHO_REPEATS = 16;

std::uint8_t rank_of(const combat::RunState& run, std::string_view talent) {
    return class_progression::talent_rank(run.progress.talents.talent_ranks, run.progress.class_of, talent);
}

float cast_max_health(const combat::RunState& run, float given) {
    if (run.mode != combat::RunMode::Forest) return given;
    return progression::max_health_of(run.progress, progression::class_base_health(run.progress, given));
}

// Adds share x maximum health to the shield, at most cap x maximum health, lasting until used up.
void add_cast_shield(combat::RunState& run, float share, float cap, float health) {
    auto& a = run.arsenal;
    a.shield = std::min(a.shield + share * health, cap * health);
    a.shield_timer = std::numeric_limits<float>::infinity();
}

void consecration_shield(combat::RunState& run, WeaponSlot slot, float health) {
    const auto& reference = definition(slot).reference;
    if (run.progress.class_of != 3 || !reference || *reference != "consecration") return;
    const float e = (rank_of(run, "ardent_defender") > 0 ? 0.08f : 0.0f) +
                    0.03f * static_cast<float>(rank_of(run, "blessed_life"));
    if (!(e > 0.0f)) return;
    const bool blessed = class_progression::talent_rank(run.progress.talents.talent_ranks, 3, "blessed_life") > 0;
    add_cast_shield(run, e, blessed ? 0.39f : 0.30f, health);
    run.arsenal.shield_peak = std::max(run.arsenal.shield_peak, run.arsenal.shield);
}

void shield_bash_shield(combat::RunState& run, WeaponSlot slot, float health) {
    if (slot != 17) return;
    const std::uint8_t mastery = rank_of(run, "shield_mastery");
    const float d = (rank_of(run, "fortified") > 0 ? 0.1f : 0.0f) + 0.04f * static_cast<float>(mastery);
    if (d > 0.0f) add_cast_shield(run, d, mastery > 0 ? 0.42f : 0.30f, health);
}

}  // namespace

std::uint32_t echo_repeats(combat::RunState& run) {
    const float bonus = progression::total_bonuses(run.progress)[progression::STAT_ECHO];
    const float e = bonus > 0.0f ? bonus : 0.0f;  // a bonus that is not a number counts as none
    const float whole = std::floor(e);
    auto n = static_cast<std::uint32_t>(std::min(whole, static_cast<float>(MAX_ECHO_REPEATS)));
    const bool won = support::draw_fraction(run.rng) < e - whole;
    if (won) ++n;
    if (won && rank_of(run, "arcane_power") > 0) {
        const float p = std::min(e, 1.0f);
        for (int extra = 0; extra < 3; ++extra) {
            if (!(support::draw_fraction(run.rng) < p)) break;
            ++n;
        }
    }
    return std::min(n, MAX_ECHO_REPEATS);
}

void on_cast(combat::RunState& run, WeaponSlot slot, float max_health) {
    const float health = cast_max_health(run, max_health);
    consecration_shield(run, slot, health);
    catalogue_talents::fire_talent_triggers(run, TRIGGER_CAST, slot, false);
    shield_bash_shield(run, slot, health);
    auto& effects = run.class_effects;
    if (effects.forcing) return;
    if (rank_of(run, "arcane_concentration") > 0 && support::draw_fraction(run.rng) < 0.3f)
        effects.cast_queue.push_back(ARCANE_PROC_SLOT);
    effects.cast_queue.insert(effects.cast_queue.end(), echo_repeats(run), slot);
}

}  // namespace arsenal
