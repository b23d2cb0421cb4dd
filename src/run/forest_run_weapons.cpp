// The player's basic weapon slots, damage to enemies and the weapon objects in the world.
#include <algorithm>
#include <cmath>
#include <limits>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/classes/class_registry.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "run/combat_calls.hpp"
#include "run/forest_run.hpp"
#include "run/forest_run_detail.hpp"
#include "run/physics.hpp"
#include "support/float_order.hpp"
#include "support/saturate.hpp"
#include "support/stop.hpp"

namespace forest_run {

using combat::Enemy;
using combat::RunState;
using detail::UP;
using progression::Stats;

namespace {

// Slots 0 to 11 index the table directly; a larger slot falls back to "attack_strong" instead of
// reading past its end.
std::string_view attack_cue(std::uint64_t slot) {
    static constexpr std::string_view cues[12] = {"swing",       "attack_strong",  "mace_smash",    "spear_hit",
                                                  "bow_shoot",   "crossbow_shoot", "trident_throw", "potion_throw",
                                                  "fire_ignite", "tnt_primed",     "wind_throw",    "wolf_ambient"};
    return slot < 12 ? cues[slot] : "attack_strong";
}

// Without an amulet this returns a default bonus, so callers can add its targets and multiply by 1
// + damage without checking for one first.
amulets::WeaponBonus amulet_bonus(const RunState& state, std::uint64_t slot) {
    const auto& held = state.progress.equipment.amulet;
    return held ? amulets::weapon_bonus(held->index, held->picks, slot) : amulets::WeaponBonus{};
}

// Sums the Duration effects that name this slot, each scaled by the amulet's growth: 2 seconds at
// growth 1.5 adds 3. No amulet, or an index beyond the definitions table, gives 0.
float amulet_duration_seconds(const RunState& state, std::uint64_t slot) {
    const auto& held = state.progress.equipment.amulet;
    if (!held || held->index >= amulets::DEFINITIONS->size()) return 0.0f;
    const float growth = amulets::growth_multiplier(held->index, held->picks);
    float sum = 0.0f;
    for (const auto& effect : (*amulets::DEFINITIONS)[held->index].effects)
        if (const auto* d = std::get_if<amulets::Duration>(&effect); d && d->slot == slot) sum += d->seconds * growth;
    return sum;
}

// The talent value is converted with a saturating cast because it is added to unsigned target
// counts, where a plain cast of an out-of-range number would be undefined.
std::uint64_t talent_targets(const RunState& state, std::uint64_t slot) {
    return support::saturating_cast<std::uint64_t>(progression::slot_talents(state.progress, slot).targets);
}

float buff_factor(const RunState& state) {
    float sum = 0.0f;
    for (const auto& b : state.arsenal.buffs)
        if (b.kind == combat::BUFF_DAMAGE) sum += b.value;
    float factor = 1.0f + sum;
    if (state.arsenal.damage_buff_timer > 0.0f) factor += state.arsenal.damage_buff;
    return factor;
}

// Extra strikes or damage multiples from the echo stat; draws one roll.
std::uint64_t echo_extra(RunState& state, float echo) {
    // The roll is drawn even when echo is a whole number or zero, so a call uses up one random
    // number whatever the stat is.
    const float roll = combat::fraction(state);
    const float whole = std::floor(echo);
    // The whole part is certain and the remainder is a chance: echo 2.3 gives 2 extras, and a
    // third when the roll is below 0.3.
    return support::saturating_cast<std::uint64_t>(whole) + (roll < echo - std::trunc(echo) ? 1u : 0u);
}

// Rotates a direction about the vertical axis and leaves its height alone. A quarter turn takes
// (1, 0, 0) to (0, 0, -1).
glm::vec3 turn(glm::vec3 u, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {u.x * c + u.z * s, u.y, -u.x * s + u.z * c};
}

// Both ends are raised by UP, so the test runs between points above the two positions and not
// between the positions themselves.
bool sight_clear(glm::vec3 from, glm::vec3 to, const physics::BlockWorld& world, float pad) {
    return physics::segment_clear(from + UP, to + UP, world, pad);
}

// The stable sort leaves equal keys in enemy list order, which decides who is dropped when the
// list is cut to a target limit. Plain < would break the sort's ordering requirement if a key were
// NaN.
void sort_by_key(std::vector<std::pair<std::size_t, float>>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return support::total_less(a.second, b.second); });
}

// Player stats that player_attacks works out once and hands to each slot it fires, so a kill by an
// early slot does not change these values for later slots in the same call.
struct Terms {
    Stats bonuses;
    float crit_chance;
    float crit_multiplier;
};

Terms common_terms(const RunState& state, const combat::CombatConfig& config) {
    Terms t;
    t.bonuses = progression::total_bonuses(state.progress);
    const float chance = config.player.crit_chance + t.bonuses[progression::STAT_CRIT_CHANCE];
    // Critical chance above 1 is not lost but becomes critical damage. A total of 1.25 means a
    // certain critical, with 0.25 added to the multiplier.
    t.crit_chance = std::min(chance, 1.0f);
    t.crit_multiplier =
        config.player.crit_multiplier + t.bonuses[progression::STAT_CRIT_DAMAGE] + std::max(chance - 1.0f, 0.0f);
    return t;
}

