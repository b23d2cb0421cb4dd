// Kills and their rewards, pickups, chests, experience and levels, level-up offers, loot choices
// and picks.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "catalogues/classes/class_registry.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "catalogues/items/class_gear.hpp"
#include "catalogues/items/equipment.hpp"
#include "run/combat_calls.hpp"
#include "run/forest_run.hpp"
#include "run/forest_run_detail.hpp"
#include "run/loot.hpp"
#include "support/number_format.hpp"
#include "support/saturate.hpp"
#include "support/stop.hpp"
#include "support/xorshift.hpp"

namespace forest_run {

using combat::Enemy;
using combat::RunState;
using support::saturating_add;

namespace {

// Takes dead enemies out of the run, pays for their deaths and carries that payout through to the
// player's picks. resolve_kill moves the enemy out of the list, runs the on-kill effects on that
// record and drops pickups by enemy kind. collect_pickups later turns XP pickups into grant_xp
// calls, which raise the level and roll cards, while chests and guardians queue loot sources for
// open_loot_choice. choose_offer applies a pick and then opens whatever waits next, level-ups
// ahead of queued loot. The fields pending, loot and loot_queue in state.progress together decide
// which choice the player faces.
constexpr std::size_t PICKUP_MERGE_LIMIT = 1800;
constexpr std::uint32_t LEVEL_CAP = 99;
// Equals xp_needed(99): 0.35 * 98 * 98 + 4 * 98 + 5 = 3758.4, rounded to 3758. Keep the two in
// step if the curve or the cap changes.
constexpr std::uint32_t XP_AT_CAP = 3758;

// The owned amulet's definition, or nullptr.
const amulets::Definition* held_amulet(const RunState& state) {
    // An index past the definition table counts as holding no amulet, so callers need only test
    // for nullptr.
    const auto& held = state.progress.equipment.amulet;
    if (!held || held->index >= amulets::DEFINITIONS->size()) return nullptr;
    return &(*amulets::DEFINITIONS)[held->index];
}

// An effect without a filter accepts any slot.
bool passes_filter(const std::optional<class_progression::SpellFilter>& filter, std::uint64_t slot) {
    return !filter || arsenal::matches_filter(*filter, slot, false);
}

void explode_around(RunState& state, const Enemy& dead, float amount, float radius_yards,
                    const combat::CombatConfig& config) {
    // Radii come in yards and are halved for world distance, so 8 yards reach 4 units.
    const float radius = radius_yards * 0.5f;
    std::vector<std::uint32_t> ids;
    for (const auto& e : state.enemies)
        if (e.hp > 0.0f && !e.returning && detail::length(e.position - dead.position) <= radius) ids.push_back(e.id);
    for (std::uint32_t id : ids)
        combat_calls::damage_mob(state, id, amount, dead.position.x, dead.position.z, config, false,
                                 combat_calls::SOURCE_OVER_TIME);
}

// Runs after the dead enemy has left state.enemies, so it can be neither the nearest target nor a
// victim of its own explosion.
void talent_kill_effects(RunState& state, const Enemy& dead, const combat::CombatConfig& config) {
    const auto effects = state.progress.talents.effects;  // shared list; keeps it alive
    if (!effects || effects->empty()) return;
    std::vector<combat::WeaponDot> weapon_dots;
    std::vector<combat::SpellDot> spell_dots;
    // The dead enemy's damage-over-time entries are copied up front, since the branches below
    // append to the same lists and the explosions may change them.
    const bool needs_dots =
        std::any_of(effects->begin(), effects->end(), [](const auto& e) { return e.code == 11 || e.code == 14; });
    if (needs_dots) {
        for (const auto& d : state.arsenal.dots)
            if (d.enemy == dead.id) weapon_dots.push_back(d);
        for (const auto& d : state.class_effects.spell_dots)
            if (d.target == dead.id) spell_dots.push_back(d);
    }
    for (const auto& effect : *effects) {
        // Code 14 hands the dead enemy's remaining damage over time to the nearest living enemy.
        if (effect.code == 14) {
            const Enemy* nearest = nullptr;
            float best = 0.0f;
            for (const auto& e : state.enemies) {
                if (!(e.hp > 0.0f) || e.returning) continue;
                const float d2 = detail::length_squared(e.position - dead.position);
                // A strict comparison: on equal distances the enemy earlier in the list stays
                // chosen.
                if (nearest && !(d2 < best)) continue;
                nearest = &e;
                best = d2;
            }
            if (!nearest) continue;
            const std::uint32_t target = nearest->id;
            for (auto copy : weapon_dots) {
                // Spent entries and those the effect's filter rejects are not passed on.
                if (!(copy.remaining > 0.0f) || copy.ticks_left == 0 || !passes_filter(effect.filter, copy.slot))
                    continue;
                copy.enemy = target;
                // A copy lands on an existing entry for the same enemy and slot rather than
                // stacking, and the longer one survives: 3 s left replaces 2 s, while 1 s left is
                // dropped.
                auto it = std::find_if(state.arsenal.dots.begin(), state.arsenal.dots.end(),
                                       [&](const auto& d) { return d.enemy == target && d.slot == copy.slot; });
                if (it == state.arsenal.dots.end()) state.arsenal.dots.push_back(copy);
                else if (copy.remaining > it->remaining) *it = copy;
            }
            for (auto copy : spell_dots) {
                const auto slot = arsenal::slot_of_spell(copy.spell);
                if (!(copy.remaining > 0.0) || !slot || !passes_filter(effect.filter, *slot)) continue;
                copy.target = target;
                auto& list = state.class_effects.spell_dots;
                // Spell entries must also agree on the spell, so two spells sharing a slot run
                // side by side on one target.
                auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) {
                    return d.target == target && d.spell == copy.spell && d.slot == copy.slot;
                });
                if (it == list.end()) list.push_back(copy);
                else if (copy.remaining > it->remaining) *it = copy;
            }
        } else if (effect.code == 11) {
            // The flag is up while an explosion deals its damage, so a kill resolved inside it
            // skips this branch and cannot set off a chain.
            if (state.class_effects.exploding) continue;
            const std::uint32_t first = effect.params.empty() ? 0 : effect.params[0];
            // The bits above the low eight of the first parameter choose the trigger: 1 asks for a
            // matching damage-over-time entry on the dead enemy, anything else looks at the slot
            // that hit it last.
            const bool afflicted = (first >> 8) == 1;
            bool fires = false;
            if (afflicted) {
                fires = std::any_of(weapon_dots.begin(), weapon_dots.end(),
                                    [&](const auto& d) { return passes_filter(effect.filter, d.slot); }) ||
                        std::any_of(spell_dots.begin(), spell_dots.end(), [&](const auto& d) {
                            // A spell that maps to no slot is filtered by the slot stored in its
                            // own entry.
                            return passes_filter(effect.filter, arsenal::slot_of_spell(d.spell).value_or(d.slot));
                        });
            } else {
                // An enemy with no recorded last source does not trigger this form.
                fires = dead.last_source && passes_filter(effect.filter, *dead.last_source);
            }
            if (!fires) continue;
            // The third parameter carries a float as raw bits, so it is reinterpreted, not
            // converted. When it is absent the radius is 0.
            const float radius = effect.params.size() > 2 ? std::bit_cast<float>(effect.params[2]) : 0.0f;
            state.class_effects.exploding = true;
            // Damage scales with rank and the victim's full health: rank 2, value 0.1 and 500 max
            // health give 100.
            explode_around(state, dead, static_cast<float>(effect.rank) * dead.max_hp * effect.value, radius, config);
            state.class_effects.exploding = false;
        } else if (effect.code == 2) {
            const auto kind = combat_calls::companion_kind_index(state, effect);
            if (!kind || *kind >= state.arsenal.companion_counts.size()) continue;
            const auto summons =
                static_cast<std::uint64_t>(std::count_if(state.arsenal.summons.begin(), state.arsenal.summons.end(),
                                                         [&](const auto& s) { return s.kind == *kind; }));
            // A missing fourth parameter means a limit of 0, which blocks the summon altogether.
            const std::uint64_t limit = effect.params.size() > 3 ? effect.params[3] : 0;
            // Temporary summons and standing companions of the same kind share one limit. The
            // check precedes the roll, so a full roster draws no random number.
            if (summons + state.arsenal.companion_counts[*kind] >= limit) continue;
            // The chance grows with rank: rank 3 with value 0.1 succeeds when the roll is below
            // 0.3.
            if (combat::fraction(state) < static_cast<float>(effect.rank) * effect.value) {
                const float life = effect.params.size() > 2 ? std::bit_cast<float>(effect.params[2]) : 0.0f;
                state.arsenal.summons.push_back({*kind, life});
            }
        }
    }
}

