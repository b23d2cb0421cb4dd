/*
 * Casts the weapon slots 12 to 31 and runs what they leave behind: missiles, ground fields, damage
 * over time, shields, statuses and delayed strikes. `update_weapons` looks for ready slots,
 * `fire_class_slot` finds targets and pays for the cast, and the effect either lands at once
 * through `apply_weapon_hit` or is stored in `state.arsenal` or `extras(state)`. `update_effects`
 * then advances the stored objects by `dt` in a fixed order. A hit can start further effects and
 * so change the very lists being walked, which is why the loops here move a queue out first or
 * look entries up again by id.
 */
#include "combat/arsenal_combat.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "catalogues/items/arsenal.hpp"
#include "combat/amulet_combat.hpp"
#include "combat/catalogue_combat.hpp"
#include "combat/catalogue_reactive.hpp"
#include "combat/catalogue_talents.hpp"
#include "combat/class_combat.hpp"
#include "combat/companions.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "run/progression.hpp"
#include "support/float_order.hpp"
#include "support/saturate.hpp"
#include "support/stop.hpp"

namespace arsenal_combat {

namespace {

using ability_presentation::Phase;
using class_combat::extras;

const glm::vec3 UP{0.0f, 1.0f, 0.0f};

// Stable, so candidates at equal distance keep the enemy-list order in which `weapon_candidates`
// added them, and the choice of targets is repeatable.
void stable_sort_candidates(std::vector<Candidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return support::total_less(a.distance_squared, b.distance_squared);
    });
}

// Tests distance alone, bound included. Unlike `weapon_candidates` it asks for no clear line, so
// an enemy behind a wall counts too.
bool enemy_within(const combat::RunState& state, glm::vec3 player, float radius) {
    return std::any_of(state.enemies.begin(), state.enemies.end(), [&](const combat::Enemy& e) {
        return e.hp > 0.0f && class_combat::length(e.position - player) <= radius;
    });
}

// `chosen` is a snapshot from before the first hit, held by id. A candidate may have died from an
// earlier hit of the same cast by the time its turn comes.
void hit_candidates(combat::RunState& state, const std::vector<Candidate>& chosen, std::uint64_t slot, float damage,
                    glm::vec3 player, const combat::CombatConfig& config, const physics::BlockWorld& world) {
    for (const auto& c : chosen) apply_weapon_hit(state, c.enemy, slot, damage, player, config, world);
}

// Launches up to `n` missiles at the candidates' present positions. Slot 21 sends all `n` in a
// random target order, 0.12 s apart, and goes round again when targets run out: with n = 5 and two
// candidates the targets are 0, 1, 0, 1, 0 at delays 0 to 0.48 s. Other slots send at most one
// missile per candidate, nearest first. `candidates` is taken by value because the shuffle
// reorders it.
void send_missiles(combat::RunState& state, std::vector<Candidate> candidates, std::uint64_t slot, float damage,
                   std::uint64_t n, float acquisition, glm::vec3 player) {
    // The lower bound applies before the halving, so no missile is launched slower than 6.
    const float speed = std::max(arsenal::definition(slot).projectile_speed, 12.0f) * 0.5f;
    if (slot == 21) {
        // A Fisher-Yates shuffle from the back: place i - 1 swaps with one of the first i places.
        // It takes one draw per pass, so the number of candidates decides how far the run's random
        // sequence moves on.
        for (std::size_t i = candidates.size(); i >= 2; --i) {
            const std::uint32_t draw = combat::next_draw(state);
            // The largest draw, 4294967295, makes the quotient exactly i, one past the last valid
            // index; `% i` turns that into 0. The arithmetic is in double because a float cannot
            // hold every 32-bit draw.
            const std::size_t j =
                static_cast<std::size_t>(std::floor(static_cast<double>(i) * draw / 4294967295.0)) % i;
            std::swap(candidates[i - 1], candidates[j]);
        }
    } else {
        n = std::min<std::uint64_t>(n, candidates.size());
    }
    // Slot 21 does not lower `n` to the candidate count, so without this return the `h %
    // candidates.size()` below would divide by zero.
    if (candidates.empty()) return;
    auto& missiles = extras(state).missiles;
    // The limit covers all missiles in flight, not just this cast's, so a volley may be cut short.
    for (std::uint64_t h = 0; h < n && missiles.size() < class_combat::MAX_MISSILES; ++h) {
        const Candidate& target = candidates[h % candidates.size()];
        const float delay = slot == 21 ? 0.12f * static_cast<float>(h) : 0.0f;
        missiles.push_back(
            class_combat::aimed_missile(state, slot, player, target.position, speed, damage, acquisition, delay));
    }
}

void damage_over_time(combat::RunState& state, const std::vector<Candidate>& candidates, std::uint64_t n, float damage,
                      float duration) {
    const auto& def = arsenal::definition(16);
    const float b = std::max(def.duration / static_cast<float>(std::max<std::uint32_t>(def.ticks, 1)), 0.01f);
    // The time is rounded up to whole base intervals: at b = 1 a duration of 6.5 s runs for 7 s,
    // while the total damage still follows the 6.5.
    const float k = std::max(std::ceil(duration / b), 1.0f);
    const float speed = progression::total_bonuses(state.progress)[progression::STAT_DOT_SPEED];
    const std::uint32_t ticks = support::saturating_cast<std::uint32_t>(std::ceil((1.0f + speed) * k));
    const float interval = k * b / static_cast<float>(ticks);
    const float tick_damage = damage * (duration / def.duration) / static_cast<float>(ticks);
    const double remaining = static_cast<double>(ticks) * interval;
    for (std::size_t i = 0; i < candidates.size() && i < n; ++i)
        class_combat::renew_weapon_dot(state, 16, candidates[i].enemy, remaining, tick_damage, interval, ticks);
}

