/*
 * Turns a run's progress into the numbers the game plays with and shows: damage, cooldown,
 * duration and effect strength per ability slot, upgrade offers, and the stat texts. Each figure
 * is worked out anew on a call from upgrades, talents, gear, permanent bonuses and the amulet, so
 * nothing here has to be refreshed when one of them changes. The text functions call the same
 * formulas and add wording and rounding. Two numberings meet here: `slots` is indexed by weapon
 * slot, `ranks` by upgrade index, and WEAPON_UPGRADES leads from the first to the second. Only
 * try_redemption writes to the state it is given.
 */
#include "run/progression.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "catalogues/classes/class_registry.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "run/combat.hpp"
#include "support/number_format.hpp"
#include "support/numbers.hpp"
#include "support/saturate.hpp"
#include "support/stop.hpp"

namespace progression {

namespace {

const combat::AbilityDefinition& ability_row(const combat::ForestData& forest, std::uint64_t slot) {
    SUPPORT_ASSERT(slot < WEAPON_COUNT && slot < forest.abilities.size());
    return forest.abilities[slot];
}

float class_health(const Progress& p, float fallback) { return arsenal::class_base_hp(p.class_of, fallback); }

// Gives 0 without an amulet, so callers can add the result to a sum of bonuses without a check of
// their own.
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
    // An index beyond the definitions counts as no bonus instead of reading past the table.
    if (held->index >= rows.size()) return 0.0f;
    const float growth = amulets::growth_multiplier(held->index, held->picks);
    float sum = 0.0f;
    // Several matching effects add up: 1 s and 2 s at a growth of 1.5 give 4.5 s. Effects of other
    // types or for other slots are passed over.
    for (const auto& effect : rows[held->index].effects)
        if (const auto* d = std::get_if<amulets::Duration>(&effect); d && d->slot == slot) sum += d->seconds * growth;
    return sum;
}

// True for a self ability with effect 8, 9 or 12 that lasts at least as long as its cooldown, so
// it can be renewed before it lapses: 12 s against a cooldown of 10 s qualifies. The cooldown
// comes from the embedded forest data, whatever forest the caller works with.
bool permanent_effect(const Progress& p, std::uint64_t slot) {
    const auto& def = arsenal::definition(slot);
    if (def.kind != arsenal::KIND_SELF) return false;
    if (def.effect != 8 && def.effect != 9 && def.effect != 12) return false;
    return ability_duration(p, slot) >= ability_cooldown(p, slot, combat::embedded_forest());
}

}  // namespace

// The inverse of WEAPON_UPGRADES, found by a linear search. No value means that the index is not a
// weapon upgrade, which callers use as the test for that.
std::optional<std::uint64_t> weapon_slot(std::uint64_t index) {
    for (std::uint64_t s = 0; s < WEAPON_COUNT; ++s)
        if (WEAPON_UPGRADES[s] == index) return s;
    return std::nullopt;
}

// Level 0 is treated like level 1; a bare subtraction would give a huge unsigned number there and
// blow up health and damage.
std::uint32_t level_minus_one(const Progress& p) { return p.level > 0 ? p.level - 1 : 0; }

float talent_number(const Progress& p, TalentNumber number) { return p.talents.stat_talents[number]; }

SlotTalents slot_talents(const Progress& p, std::uint64_t slot) {
    SUPPORT_ASSERT(slot < WEAPON_COUNT);
    const auto& f = p.talents.slot_talents[slot];
    // The seven values are matched by position, so the order in the talent table and the order in
    // SlotTalents must change together.
    return {f[0], f[1], f[2], f[3], f[4], f[5], f[6]};
}

Stats total_bonuses(const Progress& p) {
    Stats totals = equipment::stat_totals(p.equipment);
    for (std::size_t k = 0; k < STAT_COUNT; ++k) totals[k] += p.permanent[k];
    return totals;
}

// Flat health and the 9 points per level stand inside the bracket, so the percentage raises them
// too. Level 11 with base 230, no flat health and +10% gives (90 + 230) * 1.1 = 352.
float max_health_of(const Progress& p, float base) {
    const Stats b = total_bonuses(p);
    return (9.0f * static_cast<float>(level_minus_one(p)) + base + p.flat_health) * (1.0f + b[STAT_MAX_HEALTH]);
}

float class_base_health(const Progress& p, float fallback) { return class_health(p, fallback); }

float level_damage_factor(const Progress& p) {
    return 1.0f + 0.03f * static_cast<float>(level_minus_one(p)) + total_bonuses(p)[STAT_DAMAGE];
}