// Picks targets before touching any state, so a swing with nobody in reach costs no cooldown, no
// random roll and no attack count. After that it applies all strikes, then heals, resolves kills
// and finally reports the hits.
void fire_melee(RunState& state, const combat::CombatConfig& config, std::uint64_t slot, glm::vec3 position,
                glm::vec3 forward, const physics::BlockWorld& world, const Terms& terms) {
    const auto& row = state.forest.abilities[slot];
    const auto& upgrades = state.progress.slots[slot];
    const auto bonus = amulet_bonus(state, slot);
    auto targets = sweep_targets(state, slot, melee_reach(state, slot), position, forward, world);
    // Slot 3 swaps the squared-distance key from sweep_targets for current health, so the weakest
    // enemies come first and survive the cut below. Other slots prefer the nearest.
    if (slot == 3) {
        for (auto& t : targets) t.second = state.enemies[t.first].hp;
    }
    sort_by_key(targets);
    const std::uint64_t gear = state.progress.gear_targets;
    // Slots 1 and 2 keep this default and strike everyone in reach. Slot 0 starts from its table
    // row and also counts talents, while slot 3 starts from a single target.
    std::uint64_t keep = targets.size();
    if (slot == 0) keep = row.targets + gear + upgrades.extra_targets + bonus.targets + talent_targets(state, slot);
    else if (slot == 3) keep = gear + upgrades.extra_targets + bonus.targets + 1;
    if (targets.size() > keep) targets.resize(keep);
    if (targets.empty()) return;

    state.cooldowns[slot] = progression::ability_cooldown(state.progress, slot, state.forest);
    state.swing_timers[slot] = 0.25f;
    state.last_slot = slot;
    state.swing = 1.0f;
    state.attacks += 1;
    combat_calls::roll_bonus(state, slot, config.player.hp);
    combat_calls::emit_presentation(state, slot, ability_presentation::Phase::Cast, position,
                                    state.enemies[targets.front().first].position);
    state.cues.push_back(attack_cue(slot));

    const float d = progression::ability_damage(state.progress, slot, state.forest) * (1.0f + bonus.damage);
    float strike = d * buff_factor(state);
    if (state.berserk > 0.0f) strike *= 1.5f;
    const float echo = terms.bonuses[progression::STAT_ECHO];
    // Here echo repeats the whole swing, and only for class 0. For other classes, or with no echo,
    // the condition short-circuits and no roll is drawn.
    const std::uint64_t extra = state.progress.class_of == 0 && echo > 0.0f ? echo_extra(state, echo) : 0;

    std::vector<std::uint32_t> kills;
    std::vector<combat::PlayerHit> hits;
    float life_steal = 0.0f;
    bool any_critical = false;
    // Round 0 is the normal swing, so extra = 2 makes three passes over the same targets.
    for (std::uint64_t round = 0; round <= extra; ++round) {
        for (const auto& [index, key] : targets) {
            Enemy& e = state.enemies[index];
            // An enemy brought to zero in an earlier round is skipped, which also keeps its id
            // from entering kills twice.
            if (e.hp <= 0.0f) continue;
            // The critical roll comes before the returning check below, so a returning enemy still
            // uses up a random number. Swapping the two would shift every later roll.
            const bool critical = combat::fraction(state) < terms.crit_chance;
            // The bonus is looked up again for each strike because it depends on current health,
            // which earlier rounds may have lowered.
            const float f = damage_bonus_against(state, e.id);
            const float m =
                state.arsenal.mark.active && state.arsenal.mark.enemy == e.id ? 1.0f + state.arsenal.mark.bonus : 1.0f;
            float base = strike;
            // Slot 3 triples its damage below 30% health, judged at each strike. With a strike of
            // 10 and no other bonuses, an enemy at 35 of 100 drops to 25 in the first round, and
            // the next round then deals 30.
            if (slot == 3 && e.hp / e.max_hp < 0.3f) base = strike * 3.0f;
            if (e.returning) continue;
            float h = f * m * base;
            if (critical) h *= terms.crit_multiplier;
            // Overkill is left out of popups, damage totals and life steal: a hit of 50 on 20
            // health counts as 20. With NaN health there is nothing to clamp against, so the full
            // hit counts.
            const float dealt = std::isnan(e.hp) ? h : std::max(std::min(h, e.hp), 0.0f);
            if (std::isfinite(dealt) && dealt > 0.0f && state.hit_popups.size() < combat::MAX_HIT_POPUPS)
                state.hit_popups.push_back(
                    {e.id, e.position + glm::vec3(0.0f, 1.55f, 0.0f), dealt, std::uint8_t(critical ? 1 : 0)});
            e.engaged = true;
            e.last_source = slot;
            state.damage_by_source[slot] += dealt;
            // Health loses the unclamped hit and may go negative, so tests for death must use <= 0
            // and not equality.
            e.hp -= h;
            const bool killed = e.hp <= 0.0f;
            hits.push_back({slot, e.max_hp, e.id, e.position, h, critical, killed});
            e.hit_flash = 0.5f;
            e.hit_recoil = 0.5f;
            e.hit_dir = detail::hit_direction(position, e.position);
            if (slot == 2) e.stun = 2.5f;
            if (critical) {
                state.crits += 1;
                any_critical = true;
            }
            state.hit_marks.push_back({critical, killed});
            // Kills are only noted here. targets holds indexes into state.enemies, and
            // resolve_kill receives the whole state, so any removal or reordering inside the loop
            // would leave those indexes pointing at the wrong enemy.
            if (killed) kills.push_back(e.id);
            else
                state.voices.push_back(
                    {e.id, detail::voice_cue(e.family, combat::VOICE_HURT), e.position, combat::VOICE_HURT});
            life_steal += dealt * terms.bonuses[progression::STAT_LIFE_STEAL];
        }
    }
    // Life steal from all rounds and targets is paid out as one heal.
    heal(state, life_steal, config.player.hp);
    if (any_critical) state.cues.push_back("critical");
    for (std::uint32_t id : kills) resolve_kill(state, id, config);
    // Each hit carries its own copy of the enemy's id, position and maximum health from the moment
    // of the strike, so this loop needs no lookup in state.enemies after the kills are resolved.
    for (const auto& hit : hits) {
        combat_calls::emit_presentation(state, slot, ability_presentation::Phase::Hit, position, hit.position);
        combat_calls::apply_weapon_status(state, hit.enemy, slot);
        combat_calls::on_player_hit(state, hit, config, world);
    }
}

