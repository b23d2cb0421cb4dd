/*
 * Walks the catalogue weapon slots once per call and casts those that are owned, off cooldown and
 * have a reason to fire. update_abilities gathers candidates within a per-slot radius, asks fires
 * for the decision, passes the cooldown to cast_bookkeeping and then dispatches on the weapon
 * kind. Candidates are snapshots of an enemy id and position, so the helpers hit by id and look
 * the enemy up again where current health matters. Effects that outlast the call are left in the
 * shared run state as missiles, zones, buffs, a shield or piston pushes.
 */
#include "combat/catalogue_combat.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "combat/amulet_combat.hpp"
#include "combat/class_combat.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "run/progression.hpp"
#include "support/float_order.hpp"
#include "support/saturate.hpp"
#include "support/stop.hpp"

namespace catalogue_combat {

namespace {

using arsenal_combat::Candidate;
using class_combat::extras;

// Returning and dead enemies do not count, and an enemy exactly at the radius does.
bool live_within(const combat::RunState& state, glm::vec3 player, float radius) {
    return std::any_of(state.enemies.begin(), state.enemies.end(), [&](const combat::Enemy& e) {
        return e.hp > 0.0f && !e.returning && class_combat::length(e.position - player) <= radius;
    });
}

// A buff of kind 7 counts as active only while some shield is left. Once the shield is used up the
// ward may be cast again, even if its buff still has seconds to run.
bool has_active_buff(const combat::RunState& state, std::uint64_t slot) {
    const bool shielded = state.arsenal.shield > 0.0f;
    return std::any_of(state.arsenal.buffs.begin(), state.arsenal.buffs.end(), [&](const combat::Buff& b) {
        return b.slot == slot && b.seconds_left > 0.0f && (shielded || b.kind != 7);
    });
}

// Decides whether a ready slot casts now. Kinds 9 and 10 look at nearby enemies and ignore the
// candidate list, while the other kinds need a candidate. The forcing flag skips the proximity,
// buff and health checks.
bool fires(const combat::RunState& state, std::uint64_t slot, const arsenal::Definition& def,
           const std::vector<Candidate>& candidates, glm::vec3 player, const combat::CombatConfig& config) {
    const bool forced = state.class_effects.forcing;
    if (def.kind == 10) return forced || live_within(state, player, 12.5f);
    if (def.kind == 9) {
        if (forced) return true;
        if (has_active_buff(state, slot) || !live_within(state, player, 15.0f)) return false;
        const float m = class_combat::max_health(state, config);
        // Effect 6 waits for real need: with 1000 maximum health it casts below 850, and effect 11
        // below 350. Other effects cast as soon as an enemy is near and the old buff is gone.
        if (def.effect == 6) return state.hp < 0.85f * m;
        if (def.effect == 11) return state.hp < 0.35f * m;
        return true;
    }
    if (!candidates.empty()) return true;
    // A kind-3 slot with zero range lands on the player, so when forced it can be cast with no
    // candidate at all.
    return forced && def.kind == 3 && class_combat::ability_row(state, slot).range == 0.0f;
}

// Launches up to n missiles, one per candidate in list order. The cap applies to the missile list
// shared by all slots, so a nearly full list cuts the volley short.
void missiles(combat::RunState& state, const std::vector<Candidate>& candidates, std::uint64_t slot, float damage,
              std::uint64_t n, float reach, glm::vec3 player, bool spaced) {
    const float speed = arsenal::definition(slot).projectile_speed * 0.5f;
    auto& list = extras(state).missiles;
    for (std::size_t i = 0; i < candidates.size() && i < n && list.size() < class_combat::MAX_MISSILES; ++i) {
        // Spaced missiles leave one after another: the first three get delays of 0, 0.12 and 0.24.
        const float delay = spaced ? 0.12f * static_cast<float>(i) : 0.0f;
        list.push_back(
            class_combat::aimed_missile(state, slot, player, candidates[i].position, speed, damage, reach, delay));
    }
    state.cues.push_back("bow_shoot");
}

// Takes the targets by value because the cone filter of kind 8 removes entries from the list.
void direct_hits(combat::RunState& state, std::vector<Candidate> chosen, std::uint64_t slot, std::uint8_t kind,
                 float damage, glm::vec3 player, float yaw, const combat::CombatConfig& config,
                 const physics::BlockWorld& world) {
    if (kind == 8) arsenal_combat::keep_in_cone(chosen, player, yaw);
    // Counted after the cone filter, so a piston push carries the number of targets really struck.
    const std::uint64_t struck = chosen.size();
    for (const auto& c : chosen) {
        if (slot == 78) {
            auto& pushes = extras(state).piston_pushes;
            // At most 128 pushes are held. A target with no free spot, or one met when the list is
            // full, gets no push and no cast event but still takes the weapon hit below.
            if (const auto spot = piston_spot(player, c.position, world); spot && pushes.size() <= 127) {
                pushes.push_back(
                    {c.enemy, struck, class_combat::next_object_id(state), *spot, c.position, 0.0f, damage});
                class_combat::emit(state, 78, ability_presentation::Phase::Cast, *spot, c.position);
            }
        }
        float d = damage;
        // Kind 7 deals double damage to a target under 30% health. The enemy is looked up at its
        // turn in the loop, so damage from earlier hits in the same cast is taken into account,
        // and a missing enemy keeps the plain damage.
        if (kind == 7)
            if (const combat::Enemy* e = combat::find_enemy(state, c.enemy); e && e->hp / e->max_hp < 0.3f)
                d = 2.0f * damage;
        arsenal_combat::apply_weapon_hit(state, c.enemy, slot, d, player, config, world);
    }
}

void field(combat::RunState& state, const std::vector<Candidate>& candidates, std::uint64_t slot,
           const arsenal::Definition& def, float damage, float duration, float r, float a, glm::vec3 player) {
    auto& fields = state.arsenal.zones;
    // With 24 zones present the new one is dropped without a cue. The caller has already run the
    // cast bookkeeping by then.
    if (fields.size() > 23) return;
    // Only a kind-3 slot with a range is placed on the first candidate; other fields are centred
    // on the player.
    const bool at_target = def.kind == 3 && class_combat::ability_row(state, slot).range != 0.0f && !candidates.empty();
    const glm::vec3 spot = at_target ? candidates.front().position : player;
    const float t = static_cast<float>(std::max<std::uint32_t>(def.ticks, 1));
    // Scales the tick count with the duration so that a longer field keeps roughly its base
    // rhythm. With 5 ticks over a base of 10 and a duration of 15, the count is ceil(7.5) = 8 and
    // the interval 15 / 8 = 1.875. The floors avoid a division by zero and a field with no ticks.
    const std::uint32_t n = std::max<std::uint32_t>(
        support::saturating_cast<std::uint32_t>(std::ceil(t * duration / std::max(def.duration, 0.01f))), 1);
    const float radius = def.kind == 3 ? r : (r == 0.0f ? a : r);
    // For kind 3 the damage is a total shared over the base ticks, so extra ticks add damage: 50
    // over 5 base ticks is 10 per tick, and 8 ticks carry 80. Other kinds deal the full damage per
    // tick.
    const float tick = def.kind == 3 ? damage / t : damage;
    fields.push_back({.slot = slot,
                      .remaining = duration,
                      .position = spot,
                      .radius = radius,
                      .damage = tick,
                      .next_tick = 0.25,
                      .interval = duration / static_cast<double>(n),
                      .id = class_combat::next_object_id(state),
                      .ticks_left = n});
    state.cues.push_back("wind_impact");
}

// Jumps from target to target, starting at the player. A struck candidate is erased from the local
// list, so a chain cannot return to it.
void chain(combat::RunState& state, std::vector<Candidate> candidates, std::uint64_t slot, float damage,
           std::uint64_t n, float r, glm::vec3 player, const combat::CombatConfig& config,
           const physics::BlockWorld& world) {
    // Either the talent or an owned amulet naming this slot turns off the damage loss per jump.
    bool full = class_combat::learned(state, "elemental_fury");
    if (const amulets::Definition* row = class_combat::owned_amulet(state))
        for (const auto& effect : row->effects)
            if (const auto* keep = std::get_if<amulets::ChainPreserve>(&effect); keep && keep->slot == slot)
                full = true;
    glm::vec3 point = player;
    float factor = 1.0f;
    for (std::uint64_t j = 0; j < n && !candidates.empty(); ++j) {
        std::optional<std::size_t> pick;
        float best = 0.0f;
        // The first jump has no distance limit here because the candidates were already gathered
        // around the player. Later jumps must stay within r of the last struck position.
        const bool at_player = point == player;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const float d2 = class_combat::length_squared(candidates[i].position - point);
            if (!at_player && !(class_combat::length(candidates[i].position - point) <= r)) continue;
            // Picks the nearest candidate; on equal distances the earlier one stays.
            if (!pick || support::total_less(d2, best)) pick = i, best = d2;
        }
        if (!pick) break;
        const Candidate c = candidates[*pick];
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(*pick));
        arsenal_combat::apply_weapon_hit(state, c.enemy, slot, full ? damage : damage * factor, point, config, world);
        // Without preservation, 100 damage becomes 100, 92, 84.64 and so on along the chain.
        factor *= 0.92f;
        point = c.position;
    }
}