// Power counts by its square root, so four times the power doubles the hit: raw damage 10 at power
// 4, level 1 and no other bonus gives 10 * 1.4 * 2 = 28. The amulet's damage bonus is not part of
// the result; shown_damage multiplies it in for the texts.
float ability_damage(const Progress& p, std::uint64_t slot, const combat::ForestData& forest) {
    const float d = ability_row(forest, slot).raw_damage;
    const auto& def = arsenal::definition(slot);
    const SlotTalents t = slot_talents(p, slot);
    const SlotUpgrades& u = p.slots[slot];
    const Stats b = total_bonuses(p);
    const float lm = static_cast<float>(level_minus_one(p));
    float base = d * 1.4f;
    // Only the base is halved; the share taken from health below keeps its full size.
    if (p.class_of != 0 && (def.kind == 2 || def.kind == 3 || def.kind == 8)) base *= 0.5f;
    float factor = 1.0f + t.damage;
    if (def.school == 0) factor += talent_number(p, TALENT_PHYSICAL);
    float health = 0.0f;
    // An ability without raw damage gets no health share either, so a health talent cannot turn it
    // into one that deals damage.
    if (d > 0.0f)
        health = (9.0f * lm + class_health(p, 230.0f) + p.flat_health) * (1.0f + b[STAT_MAX_HEALTH]) * t.health_ratio;
    return (1.0f + 0.03f * lm + b[STAT_DAMAGE]) * (base * std::sqrt(u.power) * factor + health);
}

// Talent and amulet reductions add up and stop at 90%, while haste divides. A table value of 10
// with an upgrade factor of 1, 30% reduction and 25% haste gives 0.7 * 14 / 1.25 = 7.84 s.
float ability_cooldown(const Progress& p, std::uint64_t slot, const combat::ForestData& forest) {
    const float c = ability_row(forest, slot).cooldown;
    const SlotTalents t = slot_talents(p, slot);
    const float r = t.cooldown + amulet_modifier(p, slot, amulets::MOD_COOLDOWN);
    const float x =
        std::max(1.0f - r, 0.1f) * (c * 1.4f * p.slots[slot].cooldown) / (1.0f + total_bonuses(p)[STAT_HASTE]);
    const float floor = arsenal::min_cooldown(slot);
    // NaN stands for a slot without a minimum, so the computed value is returned as it is.
    if (std::isnan(floor)) return x;
    return std::max(x, floor);
}

// The amulet's extra seconds are added last, so no percentage scales them. A referenced ability of
// 5 s with +20%, an upgrade factor of 1 and 1 extra second lasts 5 * 1.4 * 1.2 + 1 = 9.4 s.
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
    // Slot 30 and the later slots with effect 6, 7 or 12 also grow with damage talents, power and
    // the amulet's damage: 0.1 at power 4 becomes 0.2. Other slots grow only by the effect and
    // buff bonuses below.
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

// The cap of 0.4 is reached once power times growth is 4, since 0.2 * sqrt(4) = 0.4.
float mark_bonus(const Progress& p, std::uint64_t slot) {
    return std::min(0.2f * std::sqrt(power_times_growth(p, slot)), 0.4f);
}
float scaled_power(const Progress& p, std::uint64_t slot) { return power_times_growth(p, slot); }
// Reaches its cap of 1.2 at a power times growth of 2.25, since 0.8 * 1.5 = 1.2.
float curse_strength(const Progress& p, std::uint64_t slot) {
    return std::min(0.8f * std::sqrt(power_times_growth(p, slot)), 1.2f);
}
// The floor of 0.1 keeps the factor positive, which ability_stat_text needs because it divides a
// cooldown by it.
float effect_factor(const Progress& p, std::uint64_t slot) {
    return std::max(1.0f + slot_talents(p, slot).effect + amulet_modifier(p, slot, amulets::MOD_EFFECT_STRENGTH), 0.1f);
}

// The weapons come in WEAPON_UPGRADES order, not in the order they were gained, with the empty
// entries at the end. Values are upgrade indices, not slots.
std::array<std::optional<std::uint64_t>, 6> owned_weapons(const Progress& p) {
    std::array<std::optional<std::uint64_t>, 6> owned{};
    std::size_t n = 0;
    for (std::uint64_t index : WEAPON_UPGRADES) {
        // Stops before a seventh weapon could be written past the end of the array.
        if (n == owned.size()) break;
        if (p.ranks[index] != 0) owned[n++] = index;
    }
    return owned;
}