// A new cast overwrites both time and strength, so buffs do not stack. Slot and amulet modifiers
// are added together before they multiply: a row value of 0.2, modifiers summing to 0.5 and a buff
// strength of 0.1 give 0.2 * 1.5 * 1.1 = 0.33.
void damage_buff(combat::RunState& state, float duration) {
    const float strength = progression::total_bonuses(state.progress)[progression::STAT_BUFF_STRENGTH];
    const float effect = 1.0f + class_combat::slot_mod(state, 14, 6) + class_combat::amulet_modifier(state, 14, 6);
    state.arsenal.damage_buff_timer = duration;
    state.arsenal.damage_buff = (1.0f + strength) * (arsenal::definition(14).effect_value * effect);
}

// Puts down a field whose tick damage is fixed by the row's tick count, so a longer duration adds
// ticks rather than thinning them. With 8 ticks in 4 s and a duration of 6 s, n = 12, the interval
// is 0.5 s and each tick deals damage / 8, 1.5 times the damage in total. The first tick is due
// after 0.25 s.
void place_field(combat::RunState& state, const std::vector<Candidate>& candidates, std::uint64_t slot, float damage,
                 float duration, float radius) {
    auto& fields = state.arsenal.zones;
    if (fields.size() >= class_combat::MAX_GROUND_EFFECTS) return;
    const glm::vec3 spot = catalogue_combat::best_field_spot(state, candidates, radius);
    const auto& def = arsenal::definition(slot);
    const float t = static_cast<float>(std::max<std::uint32_t>(def.ticks, 1));
    const std::uint32_t n = std::max<std::uint32_t>(
        support::saturating_cast<std::uint32_t>(std::ceil(t * duration / std::max(def.duration, 0.01f))), 1);
    fields.push_back({.slot = slot,
                      .remaining = duration,
                      .position = spot,
                      .radius = radius,
                      .damage = damage / t,
                      .next_tick = 0.25,
                      .interval = duration / static_cast<double>(n),
                      .id = class_combat::next_object_id(state),
                      .ticks_left = n});
}

// Replaces whatever shield was up with `v` times maximum health and restarts the count of absorbed
// damage. `ice_barrier_active` keeps `update_weapons` from casting slot 30 again until
// `update_effects` clears it. The amulet's gains must come last, since the assignment to `shield`
// would wipe them out.
void absorb_shield(combat::RunState& state, float duration, const combat::CombatConfig& config) {
    auto& x = extras(state);
    const float v = progression::ability_effect_value(state.progress, 30);
    x.ice_barrier_active = true;
    const float m = class_combat::max_health(state, config);
    state.arsenal.shield = state.arsenal.shield_peak = v * m;
    state.arsenal.shield_timer = duration;
    x.shield_absorbed = 0.0f;
    amulet_combat::add_cast_shields(state, 30, m, true);
}

// The returned views point at string literals, so they stay valid however long a cue is kept.
std::string_view cue_of(std::uint64_t slot) {
    switch (slot) {
        case 12:
        case 15:
        case 17: return "attack_strong";
        case 14: return "level";
        case 16:
        case 19:
        case 25:
        case 29: return "fire_ignite";
        case 20:
        case 21: return "bow_shoot";
        case 30: return "heal";
        default: return "wind_impact";
    }
}

// Fires one ready slot. Every check for a target comes before `cast_bookkeeping`, so a slot with
// nothing to do keeps its cooldown and tries again on the next call.
void fire_class_slot(combat::RunState& state, std::uint64_t slot, const combat::CombatConfig& config, glm::vec3 player,
                     float yaw, const physics::BlockWorld& world) {
    const float r = effect_radius(state, slot);
    const auto& row = class_combat::ability_row(state, slot);
    // A slot with a radius but no range looks for targets within that radius. Otherwise half the
    // row's range counts, widened by the slot modifier: range 20 with a modifier of 0.25 gives
    // 12.5.
    const float acquisition =
        r > 0.0f && row.range == 0.0f ? r : (1.0f + class_combat::slot_mod(state, slot, 3)) * row.range * 0.5f;
    std::vector<Candidate> candidates = weapon_candidates(state, player, std::max(acquisition, 1.0f), false, world);
    // Slots 14 and 30 act on the player, so they need no target in reach, just a living enemy
    // within 15.
    const bool by_proximity = slot == 14 || slot == 30;
    if (by_proximity ? !enemy_within(state, player, 15.0f) : candidates.empty()) return;
    // The candidates are sorted, so the cast event points at the nearest one; the self casts point
    // at the player.
    const glm::vec3 to = by_proximity || candidates.empty() ? player : candidates.front().position;
    cast_bookkeeping(state, slot, progression::ability_cooldown(state.progress, slot, state.forest), player, to,
                     config);
    if (slot == 30) extras(state).shield_source = 30;
    // Damage, duration and target count are read after the bookkeeping, so whatever the cast
    // effects changed in the state already counts for this cast. Radius and candidates were
    // settled before it.
    const float d = class_combat::hit_damage(state, slot);
    const float t = progression::ability_duration(state.progress, slot);
    const std::uint64_t n = class_combat::target_count(state, slot);
    // The `min` keeps the end iterator inside the list when fewer candidates than `n` are in
    // reach.
    const auto nearest = [&] {
        return std::vector<Candidate>(candidates.begin(),
                                      candidates.begin() + std::min<std::size_t>(n, candidates.size()));
    };
    switch (slot) {
        case 12:
        case 15:
        case 17:
        case 26: hit_candidates(state, nearest(), slot, d, player, config, world); break;
        // These slots ignore `n` and strike every candidate in reach.
        case 13:
        case 22:
        case 23:
        case 28: hit_candidates(state, candidates, slot, d, player, config, world); break;
        case 27:
            keep_in_cone(candidates, player, yaw);
            hit_candidates(state, candidates, slot, d, player, config, world);
            break;
        case 14: damage_buff(state, t); break;
        case 16: damage_over_time(state, candidates, n, d, t); break;
        case 19:
        case 20:
        case 21:
        case 29: send_missiles(state, candidates, slot, d, n, acquisition, player); break;
        case 24:
        case 25:
            // `place_field` makes the same check, but returning here also skips the cue. The
            // cooldown has been set by this point, so the cast is spent.
            if (state.arsenal.zones.size() >= class_combat::MAX_GROUND_EFFECTS) return;  // no cue either
            place_field(state, candidates, slot, d, t, r);
            break;
        case 30: absorb_shield(state, t, config); break;
        default: break;
    }
    state.cues.push_back(cue_of(slot));
}

