/*
 * Turns one player hit into its follow-on effects: rage and mark bookkeeping, class and talent
 * procs, extra strikes, areas, damage over time, healing and queued casts. on_player_hit sets the
 * order, and the helpers share state through extras(state), class_effects and the arsenal
 * statuses. Neighbours come from scan and its wrappers, and direct extra damage goes through deal.
 * Casts won by fire_talent_triggers are only appended to a queue here. The flags rage_releasing
 * and reactive_cast keep the damage of some effects from starting the same effects again.
 */
#include "combat/catalogue_talents.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "catalogues/items/arsenal.hpp"
#include "combat/amulet_combat.hpp"
#include "combat/arsenal_combat.hpp"
#include "combat/class_combat.hpp"
#include "combat/miner_combat.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "run/progression.hpp"
#include "support/stop.hpp"

namespace catalogue_talents {

namespace {

using class_combat::extras;

// An effect without a filter applies to every slot.
bool slot_passes(const TalentEffect& effect, std::uint64_t slot) {
    return !effect.filter || arsenal::matches_filter(*effect.filter, slot, false);
}

bool over_time_kind(std::uint64_t slot) {
    const std::uint8_t kind = arsenal::definition(slot).kind;
    return kind == 3 || kind == 6 || kind == 10;
}

// The talent engine's maximum health: the class's base health, 230 without a class row.
float trigger_max_health(const combat::RunState& state) {
    return progression::max_health_of(state.progress, progression::class_base_health(state.progress, 230.0f));
}

// A hit (kind 1) also satisfies effects asking for 0, for a critical (2 or 3), or for an over-time
// slot (4). Any other trigger must equal the effect's word 8 exactly.
bool matches(const combat::RunState& state, const TalentEffect& effect, TalentTrigger kind, std::uint64_t slot,
             bool critical) {
    const std::uint32_t t = word(effect, 8);
    if (kind == 1) return t == 0 || t == 1 || ((t == 2 || t == 3) && critical) || (t == 4 && over_time_kind(slot));
    if (t != kind) return false;
    // Word 9 is a share of maximum health, so 0.3 with 230 health passes only below 69.
    if (t == 9) return state.hp < word_float(effect, 9) * trigger_max_health(state);
    return true;
}

// A key that was never stored counts as ready, so cooldowns need no entry before their first use.
bool cooling(const combat::RunState& state, const std::string& key) {
    const auto& cooldowns = state.class_effects.talent_cooldowns;
    const auto found = cooldowns.find(key);
    return found != cooldowns.end() && found->second > 0.0f;
}

// Healing shares are taken from this figure, while the low-health trigger compares against
// trigger_max_health, so a change to one does not carry over to the other.
float forest_max_health(const combat::RunState& state, const combat::CombatConfig& config) {
    return class_combat::max_health(state, config);
}

// Returns each match as its id and its squared distance to reference, in the order of
// state.enemies. Callers that want a ranking pass the result through sorted.
Found scan(const combat::RunState& state, glm::vec3 centre, glm::vec3 reference, std::uint32_t excluded, float radius,
           bool skip_returning, const physics::BlockWorld& world) {
    Found found;
    for (const auto& e : state.enemies) {
        // The comparisons here and on the next line are negated so that a NaN health or distance
        // rejects the enemy instead of letting it through.
        if (!(e.hp > 0.0f) || e.id == excluded || (skip_returning && e.returning)) continue;
        // The radius is inclusive and is measured from centre, not from reference.
        if (!(class_combat::length(e.position - centre) <= radius)) continue;
        if (!class_combat::clear_line(centre, e.position, world)) continue;
        found.emplace_back(e.id, class_combat::length_squared(e.position - reference));
    }
    return found;
}

// Takes the list by value, so a fresh scan result can be passed straight in and returned without
// touching anything the caller holds.
Found sorted(Found found) {
    class_combat::sort_by_key(found);
    return found;
}

// Damage is reported as coming from the place of the original hit, whichever enemy receives it.
// The source is either derived from a slot or the fixed 12 that several procs pass.
void deal(combat::RunState& state, std::uint32_t target, float amount, const HitReport& hit,
          const combat::CombatConfig& config, std::size_t source) {
    amulet_combat::damage_mob(state, target, amount, hit.position.x, hit.position.z, config, 0, source);
}

// A null enemy counts as no boss, so callers may pass the result of find_enemy unchecked.
bool is_boss(const combat::Enemy* e) { return e && e->kind > 1; }

// --- parts of one hit --------------------------------------------------------------------------

void rage_step(combat::RunState& state, const combat::CombatConfig& config, const physics::BlockWorld& world) {
    auto& x = extras(state);
    // Reset before the ownership check, because any primary hit counts as combat even without slot
    // 18.
    x.out_of_combat = 0.0f;
    if (!class_combat::owns(state, 18)) return;
    // One hit moves at most 2 from reserve to meter. With 5 in reserve and 99 on the meter, 3 stay
    // in reserve and the meter stops at 100, the excess being lost.
    const float m = std::min(x.rage_reserve, 2.0f);
    x.rage_reserve -= m;
    x.rage_meter = std::min(x.rage_meter + m, 100.0f);
    arsenal_combat::release_rage(state, config, world);
}

// Explodes a spent mark around the enemy that was hit. An amulet fraction above zero adds a second
// blast over the same radius at that share of the damage.
void mark_burst(combat::RunState& state, const HitReport& hit, const combat::CombatConfig& config,
                const physics::BlockWorld& world) {
    auto& x = extras(state);
    // While this is set, on_player_hit treats hits as secondary and skips rage, marks and talents,
    // so a burst cannot set off further bursts. It must be cleared after the last damage_area
    // call.
    x.rage_releasing = true;
    // The blast is capped at 15% of the struck enemy's maximum health: with 200 health it deals no
    // more than 30.
    const float b = std::min(class_combat::hit_damage(state, 31), 0.15f * hit.max_hp);
    class_combat::emit(state, 31, ability_presentation::Phase::Pulse, hit.position, hit.position);
    const float radius = arsenal_combat::effect_radius(state, 31);
    forest_run::damage_area(state, hit.position, radius, b, 31, config, world);
    const float f = amulet_combat::second_explosion_fraction(state, 31);
    if (f > 0.0f) forest_run::damage_area(state, hit.position, radius, f * b, 31, config, world);
    extras(state).rage_releasing = false;
}

// A hit either spends a live mark or may place a new one, never both. Spending comes first and
// needs neither ownership of slot 31 nor a ready cooldown.
void mark_step(combat::RunState& state, const HitReport& hit, const combat::CombatConfig& config,
               const physics::BlockWorld& world) {
    auto& x = extras(state);
    if (const auto found = x.mark_times.find(hit.enemy); found != x.mark_times.end() && found->second > 0.0f) {
        // The mark is zeroed before the burst deals damage, so the burst cannot find it live
        // again. The entry stays in the map, which is why live marks are counted by time and not
        // by map size.
        found->second = 0.0f;
        mark_burst(state, hit, config, world);
        return;
    }
    if (!class_combat::owns(state, 31) || x.marking_cooldown > 0.0f) return;
    const combat::Enemy* target = combat::find_enemy(state, hit.enemy);
    // Only living enemies that are not bosses can be marked.
    if (!target || target->kind > 1 || !(target->hp > 0.0f)) return;
    const auto marked =
        std::count_if(x.mark_times.begin(), x.mark_times.end(), [](const auto& entry) { return entry.second > 0.0f; });
    // At most three marks are live at once.
    if (marked > 2) return;
    // The roll comes last, so hits that could not place a mark draw no random number.
    if (!(class_combat::roll(state) < 0.12f)) return;
    class_combat::emit(state, 31, ability_presentation::Phase::Trigger, x.player_position, hit.position);
    x.mark_times[hit.enemy] = 10.0f;
    x.marking_cooldown = progression::ability_cooldown(state.progress, 31, state.forest);
}

void combo_points(combat::RunState& state, const HitReport& hit) {
    if (!class_combat::owns(state, 64)) return;
    auto& x = extras(state);
    // Only whole points leave the meter, one per hit or two on a critical. A meter of 1.7 gives 1
    // on a critical and keeps 0.7. The outer max stops a negative meter from taking points away.
    const float g = std::max(std::min(std::floor(x.combo_meter), hit.critical ? 2.0f : 1.0f), 0.0f);
    x.combo_meter -= g;
    // Points stop at 5, but the meter has already paid, so hits at full points still drain it.
    x.combo_points = static_cast<std::uint8_t>(std::min(static_cast<float>(x.combo_points) + g, 5.0f));
}

// Spends one charge of a mark on the struck enemy to hit up to two others around it. The struck
// enemy is left out by the scan.
void spore_strike(combat::RunState& state, const HitReport& hit, const combat::CombatConfig& config,
                  const physics::BlockWorld& world) {
    if (!class_combat::owns(state, 109)) return;
    auto& marks = extras(state).faerie_marks;
    const auto mark = std::find_if(marks.begin(), marks.end(), [&](const class_combat::FaerieMark& m) {
        return m.enemy == hit.enemy && m.charges >= 1.0f;
    });
    if (mark == marks.end()) return;
    // The charge is paid before looking for targets, so it is used up even when nobody else is in
    // range.
    mark->charges -= 1.0f;
    const float w = 1.0f + class_combat::slot_mod(state, 109, 0) + class_combat::amulet_modifier(state, 109, 0);
    const float s = state.progress.slots[109].power;
    // The share of the hit grows with the square root of power and modifiers and tops out at 1.2,
    // reached when w * s is 2.25. With w and s both 1, a hit of 50 gives 40.
    const float c = std::min(0.8f * std::sqrt(w * s), 1.2f);
    const float e = class_combat::hit_damage(state, 109) * std::sqrt(s * w);
    // The slot's own scaled damage is a second ceiling, so a very large hit from another ability
    // cannot be passed on in full. The amulet bonus is applied after both ceilings.
    float strike = std::isnan(e) ? c * hit.damage : std::min(c * hit.damage, e);
    if (state.progress.equipment.amulet) {
        const auto& owned = *state.progress.equipment.amulet;
        strike *= 1.0f + amulets::effect_value(owned.index, owned.picks, 109);
    }
    const Found targets = sorted(scan_full_radius(state, hit, arsenal_combat::effect_radius(state, 109), world));
    // on_player_hit skips combo points and spore strikes while this is set, so these strikes
    // cannot spend more charges in a chain. Keep it set around every deal in the loop.
    extras(state).reactive_cast = true;
    for (std::size_t i = 0; i < targets.size() && i < 2; ++i) {
        const combat::Enemy* t = combat::find_enemy(state, targets[i].first);
        if (t) class_combat::emit(state, 109, ability_presentation::Phase::Hit, hit.position, t->position);
        deal(state, targets[i].first, strike, hit, config, amulet_combat::damage_source(109));
    }
    extras(state).reactive_cast = false;
}

// One entry exists per target, slot and tag. Applying it again restarts the time and keeps the
// stronger rate, so repeated hits refresh the effect instead of stacking it.
void talent_dot(combat::RunState& state, std::uint32_t target, std::uint64_t slot, std::uint32_t tag, float seconds,
                float per_second) {
    auto& dots = state.class_effects.spell_dots;
    for (auto& dot : dots)
        if (dot.target == target && dot.slot == slot && dot.spell == tag) {
            dot.remaining = seconds;
            dot.amount = std::max(dot.amount, per_second);
            return;
        }
    dots.push_back({seconds, 1.0, slot, tag, target, per_second});
}

// Bosses are frozen for a quarter of the time. A longer freeze already running is kept, and
// clearing windup drops the attack being prepared.
void stun_enemy(combat::Enemy& e, float seconds) {
    e.freeze = std::max(e.freeze, seconds * (e.kind > 1 ? 0.25f : 1.0f));
    e.windup = 0.0f;
}

// Applies each learned effect whose filter accepts the slot, with code choosing the behaviour and
// the words holding its parameters. What a word means therefore depends on the code.
void hit_time_effects(combat::RunState& state, const HitReport& hit, const combat::CombatConfig& config,
                      const physics::BlockWorld& world) {
    const auto effects = state.progress.talents.effects;  // shared; kept alive across the calls below
    const std::size_t source = amulet_combat::damage_source(hit.slot);
    for (const TalentEffect& effect : *effects) {
        if (!slot_passes(effect, hit.slot)) continue;
        const float r = effect.rank;
        const float v = effect.value;
        switch (effect.code) {
            case 4: {
                // A nonzero word 4 limits the splash to enemies that still carry a
                // damage-over-time entry from slot 89.
                if (word(effect, 4) != 0) {
                    const auto& dots = state.arsenal.dots;
                    const bool burning = std::any_of(dots.begin(), dots.end(), [&](const combat::WeaponDot& d) {
                        return d.enemy == hit.enemy && d.slot == 89 && d.remaining > 0.0;
                    });
                    if (!burning) break;
                }
                // The stored size is halved by the scan, so a word of 8 reaches 4 from the hit.
                for (const auto& [id, _] : sorted(scan_half_radius(state, hit, word_float(effect, 2), world)))
                    deal(state, id, r * v * hit.damage, hit, config, source);
                break;
            }
            // Scales with the target's maximum health, not the hit: value 0.01 at rank 3 deals 15
            // to an enemy with 500.
            case 5: deal(state, hit.enemy, v * hit.max_hp * r, hit, config, source); break;
            case 6: {
                const Found near = sorted(scan_half_radius(state, hit, 12.0f, world));
                // Bounded by the number of neighbours found, so the loop cannot run past the list.
                const std::size_t n = std::min<std::size_t>(word(effect, 1), near.size());
                for (std::size_t i = 0; i < n; ++i)
                    deal(state, near[i].first, r * word_float(effect, 2) * hit.damage, hit, config, source);
                break;
            }
            case 7: {
                if (hit.killed) break;
                if (!(r * v > class_combat::roll(state))) break;
                // Caps the repeats at 8 whatever the effect data says.
                const std::uint32_t strikes = std::min<std::uint32_t>(word(effect, 2), 8);
                for (std::uint32_t i = 0; i < strikes; ++i)
                    deal(state, hit.enemy, word_float(effect, 3) * hit.damage, hit, config, source);
                break;
            }
            case 8: {
                // Word 6 equal to 4 restricts the effect to over-time slots. The test precedes the
                // roll, so other slots draw no random number.
                if (word(effect, 6) == 4 && !over_time_kind(hit.slot)) break;
                if (!(class_combat::roll(state) < r * v)) break;
                const std::uint32_t sub = word(effect, 2);
                const float w3 = word_float(effect, 3);
                if (sub == 5) {
                    forest_run::heal(state, w3 * hit.damage, config.player.hp);
                } else if (sub == 6) {
                    forest_run::heal(state, w3 * forest_max_health(state, config), config.player.hp);
                } else {
                    auto& status = state.arsenal.statuses[hit.enemy];
                    combat::Enemy* e = combat::find_enemy(state, hit.enemy);
                    if (sub == 1) {
                        // Duration and strength are raised separately, so a weaker slow never
                        // shortens or softens the present one.
                        status.slow = std::max(status.slow, word_float(effect, 4));
                        status.slow_amount = std::max(status.slow_amount, w3);
                    } else if (sub == 2) {
                        status.root = std::max(status.root, w3 * (is_boss(e) ? 0.25f : 1.0f));
                    } else if (sub == 3) {
                        for (auto& en : state.enemies) {
                            // A guarded enemy cannot be frozen again by this effect, which
                            // prevents an endless freeze.
                            if (en.id != hit.enemy || en.freeze_guard > 0.0f) continue;
                            en.freeze = w3 * (en.kind > 1 ? 0.25f : 1.0f);
                            // The guard outlasts the freeze. A freeze of 2 sets a guard of 4; on a
                            // boss it becomes 0.5 with a guard of 4.5.
                            en.freeze_guard = en.freeze + (en.kind > 1 ? 4.0f : 2.0f);
                            en.windup = 0.0f;
                            break;
                        }
                    }
                }
                break;
            }
            case 9: {
                if (word(effect, 4) == 2 && !hit.critical) break;
                if (hit.killed) break;
                const float seconds = word_float(effect, 3);
                // The total is spread evenly over the duration: rank 2, a share of 0.3 and a hit
                // of 60 give 36, or 6 per second over 6 seconds.
                talent_dot(state, hit.enemy, hit.slot, word(effect, 1), seconds,
                           r * word_float(effect, 2) * hit.damage / seconds);
                break;
            }
            case 10: {
                if (!hit.killed || cooling(state, effect.key)) break;
                // A kill makes the slot that landed it ready again. The effect's value serves as
                // the wait before this can happen once more.
                state.cooldowns[hit.slot] = 0.0f;
                state.class_effects.talent_cooldowns[effect.key] = v;
                break;
            }
            case 15: {
                const std::uint32_t w0 = word(effect, 0);
                if (!hit.critical || w0 < 256 || w0 > 511) break;
                // The earlier buff of slot 135 is removed first, so criticals renew it and never
                // stack it.
                std::erase_if(state.arsenal.buffs, [](const combat::Buff& b) { return b.slot == 135; });
                const float seconds = word_float(effect, 3);
                state.arsenal.buffs.push_back({135, 9, r * v, seconds, seconds});
                break;
            }
            case 17: {
                if (!hit.critical || cooling(state, effect.key)) break;
                forest_run::heal(state, r * v * forest_max_health(state, config), config.player.hp);
                state.class_effects.talent_cooldowns[effect.key] = word_float(effect, 2);
                break;
            }
            default: break;
        }
    }
}

std::uint8_t school_of(std::uint64_t slot) { return arsenal::definition(slot).school; }

bool cooldown_free(const combat::RunState& state, const char* key) { return !cooling(state, key); }

// Splits into direct reactions per slot, then neighbour damage. favor and storm need different
// slots, so one hit never does both.
void class_three_procs(combat::RunState& state, const HitReport& hit, const combat::CombatConfig& config,
                       const physics::BlockWorld& world) {
    using class_combat::learned;
    const std::uint64_t s = hit.slot;
    bool favor = false;
    if (s == 35) {
        favor = learned(state, "divine_favor");
        if (hit.critical && learned(state, "daybreak") && cooldown_free(state, "daybreak")) {
            const auto& ref = arsenal::definition(36).reference;
            if (ref) miner_combat::queue_named_cast(state, "daybreak", 3.0f, *ref);
        }
    }
    float fraction = 0.4f;
    if (s == 37 && learned(state, "seal_of_command")) {
        favor = true;
        fraction = 0.6f;
    } else if (s == 32) {
        const float r = class_combat::talent_rank(state, "judgement_crusader");
        // Each rank adds 4% for 3.0, so rank 2 stores 0.08. Writing the entry replaces any earlier
        // vulnerability on that enemy.
        if (!hit.killed && r > 0.0f) extras(state).vulnerabilities[hit.enemy] = {3.0f, r * 0.04f};
    } else if (s == 34) {
        const float r = class_combat::talent_rank(state, "righteous_hammer");
        // Each rank adds a 10% chance to repeat the hit in full on the same enemy.
        if (r > 0.0f && class_combat::roll(state) < r * 0.1f)
            deal(state, hit.enemy, hit.damage, hit, config, amulet_combat::damage_source(s));
    } else if (s == 38 && learned(state, "hallowed_ground") && cooldown_free(state, "hallowed_ground")) {
        const auto& ref = arsenal::definition(32).reference;
        if (ref) miner_combat::queue_named_cast(state, "hallowed_ground", 4.0f, *ref);
    }
    if (hit.critical && learned(state, "art_of_war") && cooldown_free(state, "art_of_war") &&
        class_combat::roll(state) < 0.15f) {
        const auto& ref = arsenal::definition(33).reference;
        if (ref) miner_combat::queue_named_cast(state, "art_of_war", 1.0f, *ref);
    }
    const bool storm = s == 33 && learned(state, "divine_storm");
    if (!favor && !storm) return;
    // Storm searches within 2.5 and strikes everyone there for 20%, while favor searches within 6
    // and strikes the first two for 40% or 60%.
    const Found near = sorted(scan_near_hit(state, hit, storm, world));
    const std::size_t source = amulet_combat::damage_source(s);
    if (favor)
        for (std::size_t i = 0; i < near.size() && i < 2; ++i)
            deal(state, near[i].first, fraction * hit.damage, hit, config, source);
    if (storm)
        for (const auto& [id, _] : near) deal(state, id, 0.2f * hit.damage, hit, config, source);
}

// Collects sweep and area settings first and deals them afterwards, so a later talent can replace
// the area chosen by an earlier one. Roots and stuns come last and only for enemies the hit left
// alive.
void named_procs(combat::RunState& state, const HitReport& hit, const combat::CombatConfig& config,
                 const physics::BlockWorld& world) {
    using class_combat::learned;
    const std::uint64_t s = hit.slot;
    const std::uint8_t school = school_of(s);
    if (hit.critical && !hit.killed) {
        if (learned(state, "deep_wounds")) talent_dot(state, hit.enemy, s, 0, 6.0f, 0.8f * hit.damage / 6.0f);
        if (school == 2 && learned(state, "ignite"))
            talent_dot(state, hit.enemy, s, 0, 4.0f, 0.8f * hit.damage * 0.25f);
    }
    float sweep = 0.0f;
    if (learned(state, "sweeping_strikes") && (s == 0 || s == 3 || s == 12)) sweep = 0.7f;
    const bool split = learned(state, "presence_of_mind") && s == 21;
    if (split) sweep = 1.0f;
    float area_fraction = 0.0f, area_amount = 0.0f, area_radius = 0.0f;
    bool area = false, area_stun = false;
    if (s == 20 && learned(state, "splitting_ice")) {
        area = true, area_fraction = 1.0f, area_radius = 5.0f;
    } else if (s == 17 && learned(state, "shockwave") && state.class_effects.attack_marks[17] != state.attacks) {
        // Remembering the attack number lets one swing that strikes several enemies send out a
        // single shockwave.
        state.class_effects.attack_marks[17] = state.attacks;
        area = true, area_fraction = 0.4f, area_radius = 8.0f, area_stun = true;
    }
    if (learned(state, "flurry") && (s == 1 || s == 15) && !hit.killed)
        deal(state, hit.enemy, 0.4f * hit.damage, hit, config, 12);
    if (s == 13 && !hit.killed) {
        const float r = class_combat::talent_rank(state, "imp_demo_shout");
        if (r > 0.0f) extras(state).vulnerabilities[hit.enemy] = {6.0f, r * 0.05f};
    }
    auto& timers = state.class_effects.timers;
    if (hit.critical && school == 2 && learned(state, "hot_streak")) {
        auto& count = extras(state).fire_crit_count;
        count += 1;
        // The count keeps rising while the timer runs, so the first fire critical after it expires
        // can queue the cast at once. Firing clears the whole count, not just four.
        if (count >= 4 && timers[3] <= 0.0f) {
            count = 0;
            timers[3] = 0.5f;
            state.class_effects.cast_queue.push_back(29);
        }
    }
    if (hit.killed) {
        if (learned(state, "rampage")) {
            auto& chain = extras(state).kill_chain_count;
            chain += 1;
            // Every seventh kill queues slot 1; the chain is never reset here.
            if (chain % 7 == 0) state.class_effects.cast_queue.push_back(1);
        }
        if (learned(state, "mortal_wounds") && (s == 3 || s == 12) && timers[0] <= 0.0f) {
            state.cooldowns[s] = 0.0f;
            timers[0] = 1.0f;
        }
        if (school == 2 && learned(state, "pyroclasm") && timers[1] <= 0.0f) {
            timers[1] = 1.0f / 3.0f;
            // Replaces any area chosen above. The zero fraction keeps the amount from being
            // recomputed below, so a victim with 400 maximum health deals 100, within 3 after
            // area_hit halves the radius.
            area = true, area_fraction = 0.0f, area_amount = 0.25f * hit.max_hp, area_radius = 6.0f, area_stun = false;
        }
    }
    if (area_fraction > 0.0f) area_amount = area_fraction * hit.damage;
    if (area) area_hit(state, hit, area_amount, area_radius, area_stun, config, world);
    if (sweep > 0.0f) {
        const Found near = sorted(scan_six_around_hit(state, hit, world));
        if (!near.empty()) deal(state, near[0].first, sweep * hit.damage, hit, config, 12);
        // A split hit goes to one neighbour at full damage; a sweep reaches two at 70% each.
        if (!split && near.size() > 1) deal(state, near[1].first, sweep * hit.damage, hit, config, 12);
    }
    if (hit.killed) return;
    float root = 0.0f, stun = 0.0f;
    if (school == 4 && learned(state, "frostbite")) root = class_combat::roll(state) < 0.4f ? 1.5f : 0.0f;
    if (school == 2) {
        const float c = class_combat::talent_rank(state, "impact") * 0.02f;
        if (c > 0.0f) stun = c > class_combat::roll(state) ? 1.0f : 0.0f;
    }
    // The two depend on different schools, so at most one is above zero and the sum tests for
    // either.
    if (root + stun > 0.0f) {
        combat::Enemy* e = combat::find_enemy(state, hit.enemy);
        const float factor = is_boss(e) ? 0.25f : 1.0f;
        auto& status = state.arsenal.statuses[hit.enemy];
        status.root = std::max(status.root, root * factor);
        // The enemy may no longer be found after the damage above, so the pointer is checked
        // before writing to it.
        if (stun > 0.0f && e) {
            e->freeze = std::max(e->freeze, stun * factor);
            e->windup = 0.0f;
        }
    }
}

// Runs for hits of every class, including secondary ones, paced by the three effect timers.
void legacy_passives(combat::RunState& state, const HitReport& hit, const combat::CombatConfig& config,
                     const physics::BlockWorld& world) {
    auto& t = state.effect_timers;
    const bool cleave = miner_combat::legacy_flag(state, 1) && t[0] <= 0.0f;
    // The timer starts before the search, so a hit with no neighbour uses up the cleave as well.
    if (cleave) t[0] = 1.0f;
    bool burst = false;
    if (miner_combat::legacy_flag(state, 2)) {
        state.effect_counter = static_cast<std::uint8_t>(std::min<int>(state.effect_counter + 1, 8));
        // The counter waits at 8 while the timer runs, so a charged burst is delayed, not lost.
        if (state.effect_counter >= 8 && t[1] <= 0.0f) {
            burst = true;
            state.effect_counter = 0;
            t[1] = 1.0f;
        }
    }
    if (miner_combat::legacy_flag(state, 3) && hit.killed && t[2] <= 0.0f) {
        for (float& c : state.cooldowns) c = std::max(c - 0.25f, 0.0f);
        t[2] = 1.0f;
    }
    if (!cleave && !burst) return;
    const Found near = sorted(scan_close_to_hit(state, hit, burst, world));
    for (std::size_t i = 0; i < near.size(); ++i) {
        float fraction = 0.0f;
        // The stored distance is squared, and 1 squared is 1, so this is the same reach as the
        // narrow scan. An enemy that qualifies for both takes 0.6 of the hit: 30 from a hit of 50.
        if (cleave && near[i].second <= 1.0f) fraction += 0.2f;
        if (burst && i < 3) fraction += 0.4f;
        deal(state, near[i].first, fraction * hit.damage, hit, config, 12);
    }
}

}  // namespace

// Tests code 0 (chance) and code 1 (count) effects and queues their casts. Nothing fires during a
// forced cast or once 32 casts are waiting; that limit is checked on entry, not for each push.
void fire_talent_triggers(combat::RunState& state, TalentTrigger kind, std::uint64_t slot, bool critical) {
    auto& ce = state.class_effects;
    if (ce.forcing || ce.cast_queue.size() > 31) return;
    SUPPORT_ASSERT(slot < progression::WEAPON_COUNT);
    const auto effects = state.progress.talents.effects;
    for (const TalentEffect& effect : *effects) {
        if (effect.code != 0 && effect.code != 1) continue;
        if (!slot_passes(effect, slot)) continue;
        if (!matches(state, effect, kind, slot, critical)) continue;
        if (cooling(state, effect.key)) continue;
        if (word(effect, 8) == 3) {
            const auto found = ce.trigger_counts.find(effect.key);
            if (found != ce.trigger_counts.end() && found->second == state.attacks) continue;
            // Recorded before the chance is rolled, so a failed roll also uses up the effect's one
            // try for this attack.
            ce.trigger_counts[effect.key] = state.attacks;
        }
        if (effect.code == 1) {
            std::uint32_t& count = ce.trigger_counts[effect.key];
            count += 1;
            // Fires on the match that reaches word 1: with 3 there, two matches only count and the
            // third casts.
            if (count < word(effect, 1)) continue;
            count = 0;
        } else {
            const float chance = static_cast<float>(effect.rank) * effect.value;
            // A chance of 1 or more skips the roll. Rank 2 with value 0.15 succeeds on rolls below
            // 0.3.
            if (chance < 1.0f && !(class_combat::roll(state) < chance)) continue;
        }
        std::optional<std::uint64_t> cast;
        // Without a slot of its own, a same_spell effect repeats the slot that triggered it. Other
        // effects lacking a slot queue nothing and start no cooldown.
        if (effect.same_spell) cast = effect.proc_slot ? *effect.proc_slot : slot;
        else cast = effect.proc_slot;
        if (!cast) continue;
        ce.cast_queue.push_back(*cast);
        ce.talent_cooldowns[effect.key] = word_float(effect, 2);
    }
}

// Heals by a share of the damage with no chance roll: rank 2 with a share of 0.05 returns 4 from
// 40. Zero, negative and NaN amounts are ignored.
void on_damage_dealt(combat::RunState& state, std::uint64_t slot, float amount, float cap) {
    if (!(amount > 0.0f)) return;
    fire_talent_triggers(state, 4, slot, false);
    const auto effects = state.progress.talents.effects;
    for (const TalentEffect& effect : *effects) {
        if (effect.code != 8 || word(effect, 6) != 4 || word(effect, 2) != 5) continue;
        if (!slot_passes(effect, slot)) continue;
        forest_run::heal(state, static_cast<float>(effect.rank) * word_float(effect, 3) * amount, cap);
    }
}

// Leaves out returning enemies, unlike the scans below that pass false.
Found scan_near_hit(const combat::RunState& state, const HitReport& hit, bool close, const physics::BlockWorld& world) {
    return scan(state, hit.position, hit.position, hit.enemy, close ? 2.5f : 6.0f, true, world);
}
// The narrow reach of 1 must agree with the squared distance test in legacy_passives.
Found scan_close_to_hit(const combat::RunState& state, const HitReport& hit, bool wide,
                        const physics::BlockWorld& world) {
    return scan(state, hit.position, hit.position, hit.enemy, wide ? 4.0f : 1.0f, false, world);
}
Found scan_half_radius(const combat::RunState& state, const HitReport& hit, float radius,
                       const physics::BlockWorld& world) {
    return scan(state, hit.position, hit.position, hit.enemy, 0.5f * radius, true, world);
}
Found scan_full_radius(const combat::RunState& state, const HitReport& hit, float radius,
                       const physics::BlockWorld& world) {
    return scan(state, hit.position, hit.position, hit.enemy, radius, true, world);
}
Found scan_six_around_hit(const combat::RunState& state, const HitReport& hit, const physics::BlockWorld& world) {
    return scan(state, hit.position, hit.position, hit.enemy, 6.0f, false, world);
}
// No hit is needed here, so the caller names the enemy to leave out.
Found scan_six_around_point(const combat::RunState& state, glm::vec3 point, std::uint32_t excluded,
                            const physics::BlockWorld& world) {
    return scan(state, point, point, excluded, 6.0f, false, world);
}
Found scan_half_radius_around_point(const combat::RunState& state, glm::vec3 point, std::uint32_t excluded,
                                    float radius, const physics::BlockWorld& world) {
    return scan(state, point, point, excluded, 0.5f * radius, false, world);
}
// Copies the ids out before any damage, so area_hit never walks the enemy list while its own
// strikes may change it.
std::vector<std::uint32_t> area_hit_targets(const combat::RunState& state, const HitReport& hit, float radius,
                                            const physics::BlockWorld& world) {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, _] : scan(state, hit.position, hit.position, hit.enemy, 0.5f * radius, false, world))
        ids.push_back(id);
    return ids;
}