bool owns_slot(const Progress& p, std::uint64_t slot) {
    // The bound is tested first, so a slot out of range is simply not owned and never indexes the
    // table.
    return slot < WEAPON_COUNT && p.ranks[WEAPON_UPGRADES[slot]] != 0;
}

std::uint64_t weapons_owned(const Progress& p) {
    std::uint64_t count = 0;
    for (std::uint64_t index : WEAPON_UPGRADES)
        if (p.ranks[index] >= 1) ++count;
    return count;
}

// Targets granted by talents, gear and the amulet are summed with saturation, so a very large
// value stays at the maximum instead of wrapping to a small one. The slot's own upgrades are not
// in this sum.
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
    // Without a class the pool is slots 0 to 11. With one it is the class's own list, and an
    // unknown class has an empty pool.
    if (p.class_of == 0) return slot < 12;
    const auto* record = class_registry::class_of(p.class_of);
    if (!record) return false;
    return std::find(record->ability_slots.begin(), record->ability_slots.end(), slot) != record->ability_slots.end();
}

// An owned weapon stays on offer up to rank 252 as long as some modifier is still eligible. A new
// one also needs a free place among the six, which is why the rank test comes before the count.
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
    // The list and the target cap are derived again from the current progress, as in
    // offer_eligible, so both judge a slot by the same rules. The progress itself is not changed.
    const auto eligible = eligible_weapon_mods(p, slot);
    return weapon_upgrades::apply_offer(slot, p.slots[slot], p.ranks[WEAPON_UPGRADES[slot]], rarity, modifiers,
                                        eligible, extra_target_cap(p, slot));
}

// May queue a burst at the point. The chance is 10% at the plain cooldown and rises as the
// cooldown shrinks, up to 20% at half of it; the effect bonus multiplies after that cap and can
// lift it higher.
void try_redemption(combat::RunState& state, glm::vec3 point) {
    const auto slot = arsenal::slot_of("redemption");
    if (!slot) return;
    auto& arsenal = state.arsenal;
    // Depth is 0 outside a burst and one more than the running burst's inside it. With the limit
    // below, a first burst can set off others but those set off none, so chains end.
    const std::uint8_t depth = arsenal.burst_depth ? static_cast<std::uint8_t>(*arsenal.burst_depth + 1) : 0;
    if (depth > 1) return;
    // With four bursts waiting, nothing more is queued.
    if (!owns_slot(state.progress, *slot) || arsenal.bursts.size() > 3) return;
    const auto& p = state.progress;
    const float c = ability_cooldown(p, *slot, state.forest);
    const float chance =
        std::min(0.1f * 1.4f * state.forest.abilities[*slot].cooldown / c, 0.2f) *
        (1.0f + slot_talents(p, *slot).effect + amulet_modifier(p, *slot, amulets::MOD_EFFECT_STRENGTH));
    const float q = combat::fraction(state);
    if (q >= chance) return;
    // Bursts are kept half a second apart: two queued at 10.0 s run at 10.0 and 10.5, and the next
    // can start at 11.0 at the earliest.
    const float time = std::max(state.elapsed, arsenal.next_burst);
    arsenal.next_burst = time + 0.5f;
    arsenal.bursts.push_back({point, time, depth});
}

// --- weapon stat texts -----------------------------------------------------------------------

namespace {

// A figure as a player reads it: one decimal at most, digit-grouped, so 12.5 shows as "12.5",
// 30 as "30", 1234.5 as "1,234.5" and a float's 65.799995 as "65.8".
std::string plain(float value) {
    std::string text = support::fixed(value, 1);
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    // A small negative value can be left as "-0" once its ".0" is cut, so this test has to follow
    // the cut. Grouping comes last because both tests expect bare digits.
    if (text == "-0") text = "0";
    return numbers::group_digits(text);
}
std::string dec1(float value) { return support::fixed(value, 1); }
std::string dec2(float value) { return support::fixed(value, 2); }

float text_health(const Progress& p) { return max_health_of(p, class_health(p, 230.0f)); }

// `scale` is a factor of the caller's, applied to the whole hit along with the amulet's bonus.
float shown_damage(const Progress& p, std::uint64_t slot, const combat::ForestData& forest, float scale) {
    float d = scale * ability_damage(p, slot, forest);
    if (p.equipment.amulet) d *= 1.0f + amulet_bonus(p, slot).damage;
    return d;
}

}  // namespace