// Both slot lookups stop the program when the reference is missing from the arsenal. The first is
// checked on each kill, whether or not the player owns that weapon.
void soul_charge_and_mark(RunState& state, const Enemy& dead) {
    auto& arsenal = state.arsenal;
    const auto soul = arsenal::slot_of("soul_fire");
    if (!soul) support::stop("arsenal: no weapon slot has the reference \"soul_fire\"");
    if (progression::owns_slot(state.progress, *soul) && arsenal.soul_charges < 5 &&
        state.elapsed >= arsenal.soul_charge_at) {
        arsenal.soul_charges += 1;
        // One charge per fifth of the effective cooldown at most: a 10 s cooldown with factor 1
        // allows a charge every 2 s, however fast enemies die.
        arsenal.soul_charge_at = state.elapsed + progression::ability_cooldown(state.progress, *soul, state.forest) /
                                                     progression::effect_factor(state.progress, *soul) / 5.0f;
    }
    if (arsenal.mark.active && arsenal.mark.enemy == dead.id) {
        // Clearing the mark lets a new one be placed, and mark_ready_at holds that back for one
        // second.
        arsenal.mark = {};
        arsenal.mark_ready_at = state.elapsed + 1.0f;
        const auto hunter = arsenal::slot_of("hunters_mark");
        if (!hunter) support::stop("arsenal: no weapon slot has the reference \"hunters_mark\"");
        // The cast where the enemy fell has its own timer, mark_cast_at, so a marked kill can free
        // the mark without also casting.
        if (progression::owns_slot(state.progress, *hunter) && state.elapsed >= arsenal.mark_cast_at) {
            arsenal.point_casts.push_back({*hunter, dead.position});
            arsenal.mark_cast_at =
                state.elapsed + progression::ability_cooldown(state.progress, *hunter, state.forest) /
                                    progression::effect_factor(state.progress, *hunter);
        }
    }
}

glm::vec3 offset_x(glm::vec3 p, float dx) { return {p.x + dx, p.y, p.z}; }

// Rounds at random so that the average is kept: 2.3 gives 2, and 3 on rolls below 0.3. The roll is
// drawn even for whole amounts, so each call uses one random number.
std::uint32_t orb_amount(RunState& state, float x) {
    const float roll = combat::fraction(state);
    const float whole = std::floor(x);
    const auto base = support::saturating_cast<std::uint32_t>(whole);
    return saturating_add(base, roll < x - whole ? 1u : 0u);
}

// Reads the front entry alone, so the schedule has to be in time order; an earlier time further
// back would go unnoticed.
bool magnet_window_open(const RunState& state) {
    return !state.magnet_schedule.empty() && state.magnet_schedule.front().first <= state.elapsed;
}