// --- the per-step objects --------------------------------------------------------------------

// A fire missile's hit bursts where the missile is.
void fireball_impact(combat::RunState& state, glm::vec3 at) {
    // With the explosion list full, both the burst and its sound are dropped; the damage has been
    // dealt by then.
    if (state.explosions.size() >= combat::MAX_EXPLOSIONS) return;
    state.explosions.push_back({class_combat::next_object_id(state), at, 0.0f, 0.65f});
    state.cues.push_back("fireball_impact");
}

// Moves the missiles along straight segments, striking enemies on the way until their hits or life
// run out or a wall stops them.
void fly_missiles(combat::RunState& state, float dt, const combat::CombatConfig& config,
                  const physics::BlockWorld& world) {
    // The list is taken out of the state because a hit may launch new missiles, and a `push_back`
    // into the vector being walked would invalidate the loop. The `clear` gives the moved-from
    // vector a defined, empty state.
    auto list = std::move(extras(state).missiles);
    extras(state).missiles.clear();
    std::vector<class_combat::Missile> kept;
    for (auto& m : list) {
        // A delay that ends within the step leaves the rest of the step for flying: with 0.02 s
        // left and dt = 0.05 the missile waits 0.02 s and flies 0.03 s.
        const float wait = std::min(m.delay, dt);
        m.delay -= wait;
        const float move = dt - wait;
        if (move <= 0.0f) {
            kept.push_back(std::move(m));
            continue;
        }
        const glm::vec3 old = m.position;
        m.position += m.velocity * move;
        m.life -= move;
        // `wall` is the fraction of the segment at which a block stops the missile. It limits the
        // hits, so enemies behind the wall are spared, and `m.hit` leaves out those this missile
        // has already struck.
        const auto wall = physics::segment_blocked(old, m.position, world, 0.05f);
        auto hits = collect_segment_hits(state.enemies, old, m.position, m.hit, wall);
        // The hits come in enemy-list order. Sorting them by their place on the path lets the
        // nearest use up `hits_left` first.
        class_combat::sort_by_key(hits);
        for (const auto& [id, _] : hits) {
            if (m.hits_left == 0) break;
            // The hit is dealt from `old`, where the step began, so its source lies on the side
            // the missile came from.
            if (m.companion) companions::companion_hit(state, *m.companion, id, m.damage, old.x, old.z, config, world);
            else apply_weapon_hit(state, id, m.slot, m.damage, old, config, world);
            if (m.slot == 19 || m.slot == 29) fireball_impact(state, m.position);
            m.hit.push_back(id);
            m.hits_left -= 1;
        }
        // Zero life is what keeps a stopped missile out of `kept`, even with hits left.
        if (wall) {
            m.position = old + (m.position - old) * *wall;
            m.life = 0.0f;
        }
        if (m.life > 0.0f && m.hits_left > 0) kept.push_back(std::move(m));
    }
    // Missiles launched during the hits above (procs) join after the ones already flying.
    auto& now = extras(state).missiles;
    kept.insert(kept.end(), now.begin(), now.end());
    now = std::move(kept);
}

// The pulse heals of the owned amulet for a field's slot, once per tick.
void pulse_heal(combat::RunState& state, std::uint64_t slot, const combat::CombatConfig& config) {
    // Without an owned amulet there is nothing to heal. Each matching effect heals by itself: a
    // fraction of 0.02, 200 maximum health and a scale of 1.5 give 6.
    const amulets::Definition* row = class_combat::owned_amulet(state);
    if (!row) return;
    const float m = class_combat::max_health(state, config);
    const float scale = class_combat::amulet_scale(state);
    for (const auto& effect : row->effects)
        if (const auto* heal = std::get_if<amulets::PulseHeal>(&effect); heal && heal->slot == slot)
            forest_run::heal(state, heal->fraction * m * scale, config.player.hp);
}

// The enemies a field tick strikes, nearest first; a sentry or totem without a radius of its
// own strikes only as many as the slot has targets.
std::vector<std::uint32_t> field_targets(const combat::RunState& state, std::uint64_t slot, glm::vec3 at,
                                         float radius) {
    // The ids arrive in enemy-list order, without enemies walking home. They are sorted by
    // distance only in the branch below, where the order decides who is cut.
    std::vector<std::uint32_t> targets = amulet_combat::mobs_in_radius(state.enemies, at, radius);
    const auto kind = arsenal::definition(slot).kind;
    if ((kind == 10 || kind == 11) && class_combat::ability_row(state, slot).radius == 0.0f) {
        order_by_distance(targets, at, state.enemies);
        std::uint64_t n = class_combat::target_count(state, slot);
        // Kind 11 strikes at most three however many targets the slot has: a count of 5 becomes 3,
        // a count of 2 stays 2.
        if (kind == 11) n = std::min<std::uint64_t>(n, 3);
        if (targets.size() > n) targets.resize(static_cast<std::size_t>(n));
    }
    return targets;
}

// The pointer holds only until the zone list next grows or shrinks, so callers look it up again
// after anything that deals damage. Null means the field is gone.
combat::Zone* find_zone(combat::RunState& state, std::uint32_t id) {
    auto& zones = state.arsenal.zones;
    const auto it = std::find_if(zones.begin(), zones.end(), [id](const combat::Zone& z) { return z.id == id; });
    return it == zones.end() ? nullptr : &*it;
}

