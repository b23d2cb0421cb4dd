/*
 * Runs the abilities that respond to built-up resources, marks, nearby enemies or queued points,
 * one step at a time. update_reactive_abilities calls the handlers in a fixed order, and they
 * share the run state and its extras: charges, combo points, marks, missiles, zones and cooldowns.
 * A typical handler checks ownership and readiness, asks a candidate function for a sorted target
 * list, spends its resource and then hits the first few entries. The candidate functions hold the
 * targeting priorities, while reach, target_count and cast_cooldown turn slot data and modifiers
 * into numbers.
 */
#include "combat/catalogue_reactive.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "catalogues/items/arsenal.hpp"
#include "combat/arsenal_combat.hpp"
#include "run/forest_run.hpp"
#include "run/progression.hpp"
#include "support/float_order.hpp"
#include "support/stop.hpp"

namespace catalogue_reactive {

namespace {

using ability_presentation::Phase;
using class_combat::extras;

// An id without a slot stops the program, so the ability names used below must exist in the
// arsenal table.
std::uint64_t slot_named(std::string_view id) {
    const auto slot = arsenal::slot_of(id);
    if (!slot) support::stop("no weapon slot for ability id " + std::string(id));
    return *slot;
}

bool live(const combat::Enemy& e) { return !e.returning && e.hp > 0.0f; }

// Starts the cooldown and swing timer. The slot is recorded as the last cast only when
// last_cast_time has run out, so a quick second cast does not displace the first.
void bookkeeping(combat::RunState& state, std::uint64_t slot) {
    state.cooldowns[slot] = cast_cooldown(state, slot);
    state.swing_timers[slot] = 0.25f;
    auto& x = extras(state);
    if (x.last_cast_time <= 0.0f) {
        state.last_slot = slot;
        x.last_cast_time = 1.0f;
    }
}

// Keeps marks on the best n candidates and on no one else. Losing the ability clears them all.
void spore_marks(combat::RunState& state, float dt, glm::vec3 player) {
    const std::uint64_t slot = slot_named("faerie_fire");
    auto& marks = extras(state).faerie_marks;
    if (!class_combat::owns(state, slot)) {
        marks.clear();
        return;
    }
    const auto candidates = faerie_candidates(state, player, reach(state, slot));
    const std::size_t n = std::min<std::size_t>(candidates.size(), target_count(state, slot));
    const auto chosen = [&](std::uint32_t id) {
        for (std::size_t i = 0; i < n; ++i)
            if (candidates[i].enemy == id) return true;
        return false;
    };
    // Marks on enemies that died, left the reach or fell behind in the ranking are dropped
    // together with their charges.
    std::erase_if(marks, [&](const FaerieMark& m) { return !chosen(m.enemy); });
    // Charges refill at 4 per second up to 4: a mark at 1 stands at 2 after a step of 0.25. New
    // marks are added afterwards and start full.
    for (auto& m : marks) m.charges = std::min(m.charges + 4.0f * dt, 4.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t id = candidates[i].enemy;
        if (std::none_of(marks.begin(), marks.end(), [id](const FaerieMark& m) { return m.enemy == id; }))
            marks.push_back({id, 4.0f});
    }
}

void combo_finisher(combat::RunState& state, float dt, const combat::CombatConfig& config, glm::vec3 player,
                    const physics::BlockWorld& world) {
    const std::uint64_t slot = slot_named("seal_fate");
    if (!class_combat::owns(state, slot)) return;
    auto& x = extras(state);
    const float effect =
        std::max(1.0f + class_combat::slot_mod(state, slot, 6) + class_combat::amulet_modifier(state, slot, 6), 0.1f);
    // The meter gains five units per cooldown period, scaled by the effect modifiers. A cooldown
    // of 10 and effect 1 give 0.5 per second with a cap of 2; a cooldown of 1 gives 5 per second
    // with a cap of 2.5. It fills even while the slot is cooling down.
    const float u = 5.0f * effect / progression::ability_cooldown(state.progress, slot, state.forest);
    x.combo_meter = std::min(x.combo_meter + u * dt, std::max(u / 2.0f, 2.0f));
    // The finisher needs at least 5 points and a ready slot.
    if (x.combo_points <= 4 || state.cooldowns[slot] > 0.0f) return;
    const auto candidates = seal_candidates(state, player, reach(state, slot), world);
    if (candidates.empty()) return;
    // Points are spent only once a target is known, and before the hits, so points gained from
    // those hits would count towards the next finisher.
    x.combo_points = 0;
    const combat::Enemy* first = combat::find_enemy(state, candidates.front().enemy);
    class_combat::emit(state, slot, Phase::Trigger, player, first ? first->position : player);
    const float damage = class_combat::hit_damage(state, slot);
    const std::size_t n = std::min<std::size_t>(target_count(state, slot), candidates.size());
    // The flag must cover just these hits; leaving it set would label later, unrelated damage as
    // reactive.
    extras(state).reactive_cast = true;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& c = candidates[i];
        // The doubling uses the health fraction taken when the candidates were gathered, so
        // earlier hits in this loop do not change it.
        arsenal_combat::apply_weapon_hit(state, c.enemy, slot, c.health_fraction < 0.3f ? 2.0f * damage : damage,
                                         player, config, world);
    }
    extras(state).reactive_cast = false;
    bookkeeping(state, slot);
}

void soulflame(combat::RunState& state, glm::vec3 player, const physics::BlockWorld& world) {
    const std::uint64_t slot = slot_named("soul_fire");
    if (!class_combat::owns(state, slot) || state.arsenal.soul_charges < 5 || state.cooldowns[slot] > 0.0f) return;
    const float r = reach(state, slot);
    const auto candidates = soul_candidates(state, player, r, world);
    auto& missiles = extras(state).missiles;
    // Checked before the charges are spent, so a missing target or a full missile list costs
    // nothing.
    if (candidates.empty() || missiles.size() >= class_combat::MAX_MISSILES) return;
    // Takes all the charges, including those above the required 5.
    state.arsenal.soul_charges = 0;
    class_combat::emit(state, slot, Phase::Trigger, player, candidates.front().position);
    const float damage = class_combat::hit_damage(state, slot);
    const std::size_t n = std::min<std::size_t>(target_count(state, slot), candidates.size());
    // The list limit is tested again for each missile, so a volley may end early when few places
    // are left.
    for (std::size_t i = 0; i < n && missiles.size() < class_combat::MAX_MISSILES; ++i)
        missiles.push_back(class_combat::aimed_missile(state, slot, player, candidates[i].position, 12.0f, damage, r));
    bookkeeping(state, slot);
    state.cues.push_back("bow_shoot");
}

void hunters_mark(combat::RunState& state, glm::vec3 player) {
    const std::uint64_t slot = slot_named("hunters_mark");
    auto& mark = state.arsenal.mark;
    if (!class_combat::owns(state, slot)) {
        mark = {};
        return;
    }
    const float r = reach(state, slot);
    // An existing mark is held out to 1.5 times the reach, though a new one needs the plain reach.
    // With a reach of 20 it lasts up to 30, which stops it from flickering at the edge.
    if (mark.active) {
        const combat::Enemy* e = combat::find_enemy(state, mark.enemy);
        if (e && live(*e) && class_combat::length(e->position - player) <= 1.5f * r) return;
        mark = {};
    }
    // After a mark is lost a new one may follow in the same step, provided the ready time has
    // passed.
    if (state.elapsed < state.arsenal.mark_ready_at) return;
    const combat::Enemy* best = nullptr;
    // Prefers the highest maximum health, not current health; on a tie the later enemy wins.
    for (const auto& e : state.enemies)
        if (live(e) && class_combat::length(e.position - player) <= r && (!best || e.max_hp >= best->max_hp)) best = &e;
    if (!best) return;
    const float power = state.progress.slots[slot].power;
    const float strength =
        1.0f + class_combat::slot_mod(state, slot, 0) + class_combat::amulet_modifier(state, slot, 0);
    // The stored strength grows with the square root and is capped: a product of 1 gives 0.2, and
    // 4 or more gives 0.4.
    mark = {true, best->id, std::min(0.2f * std::sqrt(power * strength), 0.4f)};
}

// Places a zone at the player's position when an enemy is within 12.5. Readiness is judged by
// sentry_ready_at against the elapsed time, so that value and the slot cooldown are set together.
// The last-cast record is left alone.
void sentry(combat::RunState& state, glm::vec3 player) {
    const std::uint64_t slot = slot_named("lightwell");
    auto& x = extras(state);
    if (!class_combat::owns(state, slot) || state.elapsed < x.sentry_ready_at ||
        state.arsenal.zones.size() >= class_combat::MAX_GROUND_EFFECTS)
        return;
    const bool near = std::any_of(state.enemies.begin(), state.enemies.end(), [&](const combat::Enemy& e) {
        return live(e) && class_combat::length(e.position - player) <= 12.5f;
    });
    if (!near) return;
    const float duration = progression::ability_duration(state.progress, slot);
    // One tick per whole second: a duration of 8.7 gives 8 ticks. The upper limit keeps the
    // conversion to an integer in range, and a duration of zero or less gives no ticks.
    const std::uint32_t ticks = duration > 0.0f ? static_cast<std::uint32_t>(std::min(duration, 1e6f)) : 0;
    state.arsenal.zones.push_back({.slot = slot,
                                   .remaining = duration,
                                   .position = player,
                                   .radius = reach(state, slot),
                                   .damage = class_combat::hit_damage(state, slot),
                                   .next_tick = 1.0,
                                   .interval = 1.0,
                                   .id = class_combat::next_object_id(state),
                                   .ticks_left = ticks});
    class_combat::emit(state, slot, Phase::Cast, player, player);
    const float cooldown = cast_cooldown(state, slot);
    extras(state).sentry_ready_at = state.elapsed + cooldown;
    state.cooldowns[slot] = cooldown;
    state.swing_timers[slot] = 0.25f;
}

void area_casts(combat::RunState& state, const combat::CombatConfig& config, const physics::BlockWorld& world) {
    // The queue is moved out and emptied first, so a cast queued by the damage below waits for the
    // next call and cannot disturb this loop.
    auto casts = std::move(state.arsenal.point_casts);
    state.arsenal.point_casts.clear();
    extras(state).reactive_cast = true;
    // Handles at most 32 casts per call; further entries are discarded with the local list.
    for (std::size_t i = 0; i < casts.size() && i < 32; ++i) {
        const auto& cast = casts[i];
        class_combat::emit(state, cast.slot, Phase::Trigger, cast.point, cast.point);
        forest_run::damage_area(state, cast.point, arsenal_combat::effect_radius(state, cast.slot),
                                class_combat::hit_damage(state, cast.slot), cast.slot, config, world);
        state.swing_timers[cast.slot] = 0.25f;
    }
    extras(state).reactive_cast = false;
}

}  // namespace