void boss_rewards(RunState& state, const Enemy& dead) {
    auto& p = state.progress;
    // A boss row past the forest's boss table is broken built-in data: stop.
    const combat::BossDefinition* boss =
        dead.boss_row ? &support::at_or_stop(state.forest.bosses, *dead.boss_row) : nullptr;
    if (dead.boss_row) {
        const std::uint64_t row = *dead.boss_row;
        // The same key goes into the kill record and the gear drop, which ties the two together
        // for this run and boss row.
        const std::string key = fmt::format("{}:{}", state.run_id, row);
        // Mixed from the run seed and the row with wrapping unsigned arithmetic, not drawn from
        // the run's generator. The same seed and row therefore give the same result, true for 60
        // of the 100 remainders.
        const std::uint32_t mix = static_cast<std::uint32_t>(row) * 28913u + state.seed * 747796405u;
        state.discoveries.push_back(combat::BossKill{key, p.class_of, row, mix % 100u < 60u});
        if (class_registry::class_of(p.class_of)) {
            const float d = detail::density(state), h = static_cast<float>(state.options.health) / 100.0f;
            const float g = static_cast<float>(state.options.damage) / 100.0f;
            const float s = static_cast<float>(state.options.speed) / 100.0f;
            // Options at 100 % give exactly 1. Health at 200 % gives 1.4 and speed at 150 % gives
            // 2, which is also the ceiling whatever the options add up to.
            const float factor =
                std::min(1.0f + 0.05f * (d - 1.0f) + 0.4f * (h - 1.0f) + 0.6f * (g - 1.0f) + 2.0f * (s - 1.0f), 2.0f);
            combat::GearDrop drop{key, {}, p.class_of};
            // Each item in the pool rolls on its own, so a boss can yield several or none. The
            // drop record is queued even when its list is empty.
            for (const auto& item : class_gear::pool(p.class_of, 0, row))
                if (combat::fraction(state) < factor * item.chance) drop.items.push_back(item.id);
            state.discoveries.push_back(std::move(drop));
        }
    }
    p.bosses_defeated = saturating_add(p.bosses_defeated, 1u);
    if (p.boss_banish_bonus) p.selection.banishes = saturating_add(p.selection.banishes, 1u);
    // Read after the increment, so the first boss pays 80 XP and 60 gold, the second 100 and 80.
    const std::uint32_t b = p.bosses_defeated;
    drop_pickup(state, dead.position, PICKUP_XP, 20 * b + 60);
    drop_pickup(state, offset_x(dead.position, 0.3f), PICKUP_GOLD, 20 * b + 40);
    state.notice = fmt::format("{} defeated!", dead.name);
    state.notice_timer = 5.0f;
    if (magnet_window_open(state)) {
        // Dropping the magnet uses up its schedule entry, so one entry yields one magnet.
        state.magnet_schedule.erase(state.magnet_schedule.begin());
        drop_pickup(state, offset_x(dead.position, 1.0f), PICKUP_MAGNET, 1);
    }
    // The final boss replaces the notice set above and keeps its five-second timer.
    if (boss && boss->final) {
        state.won = true;
        state.notice = "The Vovovo Vuzar is clear!";
        state.cues.push_back("win");
    }
}

void guardian_rewards(RunState& state, const Enemy& dead) {
    auto& p = state.progress;
    // The count before this kill sets the gold: 30 for the first guardian, 35 for the second.
    const std::uint32_t g = p.guardians_defeated;
    p.guardians_defeated = saturating_add(g, 1u);
    drop_pickup(state, dead.position, PICKUP_GOLD, saturating_add(5u * g, 30u));
    const std::uint32_t need = xp_needed(p.level);
    // Grants exactly what the level still lacks, which makes one level and leaves no XP over. At
    // level 5 with 10 XP the need is 27, so 17 is granted. At the level cap with full XP this
    // grants 0.
    grant_xp(state, need > p.xp ? need - p.xp : 0);
    p.loot_queue.push_back(CHEST_FREE);
    // The level just gained normally leaves pending above zero, so the treasure stays queued until
    // the cards are picked. It opens at once when no level-up or loot choice is waiting, as can
    // happen at the level cap.
    if (p.pending == 0 && !p.loot && !p.loot_queue.empty()) {
        const std::uint8_t source = p.loot_queue.front();
        p.loot_queue.pop_front();
        open_loot_choice(state, source, {});
    }
    if (dead.camp && *dead.camp < state.camps.size()) {
        // Frees the camp and sets the time from which it may be filled again.
        state.camps[*dead.camp].occupied = false;
        state.camps[*dead.camp].respawn_at = state.elapsed + combat_calls::guardian_table(state).respawn_seconds;
    }
    if (magnet_window_open(state)) {
        const float roll = combat::fraction(state);
        // Unlike a boss, a guardian drops the due magnet on roughly half the rolls. A failed roll
        // keeps the entry for a later boss or guardian kill.
        if (static_cast<double>(roll) < 0.4999999850988388) {
            state.magnet_schedule.erase(state.magnet_schedule.begin());
            drop_pickup(state, offset_x(dead.position, 1.0f), PICKUP_MAGNET, 1);
        }
    }
    state.notice = "Guardian defeated: level up and treasure!";
    state.notice_timer = 5.0f;
}

// True if the slot had an affliction on the enemy, a running damage-over-time entry, or a live
// zone covering the place where it died. The arsenal lists must still hold the dead enemy's
// entries when this is called.
bool carried_slot_effect(const RunState& state, const Enemy& dead, std::uint64_t slot) {
    if (state.arsenal.afflictions.contains({dead.id, slot})) return true;
    for (const auto& d : state.arsenal.dots)
        if (d.enemy == dead.id && d.slot == slot && d.remaining > 0.0f) return true;
    for (const auto& z : state.arsenal.zones)
        if (z.slot == slot && z.remaining > 0.0f && detail::length(z.position - dead.position) <= z.radius) return true;
    return false;
}