// Finds the nearest living enemy that is in range and in sight, or nothing. The wall test comes
// last, so it runs only for enemies that would beat the current best.
std::optional<std::size_t> ranged_target(const RunState& state, glm::vec3 position, float range,
                                         const physics::BlockWorld& world) {
    std::optional<std::size_t> best;
    float best_d2 = 0.0f;
    for (std::size_t i = 0; i < state.enemies.size(); ++i) {
        const Enemy& e = state.enemies[i];
        // Written as a negated comparison so that NaN health is rejected along with zero; the
        // range test below treats a NaN distance the same way.
        if (!(e.hp > 0.0f)) continue;
        const float d2 = detail::length_squared(e.position - position);
        if (!(std::sqrt(d2) <= range)) continue;
        // An equal distance does not replace the current best, so ties go to the enemy that comes
        // first in the list.
        if (best && !support::total_less(d2, best_d2)) continue;
        if (!sight_clear(position, e.position, world, 0.0f)) continue;
        best = i;
        best_d2 = d2;
    }
    return best;
}

// Launches projectiles for slots 4, 5, 6 and 10 and places fields for the others. Nothing is
// struck here: damage is fixed at launch and stored in the object, and update_projectiles delivers
// it later.
void fire_ranged(RunState& state, const combat::CombatConfig&, std::uint64_t slot, glm::vec3 position,
                 const physics::BlockWorld& world, const Terms& terms) {
    const auto& row = state.forest.abilities[slot];
    const auto& upgrades = state.progress.slots[slot];
    const auto bonus = amulet_bonus(state, slot);
    // The table range is halved before use, as the table radius is further down, so a row range of
    // 24 reaches 12 world units.
    const float range = row.range * 0.5f;
    const auto target_index = ranged_target(state, position, range, world);
    if (!target_index) return;
    const glm::vec3 target = state.enemies[*target_index].position;

    const float d = progression::ability_damage(state.progress, slot, state.forest) * (1.0f + bonus.damage);
    // For ranged slots echo multiplies damage instead of repeating the attack, and it applies to
    // any class. Two extras make each object hit for three times d.
    const std::uint64_t extra = echo_extra(state, terms.bonuses[progression::STAT_ECHO]);
    float damage = static_cast<float>(1 + extra) * d;
    if (state.berserk > 0.0f) damage *= 1.5f;

    state.cooldowns[slot] = progression::ability_cooldown(state.progress, slot, state.forest);
    state.swing_timers[slot] = 0.25f;
    // A swing already in progress keeps the display. Melee slots fire first in player_attacks, so
    // a ranged shot in the same call does not replace the slot they recorded.
    if (state.swing <= 0.0f) {
        state.last_slot = slot;
        state.swing = 1.0f;
    }
    state.attacks += 1;
    state.cues.push_back(attack_cue(slot));

    const glm::vec3 u = detail::normalized(target - position);
    const std::uint64_t gear = state.progress.gear_targets;
    if (slot == 4 || slot == 5 || slot == 6 || slot == 10) {
        // Slots 6 and 10 always launch one projectile. Slot 4 starts from one and slot 5 from
        // three, and both add upgrades and gear.
        std::uint64_t n = 1;
        if (slot == 4) n = upgrades.extra_targets + gear + 1;
        if (slot == 5) n = upgrades.extra_targets + gear + 3;
        // The inner min keeps the unsigned subtraction from wrapping to a huge number should the
        // list already be longer than the cap.
        const std::uint64_t room =
            combat::MAX_PROJECTILES - std::min(state.projectiles.size(), combat::MAX_PROJECTILES);
        const std::uint64_t added = std::min(n, room);
        for (std::uint64_t k = 0; k < added; ++k) {
            // Spreads the shots evenly around the aim line, 0.16 radians apart: three shots go at
            // -0.16, 0 and 0.16. The angles use n and not added, so a volley cut short by the cap
            // keeps its spacing.
            const glm::vec3 dir =
                n == 1 ? u : turn(u, (static_cast<float>(k) - static_cast<float>(n - 1) / 2.0f) * 0.16f);
            Projectile p;
            p.row = slot;
            // For slot 6 the extra targets let the single projectile hit more enemies, while for
            // slots 4 and 5 they have already been spent on more projectiles.
            p.targets_left = row.targets + bonus.targets + (slot == 6 ? upgrades.extra_targets : 0);
            p.id = state.next_object_id++;
            p.position = position + glm::vec3(0.0f, 0.85f, 0.0f);
            p.velocity = dir * (slot == 6 ? 18.0f : 24.0f);
            // At speed 24 the lifetime covers the range plus 0.15 seconds of slack: range 12 gives
            // 0.65 seconds, or 15.6 units of flight. Slot 6 gets a fixed 1.4 seconds, split into
            // an outward and a return leg by advance_projectiles.
            p.life = slot == 6 ? 1.4f : range / 24.0f + 0.15f;
            p.damage = damage;
            state.projectiles.push_back(std::move(p));
        }
        return;
    }
    const std::uint64_t n = slot == 8 ? 1 : upgrades.extra_targets + gear + 1;
    // The upgrade's area multiplies the halved table radius, while the area stat and the amulet
    // are added together first.
    const float radius =
        row.radius * 0.5f * upgrades.area * (1.0f + terms.bonuses[progression::STAT_AREA] + bonus.area);
    for (std::uint64_t i = 0; i < n; ++i) {
        if (state.fields.size() >= combat::MAX_FIELDS) break;
        glm::vec3 point = target;
        // The first field lands on the target and the rest form a ring of radius 1.8 around it.
        // With n = 4 the three others sit a third of a turn apart. The division by n - 1 is
        // reached only when n is at least 2.
        if (i >= 1) {
            const glm::vec3 offset =
                target + turn(u, static_cast<float>(i - 1) * 6.2831855f / static_cast<float>(n - 1)) * 1.8f;
            // A ring point behind a wall or without room to stand is given up, and that field
            // stacks on the target's own position.
            if (sight_clear(position, offset, world, 0.05f) && physics::footprint_is_free(offset, world))
                point = offset;
        }
        Field f;
        f.kind = slot;
        f.origin = position;
        f.id = state.next_object_id++;
        f.position = point;
        f.radius = radius;
        f.damage = damage;
        if (slot == 7) {
            // Delay runs out before life and tick start to count, so the first damage comes 0.35 +
            // 0.5 seconds after the throw at normal tick speed.
            f.delay = 0.35f;
            f.life = 4.0 * upgrades.duration + amulet_duration_seconds(state, 7);
            f.tick = 0.5;
        } else if (slot == 8) {
            f.life = 3.0 * upgrades.duration;
            f.tick = 1.0;
        } else {
            // Delay and arming run one after the other, so this field goes off 1.55 seconds after
            // it is placed. A tick of 0.0 marks it as not yet exploded, and the short life starts
            // only after arming.
            f.delay = 0.35f;
            f.life = 0.2;
            f.tick = 0.0;
            f.arming = 1.2f;
        }
        state.fields.push_back(f);
    }
}

}  // namespace