// An empty string means the effect has no line of its own; ability_stat_text tests for that.
// Percentages use `f`, capped at 100, while the times in seconds use `e`, which has no cap.
std::string effect_line(const Progress& p, std::uint64_t slot) {
    const auto& def = arsenal::definition(slot);
    const float e = effect_factor(p, slot) * def.effect_value;
    const float f = std::min(e, 1.0f) * 100.0f;
    switch (def.effect) {
        case 1:
            return fmt::format("Slow: {}% for {}s", plain(f),
                               dec1((1.0f + slot_talents(p, slot).duration) * def.effect_duration));
        case 2: return fmt::format("Root: {}s | Boss: {}s", dec1(e), dec1(e * 0.25f));
        case 3: return fmt::format("Stun: {}s | Boss: {}s", dec1(e), dec1(e * 0.25f));
        case 4: return fmt::format("Fear: {}s | Bosses immune", dec1(e));
        // Siphon shows the table value itself; talents and the amulet do not change this figure.
        case 5: return fmt::format("Siphon: {}% of damage", plain(def.effect_value * 100.0f));
        case 6: return fmt::format("Restore / hit: {} HP", plain(text_health(p) * ability_effect_value(p, slot)));
        case 7: return fmt::format("Absorb: {}", plain(text_health(p) * ability_effect_value(p, slot)));
        case 10: return fmt::format("Enemy damage: -{}%", plain(f));
        default: return {};
    }
}