void amulet_kill_effects(RunState& state, const Enemy& dead, const combat::CombatConfig& config) {
    const amulets::Definition* amulet = held_amulet(state);
    if (!amulet) return;
    const auto& held = *state.progress.equipment.amulet;
    // Explosion damage grows with the number of times this amulet has been picked.
    const float growth = amulets::growth_multiplier(held.index, held.picks);
    const auto effects = amulet->effects;  // a copy: the explosions below may change the run
    for (const auto& effect : effects) {
        if (const auto* x = std::get_if<amulets::DeathExplosion>(&effect)) {
            bool fires = true;
            // Without a slot the explosion goes off on any kill. With one, the slot must either
            // have left an effect on the enemy or have dealt the last recorded hit, depending on
            // afflicted.
            if (x->slot)
                fires = x->afflicted ? carried_slot_effect(state, dead, *x->slot)
                                     : dead.last_source && *dead.last_source == *x->slot;
            if (fires) explode_around(state, dead, dead.max_hp * x->fraction * growth, x->radius, config);
        } else if (const auto* y = std::get_if<amulets::BuffDeathExplosion>(&effect)) {
            // Kills made by this explosion do not start another of the same sort while the flag is
            // set.
            if (state.arsenal.buff_exploding) continue;
            const bool live = std::any_of(state.arsenal.buffs.begin(), state.arsenal.buffs.end(),
                                          [&](const auto& b) { return b.slot == y->slot && b.seconds_left > 0.0f; });
            if (!live) continue;
            state.arsenal.buff_exploding = true;
            explode_around(state, dead, dead.max_hp * y->fraction * growth, y->radius, config);
            state.arsenal.buff_exploding = false;
        }
    }
}

}  // namespace

// --- kills -----------------------------------------------------------------------------------

void resolve_kill(RunState& state, std::uint32_t id, const combat::CombatConfig& config) {
    auto it = std::find_if(state.enemies.begin(), state.enemies.end(), [&](const Enemy& e) { return e.id == id; });
    // An enemy that has already left the list returns here, so its rewards are paid at most once.
    if (it == state.enemies.end()) return;
    // Moved out and erased before any effect runs. Nested kills may erase from or reorder the
    // list, so the rest of the method works on this local record and never on the iterator.
    const Enemy dead = std::move(*it);
    state.enemies.erase(it);

    talent_kill_effects(state, dead, config);
    soul_charge_and_mark(state, dead);
    // Slot 0 is passed when the enemy has no recorded source.
    combat_calls::fire_talent_triggers(state, combat_calls::TRIGGER_KILL, dead.last_source.value_or(0), 0.0f);
    progression::try_redemption(state, dead.position);

    // Entries aimed at the dead enemy go now, since their target is no longer in the list.
    std::erase_if(state.dots, [&](const combat::Dot& d) { return d.target == dead.id; });
    state.killed.push_back(combat::clone_enemy(dead));
    // Hurt sounds still queued for this enemy are dropped so they do not play alongside the death
    // sound added below.
    std::erase_if(state.voices, [&](const combat::VoiceEvent& v) {
        return v.kind == combat::VOICE_HURT && v.enemy && *v.enemy == dead.id;
    });

    state.kills = saturating_add(state.kills, 1u);
    // kills_by_row must have been sized to cover each mob row before the first kill.
    SUPPORT_ASSERT(dead.row < state.kills_by_row.size());
    state.kills_by_row[dead.row] = saturating_add(state.kills_by_row[dead.row], 1u);
    heal(state, progression::total_bonuses(state.progress)[progression::STAT_HEALTH_PER_KILL], config.player.hp);

    switch (dead.kind) {
        case combat::KIND_NORMAL: {
            state.kill_pressure += dead.spawn_cost;
            const float d = detail::density(state);
            // XP per enemy is divided by density, so a denser crowd does not multiply the income.
            // With xp 2, density 100 % gives 3.3 and 200 % gives 1.65, which orb_amount turns into
            // 1 or 2.
            const std::uint32_t orb = orb_amount(state, static_cast<float>(dead.xp) * 1.65f / d);
            if (orb > 0) drop_pickup(state, dead.position, PICKUP_XP, orb);
            // The gold chance thins out with density as well: 16.5 % at 100 %, 8.25 % at 200 %.
            if (combat::fraction(state) < std::min(0.165f / d, 1.0f)) {
                const float r = combat::fraction(state);
                // Gives 2 to 4 coins. The remainder keeps a roll of exactly 1 in range: trunc(3) %
                // 3 is 0, so 2 coins.
                const auto coins = 2u + static_cast<std::uint32_t>(std::trunc(3.0f * r)) % 3u;
                drop_pickup(state, offset_x(dead.position, 0.25f), PICKUP_GOLD, coins);
            }
            break;
        }
        case combat::KIND_ELITE:
            drop_pickup(state, dead.position, PICKUP_XP, dead.xp);
            drop_pickup(state, offset_x(dead.position, 0.2f), PICKUP_GOLD, 15);
            place_chest(state, dead.position, CHEST_BOUGHT);
            break;
        case combat::KIND_BOSS: boss_rewards(state, dead); break;
        case combat::KIND_GUARDIAN: guardian_rewards(state, dead); break;
        default: break;
    }
    state.voices.push_back(
        {dead.id, detail::voice_cue(dead.family, combat::VOICE_DEATH), dead.position, combat::VOICE_DEATH});
    // Comes last because its explosions can resolve further kills, and by now this kill's own
    // rewards and sounds are recorded.
    amulet_kill_effects(state, dead, config);
}