// Returns pairs of enemy index and squared distance, unsorted and in list order. The indexes hold
// only as long as state.enemies is not changed.
std::vector<std::pair<std::size_t, float>> sweep_targets(const RunState& state, std::uint64_t slot, float reach,
                                                         glm::vec3 position, glm::vec3 forward,
                                                         const physics::BlockWorld& world) {
    std::vector<std::pair<std::size_t, float>> found;
    // Slots 0 and 3 reach only the half-plane in front of the player; other slots sweep all the
    // way round.
    const bool front_only = slot == 0 || slot == 3;
    for (std::size_t i = 0; i < state.enemies.size(); ++i) {
        const Enemy& e = state.enemies[i];
        const glm::vec3 d = e.position - position;
        const float d2 = detail::length_squared(d);
        if (!(std::sqrt(d2) <= reach)) continue;
        if (front_only && !(combat::forward_dot(d, forward) >= 0.0f)) continue;
        if (!sight_clear(position, e.position, world, 0.0f)) continue;
        found.emplace_back(i, d2);
    }
    return found;
}

// Fires whatever is ready, melee slots before ranged ones. Slot 11 is not in either loop because
// advance_wolves drives its attacks and its cooldown.
void player_attacks(RunState& state, const combat::CombatConfig& config, glm::vec3 position, float yaw,
                    const physics::BlockWorld& world) {
    const Terms terms = common_terms(state, config);
    const glm::vec3 forward = combat::facing(yaw);
    // Ownership, cooldown and the exclusive slot are read afresh for each slot, so an effect set
    // off by one attack can already block or free the next one in this call.
    const auto may_fire = [&](std::uint64_t slot) {
        if (!progression::owns_slot(state.progress, slot) || state.cooldowns[slot] > 0.0f) return false;
        const auto& exclusive = state.class_effects.exclusive_slot;
        return !exclusive || *exclusive == slot;
    };
    for (std::uint64_t slot = 0; slot <= 3; ++slot)
        if (may_fire(slot)) fire_melee(state, config, slot, position, forward, world, terms);
    for (std::uint64_t slot = 4; slot <= 10; ++slot)
        if (may_fire(slot)) fire_ranged(state, config, slot, position, world, terms);
    combat_calls::update_weapons(state, config, position, yaw, world);
}