void dots_with_status(combat::RunState& state, const std::vector<Candidate>& candidates, std::uint64_t slot,
                      const arsenal::Definition& def, float damage, float duration, std::uint64_t n) {
    const double interval = progression::tick_interval(state.progress, slot);
    // The small addition lifts an exact quotient to the next whole number: a duration of 6 with
    // interval 2 gives 4 ticks, while 5 with interval 2 gives 3.
    const double ticks_f = std::ceil(static_cast<double>(duration) / interval + 0.00001);
    const std::uint32_t ticks = std::max<std::uint32_t>(support::saturating_cast<std::uint32_t>(ticks_f), 1);
    // Divides by the base tick count and not the one just computed, so a longer duration adds
    // damage and does not thin it out.
    const float tick = damage / static_cast<float>(std::max<std::uint32_t>(def.ticks, 1));
    for (std::size_t i = 0; i < candidates.size() && i < n; ++i) {
        const std::uint32_t target = candidates[i].enemy;
        class_combat::renew_weapon_dot(state, slot, target, duration, tick, interval, ticks);
        arsenal_combat::apply_weapon_status(state, target, slot);
    }
}

}  // namespace

std::vector<Candidate> ability_candidates(const combat::RunState& state, glm::vec3 player, float radius,
                                          const physics::BlockWorld& world) {
    return arsenal_combat::weapon_candidates(state, player, radius, true, world);
}