void drop_pickup(RunState& state, glm::vec3 position, std::uint8_t kind, std::uint32_t amount) {
    // From 1800 pickups on, XP and gold are added to the first pickup of their kind instead of
    // growing the list, so the value is kept but lies elsewhere. Runes are still added, as is XP
    // or gold with nothing to merge into.
    if ((kind == PICKUP_XP || kind == PICKUP_GOLD) && state.pickups.size() >= PICKUP_MERGE_LIMIT) {
        for (auto& pickup : state.pickups)
            if (pickup.kind == kind) {
                pickup.amount = saturating_add(pickup.amount, amount);
                return;
            }
    }
    state.pickups.push_back({state.next_object_id++, position, amount, kind});
}

void place_chest(RunState& state, glm::vec3 position, std::uint8_t kind) {
    // Chests keep at least 2 units apart horizontally (4 is the squared distance); height is
    // ignored. A closer one is deferred for a later try, not lost.
    const bool near = std::any_of(state.chests.begin(), state.chests.end(), [&](const Chest& c) {
        const float dx = c.position.x - position.x, dz = c.position.z - position.z;
        return dx * dx + dz * dz < 4.0f;
    });
    if (near) {
        state.deferred_chests.push_back({position, kind});
        return;
    }
    // New chests are appended, so the front one is the oldest and makes room when the list is
    // full.
    if (state.chests.size() >= combat::MAX_CHESTS) state.chests.erase(state.chests.begin());
    state.chests.push_back({state.next_object_id++, position, kind});
}

namespace {

// Opens what waits: pending level-ups first, otherwise the oldest queued loot source.
void open_next_choice(RunState& state) {
    auto& p = state.progress;
    // An open loot choice must be settled first; choose_offer clears it before calling here.
    if (p.loot) return;
    if (p.pending > 0) {
        roll_level_offers(state, {});
    } else if (!p.loot_queue.empty()) {
        const std::uint8_t source = p.loot_queue.front();
        p.loot_queue.pop_front();
        open_loot_choice(state, source, {});
    }
}

bool touches(const Chest& chest, glm::vec3 player) {
    // The player's position may lie from 1.8 below the chest's to 0.875 above it, bounds excluded:
    // for a chest at height 10, between 8.2 and 10.875.
    if (!(chest.position.y - 1.8f < player.y && player.y < chest.position.y + 0.875f)) return false;
    // Distance to the edge of a box with half width 0.4375, zero inside it. The limit below is
    // 0.34 squared, so a player 0.7 away along x has a gap of 0.2625 and touches.
    const float dx = std::max(std::abs(player.x - chest.position.x) - 0.4375f, 0.0f);
    const float dz = std::max(std::abs(player.z - chest.position.z) - 0.4375f, 0.0f);
    return dx * dx + dz * dz <= 0.1156f;
}

}  // namespace

bool touch_chest(RunState& state, glm::vec3 position) {
    auto it =
        std::find_if(state.chests.begin(), state.chests.end(), [&](const Chest& c) { return touches(c, position); });
    if (it == state.chests.end()) return false;
    if (state.won || state.dead) return false;
    auto& p = state.progress;
    const bool blocked = p.pending > 0 || p.loot.has_value() || !p.loot_queue.empty();
    // In forest mode a chest stays put, without a notice, while a level-up or loot choice waits,
    // so choices do not pile up from walking over chests.
    if (state.mode == combat::RunMode::Forest && blocked) return false;
    if (it->kind == CHEST_FREE) {
        p.loot_queue.push_back(CHEST_FREE);
    } else {
        if (blocked || p.gold < p.chest_price) {
            state.notice = fmt::format("You need {} gold to open this chest.", p.chest_price);
            state.notice_timer = 2.0f;
            return false;
        }
        p.gold -= p.chest_price;
        // Each purchase raises the price by 30 % plus 5, rounded down: 20 becomes 31, then 45.
        p.chest_price =
            support::saturating_cast<std::uint32_t>(std::trunc(static_cast<double>(p.chest_price) * 1.3 + 5.0));
        p.chests_opened = saturating_add(p.chests_opened, 1u);
        // Each third bought chest gives a free reroll if the bonus is held; free chests do not
        // count.
        if (p.chests_opened % 3 == 0 && p.chest_reroll_bonus)
            p.selection.free_rerolls = saturating_add(p.selection.free_rerolls, 1u);
        p.loot_queue.push_back(CHEST_BOUGHT);
    }
    // The iterator is used up to this point, so nothing above may change state.chests.
    state.chests.erase(it);
    open_next_choice(state);
    state.cues.push_back("chest");
    return true;
}

// --- experience and level-up offers ----------------------------------------------------------

std::uint32_t xp_needed(std::uint32_t level) {
    // Level 0 is treated as level 1. Level 1 needs 5 XP, level 2 needs 9 (9.35 rounded) and level
    // 10 needs 69 (69.35 rounded).
    const float u = static_cast<float>(level > 0 ? level - 1 : 0);
    const float need = 0.35f * u * u + (4.0f * u + 5.0f);
    return support::saturating_cast<std::uint32_t>(support::round_half_away(need));
}