// --- damage ----------------------------------------------------------------------------------

float damage_bonus_against(const RunState& state, std::uint32_t id) {
    const Enemy* e = combat::find_enemy(state, id);
    // An unknown id gives the neutral factor 1, so callers can multiply without checking that the
    // enemy still exists.
    if (!e) return 1.0f;
    const auto& p = state.progress;
    using progression::talent_number;
    bool controlled = e->stun > 0.0f || e->freeze > 0.0f;
    if (const auto it = state.arsenal.statuses.find(id); it != state.arsenal.statuses.end()) {
        const auto& s = it->second;
        if (s.flee + s.slow + s.root + s.hold > 0.0f) controlled = true;
    }
    const auto* record = class_registry::class_of(p.class_of);
    const float r =
        progression::total_bonuses(p)[progression::STAT_DAMAGE_REDUCTION] + (record ? record->base_reduction : 0.0f);
    // Reduction counts towards damage in two parts, split at this cap. With r = 0.8, cap = 0.6, a
    // reduction talent of 0.5 and an excess talent of 1, the terms below add 0.1 * 0.5 * 0.6 =
    // 0.03 and 1 * 0.2 = 0.2.
    const float cap = 0.6f + talent_number(p, progression::TALENT_REDUCTION_CAP);
    // Every bonus is added to this one factor, so they do not compound: two bonuses of 0.5 give
    // 2.0 and not 2.25.
    float factor = 1.0f;
    factor += e->kind != combat::KIND_NORMAL ? talent_number(p, progression::TALENT_ELITE) : 0.0f;
    factor += e->hp / e->max_hp < 0.3f ? talent_number(p, progression::TALENT_WOUNDED) : 0.0f;
    factor += controlled ? talent_number(p, progression::TALENT_CONTROLLED) : 0.0f;
    factor += 0.1f * talent_number(p, progression::TALENT_REDUCTION) * std::min(r, cap);
    factor += talent_number(p, progression::TALENT_EXCESS_REDUCTION) * std::max(r - cap, 0.0f);
    factor += state.arsenal.shield > 0.0f ? talent_number(p, progression::TALENT_SHIELDED) : 0.0f;
    // These marks are kept per enemy and are separate from arsenal.mark, which fire_melee
    // multiplies in on its own.
    if (const auto it = state.class_effects.marks.find(id); it != state.class_effects.marks.end()) factor += it->second;
    if (const auto it = state.extras.vulnerabilities.find(id); it != state.extras.vulnerabilities.end())
        factor += it->second.fraction;
    return factor;
}

void damage_enemy(RunState& state, std::uint32_t id, float amount, std::uint64_t slot, glm::vec3 hit_point,
                  const combat::CombatConfig& config, const physics::BlockWorld& world) {
    // The slot is used below to look up the weapon definition and to choose the damage source, so
    // it must be a real weapon index.
    SUPPORT_ASSERT(slot < progression::WEAPON_COUNT);
    const Enemy* found = nullptr;
    // A dead, returning or missing enemy ends the call with no effect and no random roll, so
    // callers may work through a list of ids even when earlier hits have killed some of them.
    for (const auto& e : state.enemies)
        if (e.id == id && !e.returning && e.hp > 0.0f) {
            found = &e;
            break;
        }
    if (!found) return;
    // Position and health are copied out before the calls below receive the state for writing, and
    // the found pointer is not used after this point.
    const glm::vec3 target = found->position;
    const float max_hp = found->max_hp;
    const float hp = found->hp;
    if (slot >= 32 && state.arsenal.links.size() < combat::MAX_LINKS)
        state.arsenal.links.push_back({slot, hit_point + UP, target + UP, 0.25f});
    combat_calls::emit_presentation(state, slot, ability_presentation::Phase::Hit, hit_point, target);
    const auto b = progression::total_bonuses(state.progress);
    const float c = config.player.crit_chance + b[progression::STAT_CRIT_CHANCE];
    const float r = combat::fraction(state);
    float flat = 0.0f;
    if (slot == 17 &&
        class_progression::talent_rank(state.progress.talents.talent_ranks, state.progress.class_of, "titan") > 0)
        flat += 0.02f * max_hp;
    if (state.progress.class_of == 3 &&
        class_progression::talent_rank(state.progress.talents.talent_ranks, 3, "hammer_righteous") > 0) {
        const auto& ref = arsenal::definition(slot).reference;
        if (ref && *ref == "hammer_of_justice") flat += 0.015f * max_hp;
    }
    // Flat damage skips the bonus factor but is still multiplied by a critical. With amount 20,
    // factor 1.5 and flat 10 the hit is 40, and a critical multiplier of 2 makes it 80.
    float d = amount * damage_bonus_against(state, id) + flat;
    const bool critical = std::min(c, 1.0f) > r;
    if (critical) {
        d *= config.player.crit_multiplier + b[progression::STAT_CRIT_DAMAGE] + std::max(c - 1.0f, 0.0f);
        state.crits += 1;
        state.cues.push_back("critical");
    }
    // Judged against the health copied earlier, before damage_mob runs, so the hit mark and the
    // hit report agree with each other.
    const bool lethal = d >= hp;
    state.hit_marks.push_back({critical, lethal});
    // Weapon slots from 12 up are recorded two places higher, so slot 17 becomes source 19 and no
    // weapon slot is recorded as source 12 or 13.
    const std::size_t source = slot < 12 ? slot : slot + 2;
    combat_calls::damage_mob(state, id, d, hit_point.x, hit_point.z, config, critical, source);
    combat_calls::on_player_hit(state, {slot, max_hp, id, target, d, critical, lethal}, config, world);
}