// The branches go from special to general and the first match returns: two fixed slots, pure
// effects, triggered abilities by reference name, self abilities, slots 14 and 30, then the common
// damage text. A triggered ability whose reference is not listed falls through to the last.
std::string ability_stat_text(const Progress& p, std::uint64_t slot, const combat::ForestData& forest, float scale) {
    SUPPORT_ASSERT(slot < WEAPON_COUNT && slot < forest.abilities.size() && forest.abilities.size() > 31);
    const auto& def = arsenal::definition(slot);
    const float c = ability_cooldown(p, slot, forest);
    const auto d = [&](std::uint64_t s) { return shown_damage(p, s, forest, scale); };
    if (slot == 31)
        return fmt::format(
            "Chance on hit: 12% | Bosses immune\nSheep: 10.0s | At most 3 targets\nNext hit bursts "
            "for 15% of victim max HP\nBurst damage cap: {}\nRecovery: {}s",
            plain(d(31)), dec1(c));
    if (slot == 18) return fmt::format("Burst damage: {}\nRage required: 100\nRecovery: {}s", plain(d(18)), dec1(c));
    const std::string effect = effect_line(p, slot);
    if (slot > 31 && forest.abilities[slot].raw_damage == 0.0f && def.kind != arsenal::KIND_SELF && !effect.empty())
        return fmt::format("{}\nCooldown: {}s", effect, dec1(c));
    const float x = effect_factor(p, slot);
    if (slot > 31 && def.kind == arsenal::KIND_TRIGGERED && def.reference) {
        const float v = progression::per_tick_factor(p, slot) * d(slot);
        // Effect strength shortens the recovery: a cooldown of 10 s at a factor of 1.25 shows 8 s.
        const float w = c / x;
        const std::string& ref = *def.reference;
        const float base_cooldown = forest.abilities[slot].cooldown;
        // Repeats the chance formula of try_redemption, so a change to one has to be made in the
        // other for the text to hold.
        if (ref == "redemption")
            return fmt::format("Burst damage: {}\nChance on kill: {}%\nAt most two bursts per second", plain(v),
                               dec1(x * std::min(0.1f * 1.4f * base_cooldown / c, 0.2f) * 100.0f));
        if (ref == "faerie_fire") {
            const auto& held = p.equipment.amulet;
            const float a = held ? amulets::effect_value(held->index, held->picks, slot) : 0.0f;
            std::uint64_t n = p.slots[slot].extra_targets + forest.abilities[slot].targets + p.gear_targets +
                              amulet_bonus(p, slot).targets +
                              support::saturating_cast<std::uint64_t>(slot_talents(p, slot).targets);
            // At least one and at most three enemies are shown: a sum of 0 gives 1, a sum of 5
            // gives 3.
            n = std::min<std::uint64_t>(n == 0 ? 1 : n, 3);
            return fmt::format(
                "Mark up to {} enemies\nArc: {}% of a hit, up to {} damage\nTwo nearby targets | 4 "
                "triggers / sec per mark",
                n, plain(curse_strength(p, slot) * 100.0f * (1.0f + a)),
                plain(std::sqrt(scaled_power(p, slot)) * v * (1.0f + a)));
        }
        if (ref == "hunters_mark")
            return fmt::format("Marked damage taken: +{}%\nDeath burst: {}\nBurst recovery: {}s",
                               plain(mark_bonus(p, slot) * 100.0f), plain(v), dec1(w));
        // The piston blast is a fifth of the dispenser blast, limited to a quarter of the scaled
        // TNT damage.
        if (ref == "call_of_flame")
            return fmt::format(
                "Dispenser blast: {}\nPiston cast blast: {} total\nSplit across cast targets\nEach "
                "machine explodes once",
                plain(v), plain(std::min(0.2f * v, 0.25f * scale * progression::tnt_damage(p, forest))));
        // Five points come back over one recovery, so a recovery of 10 s shows 0.5 per second.
        if (ref == "seal_fate")
            return fmt::format("Finisher damage: {}\nCombo points required: 5\nPoint recovery: {} / sec", plain(v),
                               dec1(5.0f / w));
        if (ref == "lightwell")
            return fmt::format("Damage / pulse: {}\nDuration: {}s | Pulse: 1.0s\nDeploy interval: {}s", plain(v),
                               dec1(ability_duration(p, slot)), dec1(w));
        if (ref == "soul_fire")
            return fmt::format("Damage / projectile: {}\nEcho shards required: 5\nShard recovery: {}s", plain(v),
                               dec2(w / 5.0f));
    }
    const float duration = ability_duration(p, slot);
    if (slot > 31 && def.kind == arsenal::KIND_SELF) {
        const float h = text_health(p);
        const float ev = ability_effect_value(p, slot);
        std::string line;
        switch (def.effect) {
            case 6:
                line = (def.duration > 0.0f ? "Restore over time: " : "Restore instantly: ") + plain(h * ev) + " HP";
                break;
            case 7: line = fmt::format("Absorb: {}", plain(h * ev)); break;
            case 8: line = fmt::format("Ability damage: +{}%", plain(ev * 100.0f)); break;
            case 9: line = fmt::format("Ability speed: +{}%", plain(ev * 100.0f)); break;
            case 11: line = "Immune to incoming damage"; break;
            // The effect value holds no level or damage stat bonus, so that factor is multiplied
            // in here.
            case 12: line = fmt::format("Retaliation: {} damage", plain(ev * level_damage_factor(p))); break;
            default: line = "Self effect"; break;
        }
        // For effect 11 the time the effect lasts is added to the wait: a cooldown of 20 s and a
        // duration of 3 s show 23 s.
        const float shown_cooldown = def.effect == 11 ? c + duration : c;
        if (duration != 0.0f)
            return fmt::format("{}\nDuration: {}s\nCooldown: {}s", line, dec1(duration), dec1(shown_cooldown));
        return fmt::format("{}\nCooldown: {}s", line, dec1(shown_cooldown));
    }
    // These two slots lie below 32, so the self branch above does not take them.
    if (slot == 14 || slot == 30) {
        const std::string line =
            slot == 30 ? fmt::format("Absorb: {}", plain(text_health(p) * ability_effect_value(p, 30)))
                       : fmt::format("All ability damage: +{}%", plain(ability_effect_value(p, 14) * 100.0f));
        return fmt::format("{}\nDuration: {}s\nCooldown: {}s", line, dec1(duration), dec1(c));
    }
    std::string text = fmt::format("{}: {}\nCooldown: {}s", arsenal::damage_label(slot),
                                   plain(progression::per_tick_factor(p, slot) * d(slot)), dec1(c));
    // Slots up to 31 are named one by one because the kind is consulted only for later slots.
    const bool field = slot == 16 || slot == 24 || slot == 25 ||
                       (slot > 31 && (def.kind == arsenal::KIND_FIELD || def.kind == arsenal::KIND_DOT ||
                                      def.kind == arsenal::KIND_DEPLOYED));
    if (field)
        text += fmt::format("\n{} duration: {}s | Tick: {}s", def.kind == arsenal::KIND_DOT ? "Effect" : "Field",
                            dec1(duration), dec2(static_cast<float>(progression::tick_interval(p, slot))));
    if (def.reference && !effect.empty()) text += "\n" + effect;
    return text;
}

std::string upgrade_description(const Progress& p, std::uint64_t index, const combat::ForestData& forest) {
    SUPPORT_ASSERT(index < UPGRADE_COUNT);
    const std::string table(weapon_upgrades::upgrade_description_text(index));
    if (const auto slot = weapon_slot(index)) return progression::damage_kind_text(p, *slot, forest) + "\n" + table;
    return table;
}

// The namespace has to be spelled out: inside the class the bare name finds this member, which
// hides the free function.
std::vector<weapon_upgrades::Modifier> Progress::eligible_weapon_mods(std::uint64_t slot) const {
    return progression::eligible_weapon_mods(*this, slot);
}

}  // namespace progression