void grant_xp(RunState& state, std::uint32_t amount) {
    auto& p = state.progress;
    // The part of maximum health that depends on level. It is measured before and after the levels
    // so that current health rises by the difference, 9 per level without bonuses.
    const auto health_part = [&] {
        const auto b = progression::total_bonuses(p);
        return (9.0f * static_cast<float>(progression::level_minus_one(p)) + p.flat_health) *
               (1.0f + b[progression::STAT_MAX_HEALTH]);
    };
    const float before = health_part();
    const std::uint32_t pending_before = p.pending;
    p.xp_earned = saturating_add(p.xp_earned, amount);
    p.xp = saturating_add(p.xp, amount);
    if (p.level == LEVEL_CAP) {
        // At the cap XP fills up to the limit and stays there, while xp_earned keeps counting.
        p.xp = std::min(p.xp, XP_AT_CAP);
        return;
    }
    if (p.level > LEVEL_CAP) return;
    bool gained = false;
    // One grant can pass several levels. From level 1 with 0 XP, 20 XP pays 5 and then 9, ending
    // at level 3 with 6 XP and two more pending picks.
    while (p.xp >= xp_needed(p.level)) {
        p.xp -= xp_needed(p.level);
        p.level += 1;
        p.pending = saturating_add(p.pending, 1u);
        gained = true;
        if (p.level == LEVEL_CAP) {
            p.xp = std::min(p.xp, XP_AT_CAP);
            break;
        }
    }
    // Tops the magnet up to one second but never shortens a longer one.
    if (gained && p.level_magnet) state.magnet = std::max(state.magnet, 1.0f);
    state.hp += std::max(health_part() - before, 0.0f);
    // Cards are rolled only when the first level-up starts waiting; rolling again later would
    // replace the cards already on offer.
    if (pending_before == 0 && p.pending > 0) {
        // With loot open the roll is left to open_next_choice, once that loot has been taken.
        if (!p.loot) roll_level_offers(state, {});
        state.cues.push_back("level");
    }
}

std::vector<std::uint64_t> eligible_upgrades(const RunState& state, std::uint64_t first, std::uint64_t end) {
    std::vector<std::uint64_t> indices;
    // An end beyond the upgrade table is cut to its size.
    for (std::uint64_t i = first; i < end && i < progression::UPGRADE_COUNT; ++i)
        if (progression::offer_eligible(state.progress, i)) indices.push_back(i);
    return indices;
}

std::vector<float> offer_weights(std::span<const std::uint64_t> candidates, bool avoid,
                                 std::span<const std::uint64_t> excluded, const RunState& state) {
    const auto& p = state.progress;
    const bool few = progression::weapons_owned(p) < 3;
    std::vector<float> weights;
    weights.reserve(candidates.size());
    for (std::uint64_t c : candidates) {
        if (avoid && std::find(excluded.begin(), excluded.end(), c) != excluded.end()) {
            weights.push_back(0.0f);
        } else if (p.ranks[c] > 0) {
            weights.push_back(1.3f);
        } else {
            // With fewer than three weapons, options not yet owned outweigh owned ones (1.6
            // against 1.3). After that, owned ones lead (1.3 against 0.9).
            weights.push_back(few ? 1.6f : 0.9f);
        }
    }
    return weights;
}

void roll_level_offers(RunState& state, std::span<const std::uint64_t> excluded) {
    auto& p = state.progress;
    std::vector<std::uint64_t> candidates = eligible_upgrades(state, 0, progression::UPGRADE_COUNT);
    // The three fallbacks guarantee at least three candidates, which the loop needs because each
    // place removes one.
    if (candidates.size() < 3)
        for (std::uint64_t f : {progression::FALLBACK_GOLD, progression::FALLBACK_HEAL, progression::FALLBACK_CHEST})
            candidates.push_back(f);
    const auto first_excluded = excluded.subspan(0, std::min<std::size_t>(excluded.size(), 3));
    for (std::size_t place = 0; place < 3; ++place) {
        // Exclusion applies to the first card alone, and only if some candidate is not excluded;
        // otherwise the weights could all be zero. Later places may show an excluded option again.
        const bool avoid =
            place == 0 && std::any_of(candidates.begin(), candidates.end(), [&](std::uint64_t c) {
                return std::find(first_excluded.begin(), first_excluded.end(), c) == first_excluded.end();
            });
        const auto weights = offer_weights(candidates, avoid, first_excluded, state);
        const std::size_t at = support::weighted_pick(state.rng, weights);
        const std::uint64_t chosen = candidates[at];
        // Removing the pick keeps one option from filling two places.
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(at));
        p.offers[place] = chosen;
        auto& detail = p.offer_details[place];
        const auto slot = progression::weapon_slot(chosen);
        if (!slot) {
            detail = {};
            // Marks the card as having no weapon part; pick_level_card refuses this marker on a
            // weapon card.
            detail.modifiers[0] = static_cast<weapon_upgrades::Modifier>(progression::NOT_A_WEAPON_OFFER);
            continue;
        }
        // Luck below zero is ignored, and level adds 1 % each up to 30 %.
        const float v = 1.0f + std::max(progression::total_bonuses(p)[progression::STAT_LUCK], 0.0f) +
                        std::min(0.01f * static_cast<float>(p.level), 0.3f);
        // The rarest tiers grow fastest, by higher powers of v, while the lowest stays at 60. At v
        // = 1 the weights are 60, 25, 10, 4 and 1, a total of 100. At v = 1.3 the top tier is
        // about 2.86 of 121, or 2.4 %.
        const float w1 = 25.0f * v, w2 = 10.0f * v * v, w3 = 4.0f * v * v * v, w4 = v * v * v * v;
        float u = support::draw_fraction_below_one(state.rng) * (w1 + 60.0f + w2 + w3 + w4);
        std::uint64_t rarity = 4;
        // Walks the tiers by subtracting each weight passed. At v = 1, u = 88 becomes 28, then 3,
        // which is below 10, so rarity 2. Falling through leaves 4.
        if (u < 60.0f) {
            rarity = 0;
        } else if (u -= 60.0f; w1 > u) {
            rarity = 1;
        } else if (u -= w1; w2 > u) {
            rarity = 2;
        } else if (u -= w2; w3 > u) {
            rarity = 3;
        }
        auto kinds = progression::eligible_weapon_mods(p, *slot);
        if (kinds.size() >= 2)
            for (std::size_t f = kinds.size(); f >= 2; --f) {
                const float r = combat::fraction(state);
                const auto j =
                    std::min<std::size_t>(f - 1, support::saturating_cast<std::size_t>(static_cast<float>(f) * r));
                std::swap(kinds[f - 1], kinds[j]);
            }
        // The top rarity carries two modifiers and the others one, or fewer when the slot has
        // fewer eligible.
        const std::size_t count = std::min<std::size_t>(rarity == 4 ? 2 : 1, kinds.size());
        kinds.resize(count);
        detail = progression::make_offer(p, *slot, rarity, kinds);
    }
}