// Returns ids instead of pointers or indexes, so the result stays usable while the caller damages
// enemies. An enemy behind a wall from the centre is left out even when it is within the radius.
std::vector<std::uint32_t> enemies_in_radius(const std::vector<Enemy>& enemies, glm::vec3 centre, float radius,
                                             const physics::BlockWorld& world) {
    std::vector<std::uint32_t> ids;
    for (const auto& e : enemies) {
        if (!(e.hp > 0.0f)) continue;
        if (!(detail::length(e.position - centre) <= radius)) continue;
        if (!physics::segment_clear(centre + UP, e.position + UP, world, 0.0f)) continue;
        ids.push_back(e.id);
    }
    return ids;
}

void damage_area(RunState& state, glm::vec3 centre, float radius, float amount, std::uint64_t slot,
                 const combat::CombatConfig& config, const physics::BlockWorld& world) {
    // The victims are fixed before the first hit, so kills and pushes during the loop do not
    // change who is struck.
    const auto ids = enemies_in_radius(state.enemies, centre, radius, world);
    for (std::uint32_t id : ids) {
        damage_enemy(state, id, amount, slot, centre, config, world);
        if (slot != 10) continue;
        // Looked up again after the damage, because the hit may have removed the enemy.
        Enemy* e = combat::find_enemy(state, id);
        if (!e) continue;
        // Slot 10 pushes its victims away from the centre, with bosses and guardians moving 0.25
        // units instead of 1.6. The max below means a longer stun already running is not
        // shortened.
        const float strength = e->kind == combat::KIND_BOSS || e->kind == combat::KIND_GUARDIAN ? 0.25f : 1.6f;
        physics::slide_footprint(e->position, detail::normalized(e->position - centre) * strength, world);
        e->stun = std::max(e->stun, 0.6f);
    }
}

// --- weapon objects --------------------------------------------------------------------------