// Runs each field's clock, lands the ticks that are due and removes fields whose time is up.
// Fields added by these hits are not in `ids` and start with the next step.
void tick_ground_effects(combat::RunState& state, float dt, const combat::CombatConfig& config,
                         const physics::BlockWorld& world) {
    const float speed = progression::total_bonuses(state.progress)[progression::STAT_DOT_SPEED];
    // Work on ids: a tick's hits may add or remove fields.
    std::vector<std::uint32_t> ids;
    for (const auto& f : state.arsenal.zones) ids.push_back(f.id);
    for (std::uint32_t id : ids) {
        combat::Zone* it = find_zone(state, id);
        if (!it) continue;
        // Capped at the time left, so a long step cannot run ticks beyond the field's life.
        const double step = std::min<double>(dt, it->remaining);
        it->remaining -= step;
        // Dot speed brings ticks forward but does not shorten the field's life. `ticks_left` still
        // bounds their number, so a fast field spends the same ticks sooner.
        it->next_tick -= step * (1.0 + speed);
        // A long step may owe several ticks. `next_tick` is raised by the interval instead of
        // reset, which carries the overshoot: at -0.05 with an interval of 0.5 it becomes 0.45.
        while (true) {
            combat::Zone* f = find_zone(state, id);
            // The small tolerance lets a tick due at the very end of the field's life land despite
            // rounding.
            if (!f || !(f->next_tick <= 0.00001) || f->ticks_left == 0) break;
            f->ticks_left -= 1;
            f->next_tick += std::max(f->interval, 0.1);
            // Copied out before any damage, because `f` may dangle once a hit adds or removes a
            // field. The tick was already paid for above for the same reason.
            const std::uint64_t slot = f->slot;
            const glm::vec3 at = f->position;
            const float radius = f->radius, damage = f->damage;
            // Runs before the targets are sought, so the field heals even when it strikes nobody.
            pulse_heal(state, slot, config);
            const std::vector<std::uint32_t> targets = field_targets(state, slot, at, radius);
            if (!targets.empty())
                if (const combat::Enemy* first = combat::find_enemy(state, targets.front()))
                    class_combat::emit(state, slot, Phase::Pulse, at, first->position);
            for (std::uint32_t target : targets) apply_weapon_hit(state, target, slot, damage, at, config, world);
        }
    }
    // Spent fields go; a totem that stood its time calls down its flame.
    std::vector<combat::Zone> expired;
    std::erase_if(state.arsenal.zones, [&](const combat::Zone& f) {
        // Time decides, not `ticks_left`: a field that has used its ticks stays until its time is
        // up.
        if (f.remaining > 0.0) return false;
        expired.push_back(f);
        return true;
    });
    for (const auto& f : expired) {
        if (arsenal::definition(f.slot).kind != 10) continue;
        class_combat::emit(state, f.slot, Phase::Expire, f.position, f.position);
        call_of_flame_trigger(state, f.id, f.slot, f.position, std::nullopt);
    }
}

// Lands the due ticks of weapon damage over time. They go straight to `damage_mob` rather than
// through `apply_weapon_hit`, so a tick does not renew the slot's slow, root or other status.
void tick_weapon_dots(combat::RunState& state, float dt, const combat::CombatConfig& config) {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> keys;
    for (const auto& d : state.arsenal.dots) keys.emplace_back(d.enemy, d.slot);
    for (const auto& [target, slot] : keys) {
        // Looks the entry up afresh on each use, since dealing damage may change the list and
        // invalidate an older iterator.
        const auto find = [&, target = target, slot = slot] {
            auto& dots = state.arsenal.dots;
            return std::find_if(dots.begin(), dots.end(),
                                [&](const combat::WeaponDot& d) { return d.enemy == target && d.slot == slot; });
        };
        auto it = find();
        if (it == state.arsenal.dots.end()) continue;
        const double step = std::min<double>(dt, it->remaining);
        it->remaining -= step;
        // Dot speed is not applied here, unlike for fields: `damage_over_time` has already worked
        // it into the interval and the tick count.
        it->next_tick -= step;
        while (true) {
            it = find();
            if (it == state.arsenal.dots.end() || !(it->next_tick <= 0.00001) || it->ticks_left == 0) break;
            it->ticks_left -= 1;
            it->next_tick += std::max(it->interval, 0.1);
            const float damage = it->damage;
            const combat::Enemy* e = class_combat::live_enemy(state, target);
            if (!e) break;
            const glm::vec3 at = e->position;
            class_combat::emit(state, slot, Phase::Pulse, at, at);
            const auto source = amulet_combat::damage_source(slot);
            const double before = state.damage_by_source[source];
            amulet_combat::damage_mob(state, target, damage, at.x, at.z, config, 0, source);
            // The gain of the source's counter is the damage that was really counted, and talents
            // and life steal go by that instead of the nominal `damage`.
            const float dealt = static_cast<float>(state.damage_by_source[source] - before);
            catalogue_talents::on_damage_dealt(state, slot, dealt, config.player.hp);
            const auto& def = arsenal::definition(slot);
            // Effect 5 returns a share of the damage as health, up to the maximum: 40 dealt at a
            // value of 0.1 heals 4.
            if (def.effect == 5)
                state.hp = std::min(state.hp + dealt * def.effect_value, class_combat::max_health(state, config));
        }
    }
    std::erase_if(state.arsenal.dots, [&](const combat::WeaponDot& d) {
        return !(d.remaining > 0.0) || !class_combat::live_enemy(state, d.enemy);
    });
}