// --- loot choices and picks ------------------------------------------------------------------

void open_loot_choice(RunState& state, std::uint8_t source, std::span<const progression::LootOffer> previous) {
    auto& p = state.progress;
    equipment::OwnedSlots owned{};
    for (std::uint64_t s = 0; s < owned.size(); ++s) owned[s] = progression::owns_slot(p, s);
    const float luck = progression::total_bonuses(p)[progression::STAT_LUCK];
    const std::vector<progression::LootOffer> before(previous.begin(), previous.end());
    auto roll = equipment::roll_loot_offers(p.equipment, source, p.level, p.chest_price, owned, luck, p.selection,
                                            before, state.rng);
    // Offers are recorded as seen when they are rolled, whether or not the player takes them.
    for (const auto& offer : roll.offers) {
        if (offer.kind == progression::LOOT_JEWELRY)
            state.discoveries.push_back(combat::CodexOffered{fmt::format("jewelry:{}", offer.row)});
        else if (offer.kind == progression::LOOT_AMULET)
            state.discoveries.push_back(combat::CodexOffered{fmt::format("amulet:{}", offer.row)});
    }
    // Replaces any choice already open, which is how a fresh roll takes the place of previous
    // offers.
    p.loot = progression::LootChoice{std::move(roll.offers), roll.source};
}

namespace {

float pick_max_health(const RunState& state, const combat::CombatConfig& config) { return max_health(state, config); }

// Returns false without settling the choice when an offer cannot be taken, so choose_offer leaves
// the loot open. Bans are checked again here because they may have changed since the roll.
bool pick_loot(RunState& state, const progression::LootOffer& offer) {
    auto& p = state.progress;
    switch (offer.kind) {
        case progression::LOOT_JEWELRY: {
            if (offer.row >= selection::JEWELRY_ROWS || p.selection.banished[offer.row]) return false;
            if (!equipment::equip(p.equipment, offer.row, offer.rarity)) return false;
            state.discoveries.push_back(combat::CodexTaken{fmt::format("jewelry:{}", offer.row),
                                                           equipment::loot_name(offer), equipment::loot_icon(offer)});
            return true;
        }
        case progression::LOOT_AMULET: {
            if (offer.row >= p.selection.amulet_banned.size() || p.selection.amulet_banned[offer.row]) return false;
            if (offer.row >= amulets::DEFINITIONS->size()) return false;
            const auto& def = (*amulets::DEFINITIONS)[offer.row];
            if (!def.pending_reference_tags.empty()) return false;
            // An amulet tied to a weapon slot needs that weapon to be owned at the time of the
            // pick.
            if (def.spell && (*def.spell >= progression::WEAPON_COUNT || !progression::owns_slot(p, *def.spell)))
                return false;
            auto& held = p.equipment.amulet;
            // Taking the held amulet again adds a pick, which strengthens its effects. Taking
            // another replaces it and starts at one pick, so the old count is gone.
            if (held && held->index == offer.row) held->picks = saturating_add(held->picks, 1u);
            else held = amulets::Owned{offer.row, 1};
            state.discoveries.push_back(combat::CodexTaken{fmt::format("amulet:{}", offer.row),
                                                           equipment::loot_name(offer), equipment::loot_icon(offer)});
            return true;
        }
        case progression::LOOT_GOLD:
            p.gold = saturating_add(p.gold, offer.gold);
            p.gold_earned = saturating_add(p.gold_earned, offer.gold);
            return true;
        default: return false;
    }
}

bool same_slot_record(const progression::SlotUpgrades& a, const progression::SlotUpgrades& b) { return a == b; }

bool pick_level_card(RunState& state, std::size_t place, const combat::CombatConfig& config) {
    auto& p = state.progress;
    if (p.pending == 0) return false;
    const std::uint64_t index = p.offers[place];
    if (const auto slot = progression::weapon_slot(index)) {
        const auto& offer = p.offer_details[place];
        const auto first = offer.modifiers[0];
        if (!progression::offer_eligible(p, index)) return false;
        if (!first || static_cast<std::uint8_t>(*first) == progression::NOT_A_WEAPON_OFFER ||
            static_cast<std::uint8_t>(*first) == progression::NO_MODIFIER)
            return false;
        // The card stores the slot's upgrades from when it was rolled. If they or the rank have
        // changed since, applying the stored result would overwrite newer upgrades, so the pick is
        // refused.
        if (offer.slot != *slot || !same_slot_record(offer.before, p.slots[*slot])) return false;
        if (offer.rank_before != p.ranks[index]) return false;
        p.slots[*slot] = offer.after;
        p.ranks[index] = offer.rank_after;
        p.pending -= 1;
        return true;
    }
    switch (index) {
        case progression::FALLBACK_GOLD:
            p.pending -= 1;
            p.gold = saturating_add(p.gold, 50u);
            p.gold_earned = saturating_add(p.gold_earned, 50u);
            return true;
        case progression::FALLBACK_HEAL:
            p.pending -= 1;
            heal(state, 0.3f * pick_max_health(state, config), config.player.hp);
            return true;
        case progression::FALLBACK_CHEST: {
            p.pending -= 1;
            // Cuts the chest price by 10 %, rounded down, but not below 20: 31 becomes 27 and 21
            // becomes 20.
            const auto price = support::saturating_cast<std::uint32_t>(static_cast<double>(p.chest_price) * 0.9);
            p.chest_price = price <= 20 ? 20 : price;
            return true;
        }
        default: return false;
    }
}

}  // namespace