void area_hit(combat::RunState& state, const HitReport& hit, float amount, float radius, bool stun,
              const combat::CombatConfig& config, const physics::BlockWorld& world) {
    for (std::uint32_t id : area_hit_targets(state, hit, radius, world)) {
        deal(state, id, amount, hit, config, 12);
        if (!stun) continue;
        // Looked up again after the damage, because the enemy may be gone by then.
        if (combat::Enemy* e = combat::find_enemy(state, id)) stun_enemy(*e, 1.0f);
    }
}

// Entry point for one landed hit. Rage and marks go first, then class and talent effects, then the
// passives and amulet effects that secondary hits also receive.
void on_player_hit(combat::RunState& state, const HitReport& hit, const combat::CombatConfig& config,
                   const physics::BlockWorld& world) {
    // Read once on entry, so the flag being raised and cleared inside mark_step does not change
    // how this hit is classed.
    const bool secondary = extras(state).rage_releasing;
    if (!secondary) {
        extras(state).amulet_hit_tally = 0.0f;
        rage_step(state, config, world);
        mark_step(state, hit, config, world);
    }
    // Class 0 gets no talent processing, but the legacy passives and amulet effects below still
    // apply.
    if (state.progress.class_of != 0 && !secondary) {
        if (state.progress.class_of == 3) class_three_procs(state, hit, config, world);
        extras(state).companion_focus = hit.enemy;
        if (!extras(state).reactive_cast && !extras(state).rage_releasing) {
            combo_points(state, hit);
            spore_strike(state, hit, config, world);
        }
        fire_talent_triggers(state, 1, hit.slot, hit.critical);
        hit_time_effects(state, hit, config, world);
        named_procs(state, hit, config, world);
    }
    legacy_passives(state, hit, config, world);
    if (state.progress.equipment.amulet) amulet_combat::apply_hit_effects(state, hit, config, world);
}

}  // namespace catalogue_talents