// Turns the pool gathered for a shield burst into one area hit around the player.
void spend_shield_burst(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 player,
                        const physics::BlockWorld& world) {
    auto& x = extras(state);
    const float pool = x.shield_burst_pool;
    // Emptied before the damage, so anything the burst itself adds to the pool waits for the next
    // step.
    x.shield_burst_pool = 0.0f;
    if (!(pool > 0.0f)) return;
    // Used when the amulet has no `ShieldBurst`. Otherwise the first such effect counts, with its
    // radius halved.
    float radius = 5.0f;
    if (const amulets::Definition* row = class_combat::owned_amulet(state))
        for (const auto& effect : row->effects)
            if (const auto* burst = std::get_if<amulets::ShieldBurst>(&effect)) {
                radius = burst->radius * 0.5f;
                break;
            }
    // The paladin's nova carries the burst once the class has learned to shape it.
    std::uint64_t s = 22;
    if (class_combat::learned(state, "hammer_righteous") || class_combat::learned(state, "divine_aegis"))
        if (const auto nova = arsenal::slot_of("holy_nova")) s = *nova;
    // While this is set `release_rage` returns at once, so hits of the burst cannot set off a rage
    // release inside it.
    x.rage_releasing = true;
    forest_run::damage_area(state, player, radius, pool, s, config, world);
    extras(state).rage_releasing = false;
    state.swing_timers[22] = 0.25f;
}

// Runs down the timed buffs and pays out those of kind 6 evenly over their total time. A value of
// 0.3 over 6 s with 200 maximum health heals 1 in a step of 0.1 s and 60 in the end. Capping the
// step at the time left keeps the last one from paying too much.
void heal_over_time(combat::RunState& state, float dt, const combat::CombatConfig& config) {
    float healed = 0.0f;
    const float m = class_combat::max_health(state, config);
    for (auto& b : state.arsenal.buffs) {
        const float s = std::min(dt, b.seconds_left);
        b.seconds_left -= s;
        if (b.kind == 6) healed += b.value * m * s / std::max(b.total, 0.01f);
    }
    std::erase_if(state.arsenal.buffs, [](const combat::Buff& b) { return !(b.seconds_left > 0.0f); });
    forest_run::heal(state, healed, config.player.hp);
}

// A piston strike shows its impact after 0.18 s and is done at 0.4 s.
void play_piston_pushes(combat::RunState& state, float dt) {
    auto& pushes = extras(state).piston_pushes;
    for (auto& p : pushes) {
        const float before = p.timer;
        p.timer += dt;
        // Comparing the timer before and after the step catches the crossing of 0.18 s exactly
        // once, whatever the length of the step.
        if (before <= 0.18f && p.timer > 0.18f) class_combat::emit(state, 78, Phase::Retract, p.spot, p.target);
    }
    std::vector<class_combat::PistonPush> done;
    std::erase_if(extras(state).piston_pushes, [&](const class_combat::PistonPush& p) {
        if (p.timer < 0.4f) return false;
        done.push_back(p);
        return true;
    });
    // Passes on the push's damage and the number of enemies struck, which limit the flame strike
    // that follows.
    for (const auto& p : done) call_of_flame_trigger(state, p.enemy, 78, p.target, std::pair{p.damage, p.struck});
}

// Sets off the strikes whose delay has run out. The queue is moved out first, as the damage may
// queue new strikes; those join behind the waiting ones and are looked at in the next step.
void resolve_flame_strikes(combat::RunState& state, float dt, const combat::CombatConfig& config,
                           const physics::BlockWorld& world) {
    auto strikes = std::move(extras(state).flame_strikes);
    extras(state).flame_strikes.clear();
    std::vector<class_combat::FlameStrike> waiting;
    for (auto& strike : strikes) {
        strike.delay -= dt;
        if (strike.delay > 0.0f) {
            waiting.push_back(strike);
            continue;
        }
        class_combat::emit(state, 86, Phase::Trigger, strike.position, strike.position);
        // Holds back `release_rage` for the duration of the area damage, as in
        // `spend_shield_burst`.
        extras(state).rage_releasing = true;
        forest_run::damage_area(state, strike.position, effect_radius(state, 86), strike.damage, 86, config, world);
        extras(state).rage_releasing = false;
        state.swing_timers[86] = 0.25f;
    }
    auto& now = extras(state).flame_strikes;
    waiting.insert(waiting.end(), now.begin(), now.end());
    now = std::move(waiting);
}

// The queued redemption bursts whose time has come.
void fire_redemption_bursts(combat::RunState& state, const combat::CombatConfig& config,
                            const physics::BlockWorld& world) {
    const auto slot = arsenal::slot_of("redemption");
    if (!slot) return;
    auto queued = std::move(state.arsenal.bursts);
    state.arsenal.bursts.clear();
    std::vector<combat::Burst> waiting;
    for (const auto& burst : queued) {
        // `time` is a moment on the run's clock, not a countdown, so waiting bursts need no
        // update.
        if (burst.time > state.elapsed) {
            waiting.push_back(burst);
            continue;
        }
        class_combat::emit(state, *slot, Phase::Trigger, burst.point, burst.point);
        // Set just for the time of the damage below, so code that runs inside it can tell that it
        // is in a burst and how deep. It must be reset, or later hits would count as part of the
        // burst.
        state.arsenal.burst_depth = burst.depth;
        forest_run::damage_area(state, burst.point, effect_radius(state, *slot), class_combat::hit_damage(state, *slot),
                                *slot, config, world);
        state.arsenal.burst_depth.reset();
        state.swing_timers[*slot] = 0.25f;
    }
    auto& now = state.arsenal.bursts;
    waiting.insert(waiting.end(), now.begin(), now.end());
    now = std::move(waiting);
}