// Half the row's range, without the range modifiers that the regular catalogue casts apply.
float reach(const combat::RunState& state, std::uint64_t slot) {
    return class_combat::ability_row(state, slot).range * 0.5f;
}

std::uint64_t target_count(const combat::RunState& state, std::uint64_t slot) {
    const float count_mod = class_combat::slot_mod(state, slot, 2);
    // Only a positive modifier counts, and its fraction is cut off: 1.9 adds 1. It is limited
    // before the conversion so the value fits the integer.
    const std::uint64_t from_mod = count_mod > 0.0f ? static_cast<std::uint64_t>(std::min(count_mod, 1e9f)) : 0;
    const std::uint64_t n = class_combat::ability_row(state, slot).targets + state.progress.gear_targets +
                            state.progress.slots[slot].extra_targets + class_combat::amulet_extra_targets(state, slot) +
                            from_mod;
    // However large the bonuses, between 1 and 3 targets result: 1 + 1 + 2 is cut to 3.
    return std::clamp<std::uint64_t>(n, 1, 3);
}

float cast_cooldown(const combat::RunState& state, std::uint64_t slot) {
    const float effect = 1.0f + class_combat::slot_mod(state, slot, 6) + class_combat::amulet_modifier(state, slot, 6);
    // A higher effect shortens the cooldown: 10 at effect 1.25 becomes 8. The floor of 0.1
    // prevents a division by zero and limits the lengthening to ten times.
    return progression::ability_cooldown(state.progress, slot, state.forest) / std::max(effect, 0.1f);
}

