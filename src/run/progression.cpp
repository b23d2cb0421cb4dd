#include "run/progression.hpp"

#include <algorithm>
#include <cmath>

#include "catalogues/classes/class_registry.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "run/combat.hpp"
#include "support/saturate.hpp"
#include "support/stop.hpp"

namespace progression {

namespace {

const combat::AbilityDefinition& ability_row(const combat::ForestData& forest, std::uint64_t slot) {
    SUPPORT_ASSERT(slot < WEAPON_COUNT && slot < forest.abilities.size());
    return forest.abilities[slot];
}

float class_health(const Progress& p, float fallback) {
    const auto* record = class_registry::class_of(p.class_of);
    return record ? record->base_hp : fallback;
}

float amulet_modifier(const Progress& p, std::uint64_t slot, std::uint64_t modifier) {
    const auto& held = p.equipment.amulet;
    return held ? amulets::spell_modifier(held->index, held->picks, slot, modifier) : 0.0f;
}

amulets::WeaponBonus amulet_bonus(const Progress& p, std::uint64_t slot) {
    const auto& held = p.equipment.amulet;
    return held ? amulets::weapon_bonus(held->index, held->picks, slot) : amulets::WeaponBonus{};
}

// Sum of the owned amulet's `duration` effects for the slot, scaled by its growth.
float amulet_duration_growth(const Progress& p, std::uint64_t slot) {
    const auto& held = p.equipment.amulet;
    if (!held) return 0.0f;
    const auto& rows = *amulets::DEFINITIONS;
    if (held->index >= rows.size()) return 0.0f;
    const float growth = amulets::growth_multiplier(held->index, held->picks);
    float sum = 0.0f;
    for (const auto& effect : rows[held->index].effects)
        if (const auto* d = std::get_if<amulets::Duration>(&effect); d && d->slot == slot) sum += d->seconds * growth;
    return sum;
}

bool permanent_effect(const Progress& p, std::uint64_t slot) {
    const auto& def = arsenal::definition(slot);
    if (def.kind != arsenal::KIND_SELF) return false;
    if (def.effect != 8 && def.effect != 9 && def.effect != 12) return false;
    return ability_duration(p, slot) >= ability_cooldown(p, slot, combat::embedded_forest());
}

}  // namespace

std::optional<std::uint64_t> weapon_slot(std::uint64_t index) {
    for (std::uint64_t s = 0; s < WEAPON_COUNT; ++s)
        if (WEAPON_UPGRADES[s] == index) return s;
    return std::nullopt;
}

std::uint32_t level_minus_one(const Progress& p) { return p.level > 0 ? p.level - 1 : 0; }

float talent_number(const Progress& p, TalentNumber number) { return p.talents.stat_talents[number]; }

SlotTalents slot_talents(const Progress& p, std::uint64_t slot) {
    SUPPORT_ASSERT(slot < WEAPON_COUNT);
    const auto& f = p.talents.slot_talents[slot];
    return {f[0], f[1], f[2], f[3], f[4], f[5], f[6]};
}

Stats total_bonuses(const Progress& p) {
    Stats totals = equipment::stat_totals(p.equipment);
    for (std::size_t k = 0; k < STAT_COUNT; ++k) totals[k] += p.permanent[k];
    return totals;
}

float max_health_of(const Progress& p, float base) {
    const Stats b = total_bonuses(p);
    return (9.0f * static_cast<float>(level_minus_one(p)) + base + p.flat_health) * (1.0f + b[STAT_MAX_HEALTH]);
}

float class_base_health(const Progress& p, float fallback) { return class_health(p, fallback); }

float level_damage_factor(const Progress& p) {
    return 1.0f + 0.03f * static_cast<float>(level_minus_one(p)) + total_bonuses(p)[STAT_DAMAGE];
}

float ability_damage(const Progress& p, std::uint64_t slot, const combat::ForestData& forest) {
    const float d = ability_row(forest, slot).raw_damage;
    const auto& def = arsenal::definition(slot);
    const SlotTalents t = slot_talents(p, slot);
    const SlotUpgrades& u = p.slots[slot];
    const Stats b = total_bonuses(p);
    const float lm = static_cast<float>(level_minus_one(p));
    float base = d * 1.4f;
    if (p.class_of != 0 && (def.kind == 2 || def.kind == 3 || def.kind == 8)) base *= 0.5f;
    float factor = 1.0f + t.damage;
    if (def.school == 0) factor += talent_number(p, TALENT_PHYSICAL);
    float health = 0.0f;
    if (d > 0.0f)
        health = (9.0f * lm + class_health(p, 230.0f) + p.flat_health) * (1.0f + b[STAT_MAX_HEALTH]) * t.health_ratio;
    return (1.0f + 0.03f * lm + b[STAT_DAMAGE]) * (base * std::sqrt(u.power) * factor + health);
}

float ability_cooldown(const Progress& p, std::uint64_t slot, const combat::ForestData& forest) {
    const float c = ability_row(forest, slot).cooldown;
    const SlotTalents t = slot_talents(p, slot);
    const float r = t.cooldown + amulet_modifier(p, slot, amulets::MOD_COOLDOWN);
    const float x = std::max(1.0f - r, 0.1f) * (c * 1.4f * p.slots[slot].cooldown) /
                    (1.0f + total_bonuses(p)[STAT_HASTE]);
    const float floor = arsenal::min_cooldown(slot);
    if (std::isnan(floor)) return x;
    return std::max(x, floor);
}

float ability_duration(const Progress& p, std::uint64_t slot) {
    const auto& def = arsenal::definition(slot);
    float d = def.duration;
    if (def.reference) d *= 1.4f;
    const float m = 1.0f + slot_talents(p, slot).duration + amulet_modifier(p, slot, amulets::MOD_DURATION);
    return p.slots[slot].duration * d * m + amulet_duration_growth(p, slot);
}

float ability_effect_value(const Progress& p, std::uint64_t slot) {
    const auto& def = arsenal::definition(slot);
    const SlotTalents t = slot_talents(p, slot);
    float v = def.effect_value;
    if (slot == 30 || (slot >= 32 && (def.effect == 6 || def.effect == 7 || def.effect == 12))) {
        v = v * (1.0f + t.damage) * std::sqrt(p.slots[slot].power);
        if (p.equipment.amulet) v = v * (1.0f + amulet_bonus(p, slot).damage);
    }
    v = v * (1.0f + t.effect + amulet_modifier(p, slot, amulets::MOD_EFFECT_STRENGTH));
    return v * (1.0f + total_bonuses(p)[STAT_BUFF_STRENGTH]);
}

namespace {
float power_times_growth(const Progress& p, std::uint64_t slot) {
    const float g = 1.0f + slot_talents(p, slot).damage + amulet_modifier(p, slot, amulets::MOD_DAMAGE);
    return p.slots[slot].power * g;
}
}  // namespace

float mark_bonus(const Progress& p, std::uint64_t slot) {
    return std::min(0.2f * std::sqrt(power_times_growth(p, slot)), 0.4f);
}
float scaled_power(const Progress& p, std::uint64_t slot) { return power_times_growth(p, slot); }
float curse_strength(const Progress& p, std::uint64_t slot) {
    return std::min(0.8f * std::sqrt(power_times_growth(p, slot)), 1.2f);
}
float effect_factor(const Progress& p, std::uint64_t slot) {
    return std::max(1.0f + slot_talents(p, slot).effect + amulet_modifier(p, slot, amulets::MOD_EFFECT_STRENGTH),
                    0.1f);
}

std::array<std::optional<std::uint64_t>, 6> owned_weapons(const Progress& p) {
    std::array<std::optional<std::uint64_t>, 6> owned{};
    std::size_t n = 0;
    for (std::uint64_t index : WEAPON_UPGRADES) {
        if (n == owned.size()) break;
        if (p.ranks[index] != 0) owned[n++] = index;
    }
    return owned;
}

bool owns_slot(const Progress& p, std::uint64_t slot) { return slot < WEAPON_COUNT && p.ranks[WEAPON_UPGRADES[slot]] != 0; }

std::uint64_t weapons_owned(const Progress& p) {
    std::uint64_t count = 0;
    for (std::uint64_t index : WEAPON_UPGRADES)
        if (p.ranks[index] >= 1) ++count;
    return count;
}

std::uint64_t extra_target_cap(const Progress& p, std::uint64_t slot) {
    const std::uint64_t used = support::saturating_add(
        support::saturating_add(support::saturating_cast<std::uint64_t>(slot_talents(p, slot).targets), p.gear_targets),
        amulet_bonus(p, slot).targets);
    return weapon_upgrades::extra_target_cap_for(slot, used);
}

std::vector<weapon_upgrades::Modifier> eligible_weapon_mods(const Progress& p, std::uint64_t slot) {
    SUPPORT_ASSERT(slot < WEAPON_COUNT);
    return weapon_upgrades::eligible_kinds(arsenal::definition(slot).upgrade_types, p.slots[slot],
                                           extra_target_cap(p, slot), permanent_effect(p, slot));
}

bool in_ability_pool(const Progress& p, std::uint64_t slot) {
    if (p.class_of == 0) return slot < 12;
    const auto* record = class_registry::class_of(p.class_of);
    if (!record) return false;
    return std::find(record->ability_slots.begin(), record->ability_slots.end(), slot) != record->ability_slots.end();
}

bool offer_eligible(const Progress& p, std::uint64_t index) {
    const auto slot = weapon_slot(index);
    if (!slot) return false;
    if (p.selection.banished[selection::upgrade_flag(index)]) return false;
    if (!in_ability_pool(p, *slot)) return false;
    if (p.ranks[index] > 252) return false;
    if (eligible_weapon_mods(p, *slot).empty()) return false;
    if (p.ranks[index] > 0) return true;
    return weapons_owned(p) < 6;
}

weapon_upgrades::UpgradeOffer make_offer(const Progress& p, std::uint64_t slot, std::uint64_t rarity,
                                         const std::vector<weapon_upgrades::Modifier>& modifiers) {
    const auto eligible = eligible_weapon_mods(p, slot);
    return weapon_upgrades::apply_offer(slot, p.slots[slot], p.ranks[WEAPON_UPGRADES[slot]], rarity, modifiers,
                                        eligible, extra_target_cap(p, slot));
}

void try_redemption(combat::RunState& state, glm::vec3 point) {
    const auto slot = arsenal::slot_of("redemption");
    if (!slot) return;
    auto& arsenal = state.arsenal;
    const std::uint8_t depth = arsenal.burst_depth ? static_cast<std::uint8_t>(*arsenal.burst_depth + 1) : 0;
    if (depth > 1) return;
    if (!owns_slot(state.progress, *slot) || arsenal.bursts.size() > 3) return;
    const auto& p = state.progress;
    const float c = ability_cooldown(p, *slot, state.forest);
    const float chance = std::min(0.1f * 1.4f * state.forest.abilities[*slot].cooldown / c, 0.2f) *
                         (1.0f + slot_talents(p, *slot).effect + amulet_modifier(p, *slot, amulets::MOD_EFFECT_STRENGTH));
    const float q = combat::fraction(state);
    if (q >= chance) return;
    const float time = std::max(state.elapsed, arsenal.next_burst);
    arsenal.next_burst = time + 0.5f;
    arsenal.bursts.push_back({point, time, depth});
}

std::vector<weapon_upgrades::Modifier> Progress::eligible_weapon_mods(std::uint64_t slot) const {
    return progression::eligible_weapon_mods(*this, slot);
}

}  // namespace progression