// Bloodrage gathers charge over time; the player's hits move it into the meter.
void gather_rage(combat::RunState& state, float dt) {
    // The reserve fills at 100 per cooldown and holds half a second's worth, but at least 2. A
    // cooldown of 10 s gives 10 per second and a cap of 5; one of 50 s gives 2 per second and a
    // cap of 2.
    const float cooldown =
        std::max(progression::ability_cooldown(state.progress, 18, state.forest), arsenal::cooldown_floor(18));
    auto& x = extras(state);
    x.rage_reserve = std::min(x.rage_reserve + dt * 100.0f / cooldown, std::max(50.0f / cooldown, 2.0f));
    // After 3 s out of combat the meter drains by 15 per second, so a meter at 100 is empty in
    // under 7 s.
    if (x.out_of_combat > 3.0f) x.rage_meter = std::max(x.rage_meter - 15.0f * dt, 0.0f);
}

// Holds, roots, slows and the rest wear off; entries of dead enemies or with nothing left go.
void run_down_statuses(combat::RunState& state, float dt) {
    const auto lower = [dt](float& t) { t = std::max(t - dt, 0.0f); };
    for (auto it = state.arsenal.statuses.begin(); it != state.arsenal.statuses.end();) {
        combat::Status& s = it->second;
        lower(s.flee);
        lower(s.slow);
        lower(s.root);
        lower(s.weaken);
        lower(s.hold);
        // A spent timer takes its strength with it, so a later weaker effect is not raised to it.
        if (s.slow == 0.0f) s.slow_amount = 0.0f;
        if (s.weaken == 0.0f) s.weaken_amount = 0.0f;
        // Comparing with exactly zero works because `lower` clamps each timer to 0.
        const bool spent = s.flee == 0.0f && s.slow == 0.0f && s.root == 0.0f && s.weaken == 0.0f && s.hold == 0.0f;
        const combat::Enemy* e = combat::find_enemy(state, it->first);
        // `erase` returns the next entry, so the loop advances in either case without touching an
        // invalid iterator.
        it = spent || !e || !(e->hp > 0.0f) ? state.arsenal.statuses.erase(it) : std::next(it);
    }
}

// The (enemy, slot) pairs with weapon damage over time still running.
void rebuild_afflictions(combat::RunState& state) {
    // Built anew from the dots each step, before their ticks, so a dot that runs out in this step
    // is still listed.
    auto& afflictions = state.arsenal.afflictions;
    afflictions.clear();
    for (const auto& d : state.arsenal.dots)
        if (d.remaining > 0.0) afflictions.try_emplace({d.enemy, d.slot});
}

}  // namespace

// Returns the living enemies within reach and in clear sight, nearest first. The reach is at least
// 1 even for a smaller radius. Positions are copies, so they show where the enemies stood at the
// time of the call.
std::vector<Candidate> weapon_candidates(const combat::RunState& state, glm::vec3 player, float radius,
                                         bool skip_returning, const physics::BlockWorld& world) {
    std::vector<Candidate> out;
    const float reach = std::max(radius, 1.0f);
    for (const auto& e : state.enemies) {
        if (!(e.hp > 0.0f) || (skip_returning && e.returning)) continue;
        // Written as a negated comparison so that a distance that is not a number rejects the
        // enemy as well.
        if (!(class_combat::length(e.position - player) <= reach)) continue;
        if (!class_combat::clear_line(player, e.position, world)) continue;
        out.push_back({e.id, e.position, class_combat::length_squared(e.position - player)});
    }
    stable_sort_candidates(out);
    return out;
}

// Keeps candidates within 60 degrees of the facing direction, where the dot product is at least
// 0.5; yaw 0 faces -z. The facing is level but the direction to the enemy is not, so height
// counts: 3 ahead and 4 up gives 0.6 and stays, 3 ahead and 6 up gives about 0.45 and goes.
void keep_in_cone(std::vector<Candidate>& candidates, glm::vec3 player, float yaw) {
    const glm::vec3 facing(-std::sin(yaw), 0.0f, -std::cos(yaw));
    std::erase_if(candidates, [&](const Candidate& c) {
        const glm::vec3 to = class_combat::unit_or_zero(c.position - player);
        return !(facing.x * to.x + facing.y * to.y + facing.z * to.z >= 0.5f);
    });
}

// Sorts `ids` in place by distance to `point`. Every id must belong to an entry of `enemies`, dead
// or alive; an unknown one fails the assertion. Squared distances are enough, as they sort the
// same way.
void order_by_distance(std::vector<std::uint32_t>& ids, glm::vec3 point, const std::vector<combat::Enemy>& enemies) {
    std::vector<std::pair<std::uint32_t, float>> keyed;
    for (std::uint32_t id : ids) {
        const auto found =
            std::find_if(enemies.begin(), enemies.end(), [id](const combat::Enemy& e) { return e.id == id; });
        SUPPORT_ASSERT(found != enemies.end());
        keyed.emplace_back(id, class_combat::length_squared(found->position - point));
    }
    class_combat::sort_by_key(keyed);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = keyed[i].first;
}

void cast_effects(combat::RunState& state, std::uint64_t slot, float player_hp) {
    arsenal_combat::on_cast(state, slot, player_hp);
}

// Records a cast: cooldown, swing time, attack count, cast effects and, unless `emit_event` is
// off, the cast event. The cooldown is set before `cast_effects`, so a change made to it there is
// not overwritten.
void cast_bookkeeping(combat::RunState& state, std::uint64_t slot, float cooldown, glm::vec3 from, glm::vec3 to,
                      const combat::CombatConfig& config, bool emit_event) {
    auto& x = extras(state);
    state.cooldowns[slot] = cooldown;
    state.swing_timers[slot] = 0.25f;
    // `last_slot` changes only once `last_cast_time` has run out. Of several slots cast in one
    // step, the first one is kept.
    if (x.last_cast_time <= 0.0f) {
        state.last_slot = slot;
        extras(state).last_cast_time = 1.0f;
    }
    state.attacks += 1;
    cast_effects(state, slot, config.player.hp);
    if (emit_event) class_combat::emit(state, slot, Phase::Cast, from, to);
}