std::vector<FaerieCandidate> faerie_candidates(const combat::RunState& state, glm::vec3 player, float r) {
    std::vector<FaerieCandidate> out;
    for (const auto& e : state.enemies)
        if (live(e) && class_combat::length(e.position - player) <= r)
            out.push_back({e.id, e.kind, class_combat::length_squared(e.position - player)});
    const auto& marks = class_combat::extras(state).faerie_marks;
    const auto marked = [&](std::uint32_t id) {
        return std::any_of(marks.begin(), marks.end(), [id](const FaerieMark& m) { return m.enemy == id; });
    };
    // Higher kinds come first, then enemies already marked, then the nearest. Preferring marked
    // ones keeps the marks, and their charges, from hopping between enemies as distances shift.
    std::stable_sort(out.begin(), out.end(), [&](const FaerieCandidate& a, const FaerieCandidate& b) {
        if (a.kind != b.kind) return a.kind > b.kind;
        const bool ma = marked(a.enemy), mb = marked(b.enemy);
        if (ma != mb) return ma;
        return support::total_less(a.distance_squared, b.distance_squared);
    });
    return out;
}

// Unlike the mark candidates, these need a clear line from the player as well as reach.
std::vector<SealCandidate> seal_candidates(const combat::RunState& state, glm::vec3 player, float r,
                                           const physics::BlockWorld& world) {
    std::vector<SealCandidate> out;
    for (const auto& e : state.enemies)
        if (live(e) && class_combat::length(e.position - player) <= r &&
            class_combat::clear_line(player, e.position, world))
            out.push_back({e.id, e.hp / e.max_hp, e.kind, class_combat::length_squared(e.position - player)});
    // Within a kind, enemies under 30% health lead, lowest fraction first, which suits the doubled
    // finisher damage. One at 0.25 far away therefore precedes one at 0.9 close by; above the
    // threshold distance decides.
    std::stable_sort(out.begin(), out.end(), [](const SealCandidate& a, const SealCandidate& b) {
        if (a.kind != b.kind) return a.kind > b.kind;
        const bool la = a.health_fraction < 0.3f, lb = b.health_fraction < 0.3f;
        if (la != lb) return la;
        if (la) return support::total_less(a.health_fraction, b.health_fraction);
        return support::total_less(a.distance_squared, b.distance_squared);
    });
    return out;
}

// Stores the position and not the id, because the missiles are aimed at a point.
std::vector<SoulCandidate> soul_candidates(const combat::RunState& state, glm::vec3 player, float r,
                                           const physics::BlockWorld& world) {
    std::vector<SoulCandidate> out;
    for (const auto& e : state.enemies)
        if (live(e) && class_combat::length(e.position - player) <= r &&
            class_combat::clear_line(player, e.position, world))
            out.push_back({e.position, e.kind, class_combat::length_squared(e.position - player)});
    std::stable_sort(out.begin(), out.end(), [](const SoulCandidate& a, const SoulCandidate& b) {
        if (a.kind != b.kind) return a.kind > b.kind;
        return support::total_less(a.distance_squared, b.distance_squared);
    });
    return out;
}

// Queued point casts run last, so those added by the earlier handlers are resolved in the same
// step.
void update_reactive_abilities(combat::RunState& state, float dt, const combat::CombatConfig& config, glm::vec3 player,
                               const physics::BlockWorld& world) {
    spore_marks(state, dt, player);
    combo_finisher(state, dt, config, player, world);
    soulflame(state, player, world);
    hunters_mark(state, player);
    sentry(state, player);
    area_casts(state, config, world);
}

}  // namespace catalogue_reactive