// Compares candidates by a full count over the enemies, the candidate's own enemy included.
// Returning enemies count too, as only health is tested. An empty list yields the origin, so check
// for candidates before using the result.
glm::vec3 best_field_spot(const combat::RunState& state, const std::vector<Candidate>& candidates, float radius) {
    glm::vec3 spot = candidates.empty() ? glm::vec3(0.0f) : candidates.front().position;
    std::size_t best = 0;
    for (const auto& c : candidates) {
        std::size_t count = 0;
        for (const auto& e : state.enemies)
            if (e.hp > 0.0f && class_combat::length(e.position - c.position) <= radius) ++count;
        if (count >= best) best = count, spot = c.position;
    }
    return spot;
}

std::optional<glm::vec3> piston_spot(glm::vec3 player, glm::vec3 target, const physics::BlockWorld& world) {
    float dx = target.x - player.x, dz = target.z - player.z;
    // With the player directly above or below the target the inverse is infinite, and the fallback
    // direction along negative z is used instead.
    const float inverse = 1.0f / std::sqrt(dx * dx + dz * dz);
    if (std::isfinite(inverse) && inverse > 0.0f) dx *= inverse, dz *= inverse;
    else dx = 0.0f, dz = -1.0f;
    // Tried in order: the side facing the player, the two flanks, the far side, then the target's
    // own position. For a player at the origin and a target at z = -4, the first try is z = -3.15.
    const std::array<std::pair<float, float>, 5> offsets{{{-dx, -dz}, {-dz, dx}, {dz, -dx}, {dx, dz}, {0.0f, 0.0f}}};
    for (const auto& [ox, oz] : offsets) {
        const glm::vec3 spot(target.x + 0.85f * ox, target.y, target.z + 0.85f * oz);
        // Written as negated comparisons so that a NaN coordinate is rejected as well.
        if (!(std::fabs(spot.x) < 71.7f) || !(std::fabs(spot.z) < 71.7f)) continue;
        // Tests the centre and four points 0.12 around it, so the spot needs a little room beyond
        // a single footprint.
        bool clear = physics::footprint_clear(spot, world);
        for (float sx : {-0.12f, 0.12f})
            for (float sz : {-0.12f, 0.12f})
                clear = clear && physics::footprint_clear(spot + glm::vec3(sx, 0.0f, sz), world);
        if (!clear) continue;
        const glm::vec3 lift(0.0f, 0.5f, 0.0f);
        // The line to the target is raised by 0.5 above both positions; a spot cut off from the
        // target is skipped.
        if (physics::segment_blocked(spot + lift, target + lift, world, 0.0f)) continue;
        return spot;
    }
    return std::nullopt;
}