bool choose_offer(RunState& state, std::size_t place, const combat::CombatConfig& config) {
    auto& p = state.progress;
    // Taken before the pick is applied, so the gain in maximum health can be given as current
    // health too.
    const float before = pick_max_health(state, config);
    if (place > 2) return false;
    // Open loot takes precedence: the place refers to a loot offer even when level-ups are
    // pending.
    if (p.loot) {
        if (place >= p.loot->offers.size()) return false;
        if (!pick_loot(state, p.loot->offers[place])) return false;
        // Must come before open_next_choice, which does nothing while loot is set.
        p.loot.reset();
    } else if (!pick_level_card(state, place, config)) {
        return false;
    }
    const float after = pick_max_health(state, config);
    const float gain = std::max(after - before, 0.0f);
    // Going from 100 to 120 maximum lifts 50 health to 70, held to the new maximum. The cap is
    // skipped if that maximum is not a number.
    state.hp = std::isnan(after) ? state.hp + gain : std::min(state.hp + gain, after);
    open_next_choice(state);
    return true;
}

bool choice_open(const RunState& state) {
    if (state.mode != combat::RunMode::Forest || state.won || state.dead) return false;
    const auto& p = state.progress;
    // Loot with an empty offer list counts as no open choice, even if level-ups are pending.
    return p.loot ? !p.loot->offers.empty() : p.pending > 0;
}

// --- pickups ---------------------------------------------------------------------------------

void collect_pickups(RunState& state, const combat::CombatConfig& config, glm::vec3 position, float dt) {
    auto& p = state.progress;
    const glm::vec3 aim{position.x, position.y + 0.5f, position.z};
    // Read once for the step: a level gained from a collected orb does not change the range or
    // gold bonus of the pickups handled with it.
    const auto b = progression::total_bonuses(p);
    const float radius = 4.5f * p.pickup_range * (1.0f + b[progression::STAT_PICKUP_RANGE]);
    const bool magnet = state.magnet > 0.0f;
    std::vector<Pickup> collected;
    for (auto& pickup : state.pickups) {
        float d = detail::length(pickup.position - aim);
        // The magnet draws XP and gold from any distance; runes still have to be within the pickup
        // radius.
        if (d < radius || (magnet && pickup.kind <= PICKUP_GOLD)) {
            const float step = dt * (magnet ? 35.0f : 12.0f);
            // Lands on the aim point instead of overshooting, which matters at 35 units per second
            // and long steps.
            if (step >= d) pickup.position = aim;
            else if (d > 0.0001f) pickup.position += (aim - pickup.position) / d * step;
            d = detail::length(pickup.position - aim);
        }
        if (d < 0.7f) collected.push_back(pickup);
    }
    if (collected.empty()) return;
    // Rewards work on copies, and the originals leave the list by id first, so a pickup pays out
    // once.
    std::erase_if(state.pickups, [&](const Pickup& k) {
        return std::any_of(collected.begin(), collected.end(), [&](const Pickup& c) { return c.id == k.id; });
    });
    for (const auto& pickup : collected) {
        switch (pickup.kind) {
            case PICKUP_XP: {
                const auto e = equipment::stat_totals(p.equipment);
                const float scaled = static_cast<float>(pickup.amount) * (1.0f + e[progression::STAT_EXPERIENCE]);
                std::uint32_t xp = support::saturating_cast<std::uint32_t>(support::round_half_away(scaled));
                // A negative experience bonus cannot reduce a non-empty orb to nothing.
                if (pickup.amount != 0) xp = std::max(xp, 1u);
                grant_xp(state, xp);
                state.cues.push_back("xp");
                break;
            }
            case PICKUP_GOLD: {
                const float a = static_cast<float>(pickup.amount);
                // The bonus's fractional coins carry over to the next pickup. Amount 3 with a 0.25
                // bonus and 0.5 carried gives 1.25, so 4 coins now and 0.25 kept.
                const float v = a * b[progression::STAT_GOLD] + p.equipment.gold_fraction;
                p.equipment.gold_fraction = v - std::trunc(v);
                // A negative gold bonus takes coins away, down to no gain at all.
                const std::uint32_t gain = support::saturating_cast<std::uint32_t>(static_cast<double>(pickup.amount) +
                                                                                   static_cast<double>(std::floor(v)));
                p.gold = saturating_add(p.gold, gain);
                p.gold_earned = saturating_add(p.gold_earned, gain);
                state.cues.push_back("coin");
                break;
            }
            case PICKUP_HASTE:
                // Sets the timer rather than adding to it, so a second rune refreshes the 15
                // seconds; the berserker rune works the same way.
                state.haste = 15.0f;
                state.notice = "Haste rune: move faster for 15 seconds";
                state.notice_timer = 3.0f;
                break;
            case PICKUP_BERSERK:
                state.berserk = 15.0f;
                state.notice = "Berserker rune: +50% damage for 15 seconds";
                state.notice_timer = 3.0f;
                break;
            case PICKUP_HEALING:
                heal(state, 0.3f * max_health(state, config), config.player.hp);
                state.cues.push_back("heal");
                break;
            default: state.magnet = 5.0f; break;
        }
    }
}

}  // namespace forest_run