// Tries the slots in ascending order, so lower slots act first and later ones see the enemies they
// left alive.
void update_weapons(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 player, float yaw,
                    const physics::BlockWorld& world) {
    for (std::uint64_t slot = 12; slot < 32; ++slot) {
        // Read again on each pass, so an exclusive slot set or lifted by one cast already counts
        // for the next slot.
        const auto& forced = state.class_effects.exclusive_slot;
        if (forced && *forced != slot) continue;
        if (!class_combat::owns(state, slot) || state.cooldowns[slot] > 0.0f) continue;
        // Slot 18 goes off through `release_rage` when the meter is full, and `fire_class_slot`
        // has no case for 31.
        if (slot == 18 || slot == 31) continue;
        if (slot == 30 && extras(state).ice_barrier_active) continue;
        fire_class_slot(state, slot, config, player, yaw, world);
    }
    catalogue_combat::update_abilities(state, config, player, yaw, world);
}

// Lands one hit of a slot: damage first, then what the hit gives the player, then the status on
// the enemy. The counter is read before and after the damage, so life steal follows what was
// counted.
void apply_weapon_hit(combat::RunState& state, std::uint32_t enemy, std::uint64_t slot, float damage, glm::vec3 from,
                      const combat::CombatConfig& config, const physics::BlockWorld& world) {
    const auto source = amulet_combat::damage_source(slot);
    const double before = state.damage_by_source[source];
    forest_run::damage_enemy(state, enemy, damage, slot, from, config, world);
    const auto& def = arsenal::definition(slot);
    const float m = class_combat::max_health(state, config);
    if (def.effect == 5) {
        const float dealt = static_cast<float>(state.damage_by_source[source] - before);
        state.hp = std::min(state.hp + dealt * def.effect_value, m);
    } else if (def.effect == 6 && slot > 31) {
        // Heals a fixed share of maximum health per hit, however much damage it dealt.
        state.hp = std::min(state.hp + progression::ability_effect_value(state.progress, slot) * m, m);
    } else if (def.effect == 7 && slot > 31) {
        auto& a = state.arsenal;
        // Takes the larger shield instead of adding: 30 standing against 0.1 of 200 health stays
        // at 30.
        a.shield = std::max(a.shield, progression::ability_effect_value(state.progress, slot) * m);
        a.shield_peak = std::max(a.shield_peak, a.shield);
        // `update_effects` removes a shield whose timer is 0. Infinity stays infinity when `dt` is
        // subtracted, so this shield lasts until it is used up.
        a.shield_timer = std::numeric_limits<float>::infinity();
        extras(state).shield_source = slot;
    }
    apply_weapon_status(state, enemy, slot);
}

// Puts the slot's status on an enemy that survived the hit. `g` scales strength, and also the
// length of roots, freezes and holds; `u` scales the time of slows and weakenings.
void apply_weapon_status(combat::RunState& state, std::uint32_t enemy, std::uint64_t slot) {
    combat::Enemy* first = combat::find_enemy(state, enemy);
    combat::Enemy* alive = nullptr;
    for (auto& e : state.enemies)
        if (e.id == enemy && e.hp > 0.0f) {
            alive = &e;
            break;
        }
    // Must come before `statuses[enemy]`, which creates an entry when there is none. An entry left
    // empty by a slot without a status is removed by `run_down_statuses`.
    if (!alive) return;
    // Kinds above 1 take a quarter of roots and freezes and are immune to holds.
    const bool strong = first && first->kind > 1;
    const auto& def = arsenal::definition(slot);
    const float g = 1.0f + class_combat::slot_mod(state, slot, 6) + class_combat::amulet_modifier(state, slot, 6);
    const float u = 1.0f + class_combat::slot_mod(state, slot, 4);
    auto& status = state.arsenal.statuses[enemy];
    switch (def.effect) {
        case 1:
            // Time and amount are raised separately, so a short strong slow on top of a long weak
            // one gives the long time at the strong amount. The amount is capped at 1.
            status.slow = std::max(status.slow, u * def.effect_duration);
            status.slow_amount = std::max(status.slow_amount, std::min(g * def.effect_value, 1.0f));
            break;
        case 2: {
            const float r = g * def.effect_value * (strong ? 0.25f : 1.0f);
            // Only a root at least as long as the one running replaces it, together with its
            // school and source. A value of 4 with g = 1.25 roots for 5 s, or 1.25 s on a strong
            // enemy.
            if (r >= status.root) {
                status.root = r;
                status.root_school = def.school;
                status.root_source = slot;
            }
            break;
        }
        case 3:
            if (first) {
                // The freeze is kept on the enemy itself, not in `status`, so `run_down_statuses`
                // does not lower it.
                first->freeze = std::max(first->freeze, g * def.effect_value * (strong ? 0.25f : 1.0f));
                first->windup = 0.0f;
            }
            break;
        case 4:
            if (strong) break;
            status.hold = std::max(status.hold, g * def.effect_value);
            if (first) first->windup = 0.0f;
            break;
        case 10:
            status.weaken = std::max(status.weaken, u * def.effect_duration);
            status.weaken_amount = std::max(status.weaken_amount, std::min(g * def.effect_value, 1.0f));
            break;
        default: break;
    }
}