void apply_self_effect(combat::RunState& state, std::uint64_t slot, const combat::CombatConfig& config) {
    const auto& def = arsenal::definition(slot);
    const float t = progression::ability_duration(state.progress, slot);
    const float u = progression::ability_effect_value(state.progress, slot);
    const float m = class_combat::max_health(state, config);
    // An effect-6 slot without a duration heals at once and leaves no buff. With a duration it is
    // stored as a buff like the other effects.
    if (def.effect == 6 && t == 0.0f) {
        forest_run::heal(state, u * m, config.player.hp);
    } else {
        if (def.effect == 7) {
            // Replaces the current shield outright, even a larger one, and restarts the absorbed
            // count under the new source slot.
            state.arsenal.shield = state.arsenal.shield_peak = u * m;
            // A ward without a duration lasts until used up, as the shield of an effect-7 hit does.
            state.arsenal.shield_timer = t > 0.0f ? t : std::numeric_limits<float>::infinity();
            extras(state).shield_source = slot;
            extras(state).shield_absorbed = 0.0f;
        }
        // Removes the slot's old buff first, so a recast refreshes it and never stacks.
        std::erase_if(state.arsenal.buffs, [slot](const combat::Buff& b) { return b.slot == slot; });
        state.arsenal.buffs.push_back({slot, static_cast<std::int32_t>(def.effect), u, t, t});
    }
    state.swing_timers[slot] = 0.25f;
    amulet_combat::add_cast_shields(state, slot, m, def.effect == 7);
    if (def.effect == 6) {
        // Talent code 21 makes a healing cast also damage nearby enemies. Rank 2, value 0.5,
        // effect 0.2 and 1000 maximum health give 2 * 0.5 * 0.2 * 1000 = 200 to an enemy in reach.
        const auto effects = state.progress.talents.effects;
        for (const auto& effect : *effects) {
            if (effect.code != 21 || effect.params.size() < 3) continue;
            const float radius = 0.5f * class_progression::word_float(effect, 2);
            const float amount = static_cast<float>(effect.rank) * effect.value * u * m;
            // Ids are collected before any damage, because damage_mob can modify the state and
            // this loop must not depend on the enemy list staying unchanged.
            std::vector<std::uint32_t> ids;
            for (const auto& e : state.enemies)
                if (e.hp > 0.0f && class_combat::length(e.position - extras(state).player_position) <= radius)
                    ids.push_back(e.id);
            const glm::vec3 at = extras(state).player_position;
            for (std::uint32_t id : ids) amulet_combat::damage_mob(state, id, amount, at.x, at.z, config, 0, 12);
        }
    }
    state.cues.push_back("heal");
}