namespace {

// The key is how far along the step each enemy was met, so a projectile with few targets left
// spends them on the first enemies in its path.
void insertion_or_merge_sort(std::vector<std::pair<std::uint32_t, float>>& hits) {
    std::stable_sort(hits.begin(), hits.end(),
                     [](const auto& a, const auto& b) { return support::total_less(a.second, b.second); });
}

void advance_projectiles(RunState& state, float dt, const combat::CombatConfig& config, glm::vec3 position,
                         const physics::BlockWorld& world, const Stats& b) {
    // The list is worked on outside the state, so calls made during damage cannot invalidate the
    // projectile being moved.
    auto list = std::move(state.projectiles);
    state.projectiles.clear();
    const glm::vec3 catch_point = position + glm::vec3(0.0f, 0.85f, 0.0f);
    const glm::vec3 pad{0.05f, 0.0f, 0.05f};
    for (auto& p : list) {
        // Slot 6 turns back once life falls to 0.85. Launched with 1.4 at speed 18, it flies
        // outward for about 0.55 seconds, or 9.9 units. Clearing hit and refilling targets_left
        // lets it strike the same enemies again on the way back.
        if (p.row == 6 && !p.returning && p.life <= 0.85f) {
            SUPPORT_ASSERT(state.forest.abilities.size() >= 12);
            p.returning = true;
            p.hit.clear();
            p.targets_left = state.forest.abilities[6].targets + state.progress.slots[6].extra_targets +
                             amulet_bonus(state, 6).targets;
        }
        // The velocity is aimed again on each step, so a returning projectile follows a moving
        // player.
        if (p.returning) p.velocity = detail::normalized(catch_point - p.position) * 20.0f;
        const glm::vec3 old = p.position;
        p.position += p.velocity * dt;
        p.life -= dt;
        // The wall distance is a fraction of this step and limits the hit search, so enemies
        // behind the wall are not struck.
        const float wall = physics::nearest_box_entry(old, p.position, world, pad);
        auto hits = combat_calls::collect_segment_hits(state, old, p.position, p.hit, std::min(wall, 1.0f + 1e-6f));
        insertion_or_merge_sort(hits);
        for (const auto& [id, frac] : hits) {
            // Slot 10 bursts at the first enemy it finds and ends there. Its radius is worked out
            // at impact, so area upgrades gained during the flight count.
            if (p.row == 10) {
                const Enemy* e = combat::find_enemy(std::as_const(state), id);
                if (!e) continue;
                const glm::vec3 at = e->position;
                SUPPORT_ASSERT(state.forest.abilities.size() >= 12);
                const float radius = state.forest.abilities[10].radius * state.progress.slots[10].area * 0.5f *
                                     (1.0f + b[progression::STAT_AREA] + amulet_bonus(state, 10).area);
                damage_area(state, at, radius, p.damage, 10, config, world);
                state.cues.push_back("wind_burst");
                // This field does no damage, as advance_fields has no case for kind 10; it just
                // marks the burst for 0.65 seconds. Projectiles advance before fields, so it
                // starts to age in the same update.
                if (state.fields.size() < combat::MAX_FIELDS) {
                    Field f;
                    f.kind = 10;
                    f.life = 0.65;
                    f.tick = 99.0;
                    f.origin = at;
                    f.position = at;
                    f.radius = radius;
                    f.id = state.next_object_id++;
                    state.fields.push_back(f);
                }
                p.life = 0.0f;
                break;
            }
            damage_enemy(state, id, p.damage, p.row, old, config, world);
            // Remembering the id keeps a piercing projectile from hitting the same enemy again on
            // a later step.
            p.hit.push_back(id);
            p.targets_left = p.targets_left > 0 ? p.targets_left - 1 : 0;
            if (p.targets_left == 0) {
                // An outbound slot 6 that has used up its targets is not removed. Capping life at
                // 0.85 makes the check at the top of the loop turn it round on the next step.
                p.life = p.row == 6 && !p.returning ? std::min(p.life, 0.85f) : 0.0f;
                break;
            }
        }
        // The projectile stops where it met the wall: with wall = 0.25 it keeps a quarter of the
        // step. This runs after the hits, so enemies in front of the wall are still struck, and it
        // ends a slot 6 throw as well.
        if (std::isfinite(wall) && wall <= 1.0f) {
            p.position = old + (p.position - old) * wall;
            p.life = 0.0f;
        }
        if (p.returning && detail::length(p.position - catch_point) <= 0.5f) p.life = 0.0f;
    }
    std::erase_if(list, [](const Projectile& p) { return !(p.life > 0.0f); });
    state.projectiles = std::move(list);
}

void advance_fields(RunState& state, float dt, const combat::CombatConfig& config, const physics::BlockWorld& world,
                    const Stats& b) {
    auto list = std::move(state.fields);
    state.fields.clear();
    // Speeds up ticks but not the loss of life, so a faster field deals more hits in the same
    // time.
    const double speed = 1.0 + static_cast<double>(b[progression::STAT_DOT_SPEED]);
    for (auto& f : list) {
        float t = dt;
        // Time left over from a finished phase carries into the next. With 0.1 of delay left and
        // dt = 0.25, the remaining 0.15 goes on to arming, ticks and life, so long frames do not
        // stretch the timing.
        if (f.delay > 0.0f) {
            const float old = f.delay;
            f.delay = std::max(f.delay - t, 0.0f);
            if (f.delay > 0.0f) continue;
            t = std::max(t - old, 0.0f);
            if (f.kind == 7) state.sounds.push_back({"potion_break", f.position});
        }
        if (f.arming > 0.0f) {
            const float old = f.arming;
            f.arming = std::max(f.arming - t, 0.0f);
            if (f.arming > 0.0f) continue;
            t = std::max(t - old, 0.0f);
        }
        // Setting tick to 99 below ensures a single explosion, as the field stays in the list
        // until its life runs out.
        if (f.kind == 9 && f.tick == 0.0) {
            damage_area(state, f.position, f.radius, f.damage, 9, config, world);
            state.cues.push_back("explosion");
            if (state.explosions.size() < combat::MAX_EXPLOSIONS)
                state.explosions.push_back({f.id, f.position, 0.0f, f.radius});
            f.tick = 99.0;
        }
        if (f.kind == 7 || f.kind == 8) {
            // Time beyond the field's remaining life is not counted, so a long frame cannot add
            // ticks after the field has expired.
            f.tick -= speed * std::min(static_cast<double>(t), f.life);
            // The loop catches up on several ticks in a long frame, and the small tolerance keeps
            // rounding from losing the last one. At normal speed 4 seconds of kind 7 gives 8 hits,
            // and 3 seconds of kind 8 gives 3 hits at double damage.
            while (f.tick <= 0.00001) {
                damage_area(state, f.position, f.radius, f.kind == 7 ? f.damage : 2.0f * f.damage, f.kind, config,
                            world);
                f.tick += f.kind == 7 ? 0.5 : 1.0;
            }
        }
        f.life -= static_cast<double>(t);
    }
    std::erase_if(list, [](const Field& f) { return !(f.life > 0.0); });
    // Fields added during the pass (none by rule) would be in state.fields; keep them after ours.
    for (auto& extra : state.fields) list.push_back(std::move(extra));
    state.fields = std::move(list);
}

void advance_wolves(RunState& state, float dt, const combat::CombatConfig& config, glm::vec3 position,
                    const physics::BlockWorld& world, const Stats& b) {
    // No wolves are wanted while rank 16 is zero. Otherwise there is one, plus upgrades and amulet
    // targets, up to MAX_WOLVES.
    std::size_t wanted = 0;
    if (state.progress.ranks[16] != 0)
        wanted = static_cast<std::size_t>(std::min<std::uint64_t>(
            1 + state.progress.slots[11].extra_targets + amulet_bonus(state, 11).targets, combat::MAX_WOLVES));
    // The pack is matched to the wanted size on each update: new wolves start at the player, and
    // surplus ones are dropped from the end.
    while (state.wolves.size() < wanted) {
        Wolf w;
        w.position = position;
        state.wolves.push_back(w);
    }
    if (state.wolves.size() > wanted) state.wolves.resize(wanted);
    auto wolves = std::move(state.wolves);
    state.wolves.clear();
    for (std::size_t i = 0; i < wolves.size(); ++i) {
        Wolf& w = wolves[i];
        w.cooldown = std::max(w.cooldown - dt, 0.0f);
        w.bite = std::max(w.bite - 4.0f * dt, 0.0f);
        std::optional<std::uint32_t> target;
        glm::vec3 target_pos{0.0f};
        float best = 0.0f;
        for (const auto& e : state.enemies) {
            if (!(e.hp > 0.0f)) continue;
            // Range is measured from the player, so wolves do not chase far from them, but among
            // those enemies the one nearest the wolf and in its sight is chosen.
            if (!(detail::length(e.position - position) < 9.0f)) continue;
            const glm::vec3 half{0.0f, 0.5f, 0.0f};
            if (!physics::segment_clear(w.position + half, e.position + half, world, 0.0f)) continue;
            const float d2 = detail::length_squared(e.position - w.position);
            if (target && !(d2 < best)) continue;
            target = e.id;
            target_pos = e.position;
            best = d2;
        }
        // With no target the first wolf waits on one side of the player and the others on the
        // opposite side. The offsets follow the world axes, not the player's facing.
        const glm::vec3 goal = target ? target_pos : position + glm::vec3(i == 0 ? -1.0f : 1.0f, 0.0f, 0.5f);
        glm::vec3 direction;
        // When the straight path is blocked the wolf steers towards the player and not towards its
        // goal.
        if (!physics::segment_clear(w.position + UP, goal + UP, world, 0.2f))
            direction = navigation::steer_toward(state.flow, w.position, position, world);
        else direction = detail::normalized(goal - w.position);
        const glm::vec3 before = w.position;
        // Wolves stop 0.85 from the goal, which is inside the bite reach of 1.25, so one that has
        // arrived can still attack.
        if (detail::length(goal - w.position) > 0.85f)
            physics::slide_footprint(w.position, direction * 5.5f * dt, world);
        // A wolf more than 20 units away is put back at the player's position.
        if (detail::length(w.position - position) > 20.0f) w.position = position;
        const float moved = detail::length(w.position - before);
        w.walked += moved;
        // Eases motion towards the share of full speed reached in this step, with the exponential
        // making the easing independent of frame length. The small floor avoids dividing by zero
        // when dt is 0.
        w.motion += (std::min(moved / std::max(5.5f * dt, 0.0001f), 1.0f) - w.motion) * (1.0f - std::exp(-12.0f * dt));
        // A near-zero direction keeps the old yaw, so a wolf that has arrived does not snap round.
        // Yaw 0 faces negative z.
        if (direction.x * direction.x + direction.z * direction.z > 0.01f)
            w.yaw = std::atan2(-direction.x, -direction.z);
        if (target && detail::length(target_pos - w.position) <= 1.25f && w.cooldown <= 0.0f) {
            SUPPORT_ASSERT(state.forest.abilities.size() >= 12);
            const float r = combat::fraction(state);
            const float e = b[progression::STAT_ECHO];
            // Echo multiplies a single bite: at 1.4 it counts as two hits, or three when the roll
            // is below 0.4.
            const float hits = 1.0f + std::floor(e) + (r < e - std::trunc(e) ? 1.0f : 0.0f);
            float base = hits * progression::ability_damage(state.progress, 11, state.forest) *
                         (1.0f + amulet_bonus(state, 11).damage);
            if (state.berserk > 0.0f) base *= 1.5f;
            // buff_factor is applied here because damage_enemy does not include it.
            damage_enemy(state, *target, buff_factor(state) * base, 11, w.position, config, world);
            w.cooldown = progression::ability_cooldown(state.progress, 11, state.forest);
            w.bite = 1.0f;
            state.swing_timers[11] = 0.25f;
            state.last_slot = 11;
            state.attacks += 1;
            state.cues.push_back("wolf_bite");
        }
    }
    // The slot shows the longest wait in the pack, so it reaches zero only when every wolf is
    // ready to bite.
    float longest = 0.0f;
    for (const auto& w : wolves) longest = std::max(longest, w.cooldown);
    state.cooldowns[11] = longest;
    state.wolves = std::move(wolves);
}

}  // namespace

void update_projectiles(RunState& state, float dt, const combat::CombatConfig& config, glm::vec3 position,
                        const physics::BlockWorld& world) {
    // Ageing comes before the fields advance, so an explosion created in this call starts at age
    // 0.
    for (auto& x : state.explosions) x.age += dt;
    std::erase_if(state.explosions, [](const Explosion& x) { return x.age >= 0.6f; });
    state.fire_ambient_timer = std::max(state.fire_ambient_timer - dt, 0.0f);
    const Stats b = progression::total_bonuses(state.progress);
    advance_projectiles(state, dt, config, position, world, b);
    advance_fields(state, dt, config, world, b);
    // One burning field gives the sound for all of them, and the timer then holds it back for 1.2
    // seconds. With no such field the timer stays at zero, so the next fire is heard at once.
    if (state.fire_ambient_timer <= 0.0f)
        for (const auto& f : state.fields)
            if (f.kind == 8 && f.delay == 0.0f) {
                state.sounds.push_back({"fire_ambient", f.position});
                state.fire_ambient_timer = 1.2f;
                break;
            }
    advance_wolves(state, dt, config, position, world, b);
}

}  // namespace forest_run