// Sets off slot 18 around the player once the meter reaches 100. Meter and cooldown are spent only
// when a living enemy is in reach and in clear sight, so a full meter waits for a target.
void release_rage(combat::RunState& state, const combat::CombatConfig& config, const physics::BlockWorld& world) {
    auto& x = extras(state);
    if (state.progress.ranks[33] == 0 || !(x.rage_meter >= 100.0f) || state.cooldowns[18] > 0.0f || x.rage_releasing)
        return;
    const float r = effect_radius(state, 18);
    // The position stored by `update_effects` at the start of the step, since this function is not
    // given the player's.
    const glm::vec3 at = x.player_position;
    const bool target = std::any_of(state.enemies.begin(), state.enemies.end(), [&](const combat::Enemy& e) {
        return e.hp > 0.0f && class_combat::length(e.position - at) <= r &&
               class_combat::clear_line(at, e.position, world);
    });
    if (!target) return;
    // Emptied before the damage, so charge gained from the blast's own hits counts towards the
    // next release.
    x.rage_meter = 0.0f;
    state.cooldowns[18] = progression::ability_cooldown(state.progress, 18, state.forest);
    class_combat::emit(state, 18, Phase::Trigger, at, at);
    state.swing_timers[18] = 0.25f;
    state.last_slot = 18;
    state.attacks += 1;
    x.rage_releasing = true;
    forest_run::damage_area(state, at, r, class_combat::hit_damage(state, 18), 18, config, world);
    extras(state).rage_releasing = false;
}

// Half the row's radius, scaled by the slot modifier, the slot's own area and the summed area
// bonuses. A radius of 10, a modifier of 0.2, a slot area of 1.1 and bonuses of 0.1 and 0.15 give
// 1.2 * 5.5 * 1.25 = 8.25. A row radius of 0 stays 0, and `fire_class_slot` then goes by range.
float effect_radius(const combat::RunState& state, std::uint64_t slot) {
    SUPPORT_ASSERT(slot < progression::WEAPON_COUNT);
    const float area = progression::total_bonuses(state.progress)[progression::STAT_AREA];
    return (1.0f + class_combat::slot_mod(state, slot, 3)) *
           (class_combat::ability_row(state, slot).radius * 0.5f * state.progress.slots[slot].area) *
           (1.0f + area + class_combat::amulet_area_bonus(state, slot));
}

// Returns id and place along the segment for each living enemy it meets, in enemy-list order;
// callers that need the path order sort the result.
std::vector<std::pair<std::uint32_t, float>> collect_segment_hits(const std::vector<combat::Enemy>& enemies,
                                                                  glm::vec3 start, glm::vec3 end,
                                                                  std::span<const std::uint32_t> excluded,
                                                                  std::optional<float> limit) {
    std::vector<std::pair<std::uint32_t, float>> hits;
    for (const auto& e : enemies) {
        if (!(e.hp > 0.0f)) continue;
        if (std::find(excluded.begin(), excluded.end(), e.id) != excluded.end()) continue;
        const auto hit = combat::segment_hits_enemy(start, end, std::nullopt, e);
        if (!hit) continue;
        // Strict, so an enemy met at the very point of the limit is not hit.
        if (limit && !(hit->second < *limit)) continue;
        hits.push_back(*hit);
    }
    return hits;
}

// Advances everything that outlasts a cast by one step. The order matters: the player's position
// is stored before `release_rage` reads it, and statuses run down before this step's hits, so new
// ones start at full length. Rage is checked after missiles, fields and dots, so charge they add
// can go off in the same step.
void update_effects(combat::RunState& state, float dt, const combat::CombatConfig& config, glm::vec3 player,
                    const physics::BlockWorld& world) {
    ability_presentation::age_events(state.presentation, dt);
    extras(state).player_position = player;
    class_combat::run_down(extras(state), dt);
    spend_shield_burst(state, config, player, world);
    auto& a = state.arsenal;
    a.damage_buff_timer = std::max(a.damage_buff_timer - dt, 0.0f);
    if (a.shield_timer > 0.0f) {
        a.shield_timer = std::max(a.shield_timer - dt, 0.0f);
        if (a.shield_timer == 0.0f) {
            a.shield = 0.0f;
            extras(state).ice_barrier_active = false;
        }
    } else if (a.shield > 0.0f) {
        a.shield = 0.0f;
        extras(state).ice_barrier_active = false;
    }
    extras(state).out_of_combat += dt;
    gather_rage(state, dt);
    run_down_statuses(state, dt);
    fly_missiles(state, dt, config, world);
    rebuild_afflictions(state);
    tick_ground_effects(state, dt, config, world);
    tick_weapon_dots(state, dt, config);
    release_rage(state, config, world);
    // Runs before the flame strikes, so a strike queued here with no delay goes off in the same
    // step.
    play_piston_pushes(state, dt);
    resolve_flame_strikes(state, dt, config, world);
    for (auto& link : state.arsenal.links) link.life -= dt;
    std::erase_if(state.arsenal.links, [](const forest_run::Link& l) { return l.life <= 0.0f; });
    heal_over_time(state, dt, config);
    catalogue_reactive::update_reactive_abilities(state, dt, config, player, world);
    fire_redemption_bursts(state, config, world);
}

// Queues a flame strike when an object of slot 78, 82 or 83 ends. An id triggers once for as long
// as it is among the last 256 remembered.
void call_of_flame_trigger(combat::RunState& state, std::uint32_t id, std::uint64_t source, glm::vec3 position,
                           std::optional<std::pair<float, std::uint64_t>> cap) {
    if (source != 78 && source != 82 && source != 83) return;
    auto& seen = extras(state).flame_sources;
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) return;
    if (seen.size() >= 256) seen.erase(seen.begin());
    // Remembered before the rank check, so an id first seen without the talent does not trigger
    // later once it has been learned.
    seen.push_back(id);
    if (state.progress.ranks[101] == 0) return;
    float damage = class_combat::hit_damage(state, 86);
    if (cap)
        damage =
            std::min(0.2f * damage, 0.25f * cap->first) / static_cast<float>(std::max<std::uint64_t>(cap->second, 1));
    extras(state).flame_strikes.push_back({position, damage, 0.0f});
    const float second = amulet_combat::second_explosion_fraction(state, 86);
    // The second explosion follows 0.15 s later at the same spot with a share of the first one's
    // damage, after any cap: 5 at a fraction of 0.5 gives 2.5.
    if (second > 0.0f) extras(state).flame_strikes.push_back({position, damage * second, 0.15f});
}

}  // namespace arsenal_combat