// Slots run in ascending order, and a cast changes the state that later slots in the same call
// see.
void update_abilities(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 player, float yaw,
                      const physics::BlockWorld& world) {
    for (std::uint64_t slot = 32; slot < progression::WEAPON_COUNT; ++slot) {
        // While an exclusive slot is set, the other slots are passed over. It is read again for
        // each slot, so a change made by a cast applies to the rest of the pass.
        const auto& forced = state.class_effects.exclusive_slot;
        if (forced && *forced != slot) continue;
        if (!class_combat::owns(state, slot) || state.cooldowns[slot] > 0.0f) continue;
        const auto& def = arsenal::definition(slot);
        if (def.kind == 11) continue;
        const auto& row = class_combat::ability_row(state, slot);
        const float r = arsenal_combat::effect_radius(state, slot);
        const float range_term = (1.0f + class_combat::slot_mod(state, slot, 3)) * row.range * 0.5f;
        // The search radius is the larger of the modified half range and the effect radius, and at
        // least 1. An undefined effect radius falls back to the range alone.
        const float a = std::max(std::isnan(r) ? range_term : std::max(range_term, r), 1.0f);
        std::vector<Candidate> candidates = ability_candidates(state, player, a, world);
        if (!fires(state, slot, def, candidates, player, config)) continue;
        const float t = progression::ability_duration(state.progress, slot);
        // Effect 11 adds its own duration, so the normal cooldown effectively begins when the
        // effect ends: 60 with a duration of 8 becomes 68.
        const float cooldown =
            progression::ability_cooldown(state.progress, slot, state.forest) + (def.effect == 11 ? t : 0.0f);
        // Kinds 0 and 1 without a projectile start their cast display at the first target and not
        // at the player.
        const bool shows_at_target = (def.kind == 0 || def.kind == 1) && !(def.projectile_speed > 0.0f);
        const glm::vec3 first = candidates.empty() ? player : candidates.front().position;
        const glm::vec3 from = shows_at_target && !candidates.empty() ? first : player;
        const glm::vec3 to = candidates.empty() || def.kind == 9 ? player : first;
        // The last argument is false for slot 78, which emits its own cast events from the piston
        // spots in direct_hits.
        arsenal_combat::cast_bookkeeping(state, slot, cooldown, from, to, config, slot != 78);
        const float d = class_combat::hit_damage(state, slot);
        const std::uint64_t n = class_combat::target_count(state, slot);
        // Takes the first n in list order and does no sorting itself.
        const auto nearest = [&] {
            return std::vector<Candidate>(candidates.begin(),
                                          candidates.begin() + std::min<std::size_t>(n, candidates.size()));
        };
        switch (def.kind) {
            case 0:
            case 1:
                if (def.projectile_speed > 0.0f) missiles(state, candidates, slot, d, n, a, player, def.kind == 1);
                else direct_hits(state, nearest(), slot, def.kind, d, player, yaw, config, world);
                break;
            case 5:
            case 7: direct_hits(state, nearest(), slot, def.kind, d, player, yaw, config, world); break;
            case 3:
            case 10: field(state, candidates, slot, def, d, t, r, a, player); break;
            // The chain gets the whole list, since its later targets depend on where the earlier
            // jumps landed.
            case 4: chain(state, candidates, slot, d, n, r, player, config, world); break;
            case 6: dots_with_status(state, candidates, slot, def, d, t, n); break;
            case 9: apply_self_effect(state, slot, config); break;
            // Remaining kinds are not limited to n targets; kind 8 is narrowed to the cone inside
            // direct_hits.
            default: direct_hits(state, candidates, slot, def.kind, d, player, yaw, config, world); break;
        }
    }
}

}  // namespace catalogue_combat
