// The forest run's fixed step, the enemies' behaviour and arrows, and the player's health.
#include "run/forest_run.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "run/combat_calls.hpp"
#include "run/forest_run_detail.hpp"
#include "run/physics.hpp"
#include "support/stop.hpp"

namespace forest_run {

using combat::Enemy;
using combat::RunState;
using detail::UP;

namespace {

// Length in seconds of one enemy behaviour step. The update function collects the frame time and
// spends it in pieces of this size, so enemy speed and attack timing do not depend on how long the
// caller's steps are.
constexpr float SUBSTEP = 1.0f / 30.0f;  // 0.033333335
// Upper bound on forced casts in one step. The queue is moved out before it is worked through, so
// entries beyond this number are dropped, not carried over.
constexpr std::size_t MAX_QUEUED_CASTS = 32;

// Counts a timer down and stops at exactly zero, which lets the callers test a timer with a plain
// greater-than-zero check.
float fall(float value, float by) { return std::max(value - by, 0.0f); }

// Ranks are stored by node position, so the id is searched in the tree and the rank read at the
// same index. An unknown class, an unknown id or a rank list too short to cover the node counts as
// not taken.
bool talent_taken(const RunState& state, std::string_view id) {
    const auto* tree = class_progression::tree_of(state.progress.class_of);
    if (!tree) return false;
    const auto& ranks = state.progress.talents.talent_ranks;
    for (std::size_t i = 0; i < tree->nodes.size() && i < ranks.size(); ++i)
        if (tree->nodes[i].id == id) return ranks[i] != 0;
    return false;
}

void advance_timers(RunState& state, float dt) {
    state.haste = fall(state.haste, dt);
    state.berserk = fall(state.berserk, dt);
    state.magnet = fall(state.magnet, dt);
    state.notice_timer = fall(state.notice_timer, dt);
    // The swing is a fraction, not seconds: dividing by 0.3 lets a value of 1 run out in 0.3
    // seconds.
    state.swing = fall(state.swing, dt / 0.3f);
    state.hurt_flash = fall(state.hurt_flash, dt);
}

// Retries the chests that found no place earlier. For each one it walks rings of radius 2, 4 and
// so on up to 12 around the wanted position, 16 directions per ring, and takes the first spot that
// passes the tests, so a nearer ring wins over a farther one.
void place_deferred_chests(RunState& state, const physics::BlockWorld& world) {
    // The list is moved out first because chests that fail again are pushed back onto the same
    // member, which must not grow while it is being iterated.
    auto waiting = std::move(state.deferred_chests);
    state.deferred_chests.clear();
    for (const auto& entry : waiting) {
        bool placed = false;
        for (int i = 1; i <= 6 && !placed; ++i) {
            const float r = 2.0f * static_cast<float>(i);
            for (int j = 0; j < 16 && !placed; ++j) {
                const float a = static_cast<float>(j) * 6.2831855f / 16.0f;
                const glm::vec3 c{entry.position.x + r * std::cos(a), entry.position.y,
                                  entry.position.z + r * std::sin(a)};
                const bool crowded = std::any_of(state.chests.begin(), state.chests.end(), [&](const Chest& chest) {
                    const float dx = chest.position.x - c.x, dz = chest.position.z - c.z;
                    // Squared distance: a spot closer than 2 units to an existing chest is
                    // refused. Chests placed earlier in this loop count too, as long as
                    // place_chest has added them to the list.
                    return dx * dx + dz * dz < 4.0f;
                });
                if (crowded || !physics::footprint_is_free(c, world)) continue;
                // Needs a current flow field, which is why the update function refreshes the field
                // right before it calls this.
                if (!state.flow.reaches(physics::cell_of(c))) continue;
                place_chest(state, c, entry.kind);
                placed = true;
            }
        }
        if (!placed) state.deferred_chests.push_back(entry);
    }
}

// Lowers the cooldown of each slot by the step plus the haste share. With dt 0.1, a suspension of
// 0.04 s left and a haste buff of value 0.5, the haste acts for 0.06 s and adds 0.03, so the
// cooldown falls by 0.13. A suspension holds back only the haste part.
void weapon_cooldowns(RunState& state, float dt) {
    const auto& buffs = state.arsenal.buffs;
    for (std::size_t s = 0; s < progression::WEAPON_COUNT; ++s) {
        float suspended = 0.0f;
        for (const auto& b : buffs)
            if (b.kind == combat::BUFF_SUSPEND && b.slot == s) suspended = std::max(suspended, b.seconds_left);
        const float active = std::max(dt - suspended, 0.0f);
        float haste = 0.0f;
        // A haste buff that ends within the step counts only for its remaining time, and several
        // haste buffs add up.
        for (const auto& b : buffs)
            if (b.kind == combat::BUFF_COOLDOWN_HASTE) haste += std::min(b.seconds_left, active) * b.value;
        state.cooldowns[s] = std::max(state.cooldowns[s] - dt - haste, 0.0f);
    }
}

// Gives each periodic effect of a taken talent its own running timer and queues the effect's first
// slot when the period is full. The cast itself happens later in the step, in fire_queued_casts.
void periodic_casts(RunState& state, float dt) {
    if (state.progress.class_of < 3) return;
    const auto* tree = class_progression::tree_of(state.progress.class_of);
    if (!tree) return;
    const auto& ranks = state.progress.talents.talent_ranks;
    const std::size_t n = std::min(tree->nodes.size(), ranks.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (ranks[i] == 0) continue;
        const auto& talent = tree->nodes[i];
        for (std::size_t k = 0; k < talent.effects.size(); ++k) {
            const auto& effect = talent.effects[k];
            if (effect.code != 26) continue;
            // The next statement reads the first slot, and front() on an empty list is undefined,
            // so bad catalogue data is reported with the talent and effect that caused it.
            if (effect.slots.empty())
                support::stop(fmt::format("talent {} effect {}: code 26 without slots", talent.id, k));
            const std::uint64_t slot = effect.slots.front();
            // An effect without a positive value of its own follows the normal cooldown of the
            // slot's ability.
            const float period =
                effect.value > 0.0f ? effect.value : progression::ability_cooldown(state.progress, slot, state.forest);
            // The key joins talent id and effect index, so two periodic effects of one talent do
            // not share a timer.
            float& timer = timers_insert(state.class_effects.periodic_timers, fmt::format("{}:{}", talent.id, k));
            timer += dt;
            if (timer >= period) {
                // Keeps the surplus so that the rhythm does not drift: with period 3, a timer of
                // 3.1 goes on from 0.1. However long the step, one effect queues at most one cast
                // in it.
                timer = std::fmod(timer, period);
                state.class_effects.cast_queue.push_back(slot);
            }
        }
    }
}

// Runs in three passes: advance the effects and collect the due ticks, deal them, then drop
// finished effects. Damage is kept out of the first pass because damage_mob receives the whole
// mutable state while the effect list would still be iterated.
void spell_dots(RunState& state, const combat::CombatConfig& config, glm::vec3 position, float dt,
                const progression::Stats& b) {
    struct Tick {
        std::uint32_t target;
        float damage;
        std::uint32_t spell;
        std::uint64_t slot;
    };
    std::vector<Tick> ticks;
    for (auto& dot : state.class_effects.spell_dots) {
        // The final step is cut to the time left, so an effect cannot tick for time beyond its
        // end.
        const double step = std::min(dot.remaining, static_cast<double>(dt));
        dot.remaining -= step;
        // The speed bonus shortens the gap between ticks but not the duration: at a bonus of 0.25
        // a tick comes every 0.8 seconds, so the same effect deals more ticks.
        dot.next_tick -= step * (1.0 + static_cast<double>(b[progression::STAT_DOT_SPEED]));
        // The small tolerance accepts a tick that rounding has left just above zero, which matters
        // most for the last one. The loop allows several ticks in a long step.
        while (dot.next_tick <= 0.00001) {
            dot.next_tick += 1.0;
            ticks.push_back({dot.target, dot.amount, dot.spell, dot.slot});
        }
    }
    for (const auto& t : ticks) {
        // The dealt amount has to be worked out before the hit changes the health. It is capped at
        // the health left, so 30 damage on an enemy with 12 health reports 12, and a missing, dead
        // or returning target reports 0.
        float dealt = 0.0f;
        for (const auto& e : state.enemies)
            if (e.id == t.target && !e.returning && e.hp > 0.0f) {
                dealt = std::min(t.damage, e.hp);
                break;
            }
        combat_calls::damage_mob(state, t.target, t.damage, position.x, position.z, config, false,
                                 combat_calls::SOURCE_OVER_TIME);
        // The slot stored with the effect is used only when the spell id maps to no slot.
        const auto slot = arsenal::slot_of_spell(t.spell).value_or(t.slot);
        combat_calls::on_damage_dealt(state, slot, dealt, config.player.hp);
    }
    // Done after the damage, so effects on enemies killed by this step's ticks go as well,
    // together with those that have run out.
    std::erase_if(state.class_effects.spell_dots, [&](const combat::SpellDot& d) {
        const Enemy* e = combat::find_enemy(std::as_const(state), d.target);
        return !(d.remaining > 0.00001) || !e || !(e->hp > 0.0f);
    });
}

void class_talent_timers(RunState& state, float dt) {
    struct Rule {
        std::string_view talent;
        float period;
        std::uint64_t slot;
    };
    // The position of a rule is also its index in class_timers, so reordering the rules would swap
    // the running timers.
    static constexpr Rule rules[2] = {{"bladestorm", 3.0f, 1}, {"water_elemental", 8.0f, 22}};
    for (std::size_t i = 0; i < 2; ++i) {
        if (!talent_taken(state, rules[i].talent)) continue;
        float& timer = state.class_effects.class_timers[i];
        timer += dt;
        if (timer >= rules[i].period) {
            timer = std::fmod(timer, rules[i].period);
            state.class_effects.cast_queue.push_back(rules[i].slot);
        }
    }
}

// Works like spell_dots, but drops effects on dead or missing targets before ticking and does not
// report the damage through on_damage_dealt.
void damage_over_time(RunState& state, const combat::CombatConfig& config, glm::vec3 position, float dt,
                      const progression::Stats& b) {
    std::erase_if(state.dots, [&](const combat::Dot& d) {
        const Enemy* e = combat::find_enemy(std::as_const(state), d.target);
        return !e || !(e->hp > 0.0f);
    });
    std::vector<std::pair<std::uint32_t, float>> ticks;
    for (auto& dot : state.dots) {
        const double step = std::min(dot.remaining, static_cast<double>(dt));
        dot.remaining -= step;
        dot.countdown = std::max(dot.countdown - step, 0.0);
        dot.next_tick -= step * (1.0 + static_cast<double>(b[progression::STAT_DOT_SPEED]));
        while (dot.next_tick <= 0.00001) {
            dot.next_tick += 1.0;
            ticks.emplace_back(dot.target, dot.amount);
        }
    }
    // Finished effects can go before their last tick is dealt, because the tick list already holds
    // its own copy of target and amount.
    std::erase_if(state.dots, [](const combat::Dot& d) { return !(d.remaining > 0.0); });
    for (const auto& [target, damage] : ticks)
        combat_calls::damage_mob(state, target, damage, position.x, position.z, config, false,
                                 combat_calls::SOURCE_OVER_TIME);
}

void regenerate(RunState& state, const combat::CombatConfig& config, float dt, const progression::Stats& b) {
    const auto& p = state.progress;
    const float lm = static_cast<float>(progression::level_minus_one(p));
    const float m = max_health(state, config);
    // The terms are health per second, the talent's being a share of maximum health. With a base
    // of 1, five levels above the first, a talent number of 0.01, 200 maximum health and no bonus,
    // the rate is 1 + 0.4 + 2 = 3.4, so a step of 0.1 heals 0.34.
    const float amount = dt * (config.player.regeneration + 0.08f * lm + b[progression::STAT_REGENERATION] +
                               m * progression::talent_number(p, progression::TALENT_REGEN));
    heal(state, amount, config.player.hp);
}

// Pushes each queued slot through the ordinary attack code by lending it what it needs: at least
// rank 1, a cooldown of zero and the exclusive slot. Rank and cooldown are put back after each
// cast, so a forced cast neither teaches the ability nor disturbs its normal rhythm.
void fire_queued_casts(RunState& state, const combat::CombatConfig& config, glm::vec3 position, float yaw,
                       const physics::BlockWorld& world) {
    // Casts that get queued while these run land in the emptied member and wait for a later step,
    // so one cast cannot extend this loop.
    auto queue = std::move(state.class_effects.cast_queue);
    state.class_effects.cast_queue.clear();
    state.class_effects.forcing = true;
    const std::size_t n = std::min(queue.size(), MAX_QUEUED_CASTS);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t slot = queue[i];
        SUPPORT_ASSERT(slot < progression::WEAPON_COUNT);
        // Two different indices are in play: ranks are stored per upgrade, cooldowns per weapon
        // slot.
        const std::uint64_t index = progression::WEAPON_UPGRADES[slot];
        const std::uint8_t rank = state.progress.ranks[index];
        const float cooldown = state.cooldowns[slot];
        if (rank == 0) state.progress.ranks[index] = 1;
        state.cooldowns[slot] = 0.0f;
        state.class_effects.exclusive_slot = slot;
        player_attacks(state, config, position, yaw, world);
        // Restores the saved values, whatever the attack wrote there. Leaving out either line
        // would make the lent rank permanent or let the forced cast reset the player's own
        // cooldown.
        state.progress.ranks[index] = rank;
        state.cooldowns[slot] = cooldown;
    }
    // Must be cleared before the next ordinary player_attacks, which would otherwise still see the
    // last forced slot as exclusive.
    state.class_effects.exclusive_slot.reset();
    state.class_effects.forcing = false;
}

bool frozen_by_choice(const RunState& state) { return combat::choice_open(state); }

}  // namespace

// Starts a missing timer at zero and leaves an existing one alone. The reference stays valid while
// other keys are added, since std::map does not move its nodes.
float& timers_insert(std::map<std::string, float>& timers, const std::string& key) {
    return timers.try_emplace(key, 0.0f).first->second;
}

// Gives one entry per running buff in buff order, so a slot with two retaliation buffs appears
// twice.
std::vector<std::uint64_t> retaliation_slots(const RunState& state) {
    std::vector<std::uint64_t> slots;
    for (const auto& b : state.arsenal.buffs)
        if (b.kind == combat::BUFF_RETALIATION && b.seconds_left > 0.0f) slots.push_back(b.slot);
    return slots;
}

// Slots 1 and 2 reach by their radius and grow with area, the others by their range; both are
// halved from the table value. The slot must be valid for the weapon table and for the loaded
// ability list.
float melee_reach(const RunState& state, std::uint64_t slot) {
    SUPPORT_ASSERT(slot < progression::WEAPON_COUNT && slot < state.forest.abilities.size());
    const auto& row = state.forest.abilities[slot];
    const auto t = progression::slot_talents(state.progress, slot);
    if (slot == 1 || slot == 2) {
        const auto& held = state.progress.equipment.amulet;
        const float a = held ? amulets::weapon_bonus(held->index, held->picks, slot).area : 0.0f;
        const auto b = progression::total_bonuses(state.progress);
        // Area bonus and amulet bonus are added before they multiply. A radius of 10 with slot
        // area 1.2, no reach talent and 0.1 from each source gives 10 * 0.5 * 1.2 * 1.2 = 7.2.
        return row.radius * 0.5f * state.progress.slots[slot].area * (1.0f + t.reach) *
               (1.0f + b[progression::STAT_AREA] + a);
    }
    return row.range * 0.5f * (1.0f + t.reach);
}

// Advances the run by dt seconds. Timers, effects and projectiles come first, then healing, spawns
// and pickups, then the player's attacks, and last the enemies and their arrows. The checks in
// between end the step early when the run is won or a choice opens, and the remaining parts are
// then skipped, not made up later.
void update(RunState& state, const combat::CombatConfig& config, glm::vec3 position, float yaw,
            const physics::BlockWorld& world, float dt) {
    if (state.dead || state.won) return;
    if (state.mode == combat::RunMode::Forest && frozen_by_choice(state)) return;

    state.elapsed += dt;
    state.hit_marks.clear();
    // Comes first because both the chest placement below and the enemies' steering read this
    // field.
    navigation::update_flow_field(state.flow, position, world);
    place_deferred_chests(state, world);
    advance_timers(state, dt);
    weapon_cooldowns(state, dt);
    for (float& t : state.swing_timers) t = fall(t, dt);
    combat_calls::apply_amulet_effects(state, dt, config, position, world);
    for (auto& [key, value] : state.class_effects.talent_cooldowns) value = fall(value, dt);
    periodic_casts(state, dt);
    combat_calls::update_companions(state, dt, config, position, world);
    for (float& t : state.class_effects.timers) t = fall(t, dt);
    for (auto it = state.class_effects.marks.begin(); it != state.class_effects.marks.end();) {
        it->second -= dt;
        // Erasing returns the following entry, so the iterator moves on exactly once in either
        // case.
        it = it->second <= 0.0f ? state.class_effects.marks.erase(it) : std::next(it);
    }
    // One set of bonuses serves both damage-over-time passes. Regeneration computes a fresh set,
    // since damage dealt in between can change the progress.
    const progression::Stats bonuses = progression::total_bonuses(state.progress);
    spell_dots(state, config, position, dt, bonuses);
    class_talent_timers(state, dt);
    // Rebuilt in each step from the first companion of kind 0, so the position disappears as soon
    // as no such companion is left.
    state.class_effects.elemental.reset();
    for (const auto& c : state.arsenal.companions)
        if (c.kind == 0) {
            state.class_effects.elemental = c.position;
            break;
        }
    for (float& t : state.effect_timers) t = fall(t, dt);
    for (float& t : state.slot_timers) t = fall(t, dt);
    damage_over_time(state, config, position, dt, bonuses);
    update_projectiles(state, dt, config, position, world);

    // The damage dealt above can win the run or open a choice.
    if (state.won || frozen_by_choice(state)) return;

    regenerate(state, config, dt, progression::total_bonuses(state.progress));
    if (state.spawning) direct_spawns(state, config, position, world, dt);
    collect_pickups(state, config, position, dt);
    touch_chest(state, position);

    // Pickups and chests can open a choice too, and attacks and enemies must then wait until it is
    // made.
    if (frozen_by_choice(state)) return;

    if (state.auto_attack) {
        player_attacks(state, config, position, yaw, world);
        fire_queued_casts(state, config, position, yaw, world);
    }
    for (Enemy& e : state.enemies) {
        e.hit_flash = fall(e.hit_flash, dt);
        e.hit_recoil = fall(e.hit_recoil, dt);
    }
    state.separation_timer += dt;
    // With steps of 0.05 the first update runs one sub-step and keeps about 0.0167, the second
    // runs two. The tolerance lets two steps of 1/60 fill a sub-step despite rounding, and the
    // clamp then keeps the remainder from going negative.
    while (state.separation_timer + 0.000001f >= SUBSTEP) {
        state.separation_timer = std::max(state.separation_timer - SUBSTEP, 0.0f);
        behaviour_substep(state, config, position, world);
    }
    // Arrows move by the whole step, outside the sub-steps, so one launched just above already
    // flies in the same update.
    update_arrows(state, config, position, world, dt);
}

// --- enemy behaviour -------------------------------------------------------------------------

namespace {

// Neighbour grid of unit cells over the glade, rebuilt each sub-step: the snapshot of every
// enemy, cell by cell (floor of x and z), each cell's enemies side by side in ascending index
// order. A crowd that fills many cells is laid out in the order of the cells, so that the
// cells that follow each other on z, which the separation reads one after the other, lie side
// by side too; a few enemies keep the order in which their cells were first met. The per-cell
// counts outlive the sub-step and only the cells that were filled are emptied again, so a
// sub-step neither allocates nor clears the whole grid.
class NeighbourGrid {
public:
    struct Point {
        glm::vec3 position;
        std::uint32_t index;
    };

    // A counting sort in three passes: count the points per cell, turn the counts into start
    // offsets, then put each point in its place. Counts of 2, 1 and 3 give the starts 0, 2 and 3.
    // The counts must be zero on entry, so each fill needs an empty() before the next one.
    void fill(std::span<const glm::vec3> points) {
        if (cells_.empty()) cells_.assign(CELLS, Span{});
        cell_.resize(points.size());
        used_.clear();
        for (std::size_t i = 0; i < points.size(); ++i) {
            const std::uint32_t c = index(points[i]);
            cell_[i] = c;
            if (cells_[c].count++ == 0) used_.push_back(c);
        }
        // The grid has 148 * 148 = 21904 cells, so from 1369 filled cells on it is worth scanning
        // all of them to get the list in ascending order.
        in_cell_order_ = used_.size() * 16 >= CELLS;
        if (in_cell_order_) {
            used_.clear();
            for (std::uint32_t c = 0; c < CELLS; ++c)
                if (cells_[c].count > 0) used_.push_back(c);
        }
        std::uint32_t next = 0;
        for (const std::uint32_t c : used_) {
            cells_[c].start = next;
            next += cells_[c].count;
            cells_[c].count = 0;  // counts up again while the cell fills
        }
        points_.resize(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            Span& span = cells_[cell_[i]];
            points_[span.start + span.count++] = Point{points[i], static_cast<std::uint32_t>(i)};
        }
    }
    // Resets only the cells of the last fill. The old points stay in memory, but no span leads to
    // them any more.
    void empty() {
        for (const std::uint32_t c : used_) cells_[c] = Span{};
        used_.clear();
    }

    // The enemies of the cell (cx, cz); none when the cell lies outside.
    std::span<const Point> at(std::int64_t cx, std::int64_t cz) const {
        // Cells run from -74 to 73 on both axes. Without this test a z just outside would silently
        // address a cell of the neighbouring x row.
        if (cx < -OFFSET || cz < -OFFSET || cx >= SIDE - OFFSET || cz >= SIDE - OFFSET) return {};
        const Span& span = cells_[static_cast<std::size_t>((cx + OFFSET) * SIDE + (cz + OFFSET))];
        return std::span<const Point>(points_.data() + span.start, span.count);
    }

    // floor(v) for a finite v, without the rounding sequence `std::floor` costs here.
    static std::int64_t cell(float v) {
        // The conversion cuts toward zero, so negative fractions need one less: -1.5 becomes -1,
        // which is greater than -1.5, and gives -2, while -2.0 stays -2.
        const auto t = static_cast<std::int64_t>(v);
        return static_cast<float>(t) > v ? t - 1 : t;
    }

    // Calls f on the enemies of the nine cells around (cx, cz), x offsets -1, 0, 1 and within
    // each z offsets -1, 0, 1, each cell's in ascending index order. Laid out in cell order, the
    // three cells of one x lie side by side and are read as one run.
    template <class F>
    void for_each_around(std::int64_t cx, std::int64_t cz, F&& f) const {
        // The fast path needs the whole z triple inside the grid, because the three spans are read
        // by adjacent index.
        const bool rows = in_cell_order_ && cz - 1 >= -OFFSET && cz + 1 < SIDE - OFFSET;
        for (std::int64_t ox = -1; ox <= 1; ++ox) {
            const std::int64_t x = cx + ox;
            if (rows && x >= -OFFSET && x < SIDE - OFFSET) {
                const Span* three = cells_.data() + static_cast<std::size_t>((x + OFFSET) * SIDE + (cz - 1 + OFFSET));
                std::uint32_t begin = 0, end = 0;
                bool found = false;
                for (int k = 0; k < 3; ++k) {
                    // An empty cell keeps start 0, so its span must not take part in the run. The
                    // filled ones follow each other without a gap, since the layout went by
                    // ascending cell index.
                    if (three[k].count == 0) continue;
                    if (!found) begin = three[k].start;
                    found = true;
                    end = three[k].start + three[k].count;
                }
                for (std::uint32_t n = begin; n < end; ++n) f(points_[n]);
                continue;
            }
            for (std::int64_t oz = -1; oz <= 1; ++oz)
                for (const Point& q : at(x, cz + oz)) f(q);
        }
    }

private:
    // Positions stay within the world bound of 71.7; the border cells take anything beyond.
    static constexpr std::int64_t SIDE = 148;
    static constexpr std::int64_t OFFSET = 74;
    static constexpr std::size_t CELLS = static_cast<std::size_t>(SIDE * SIDE);

    struct Span {
        std::uint32_t start = 0;
        std::uint32_t count = 0;
    };

    static std::uint32_t index(glm::vec3 p) {
        // The cell of floor(v) clamped to the grid; NaN counts as 0.
        const auto clamp = [](float v) -> std::int64_t {
            if (std::isnan(v)) return OFFSET;
            // The limits are tested before the conversion, since casting a float beyond the
            // integer's range is undefined.
            if (!(v >= static_cast<float>(-OFFSET))) return 0;
            if (v >= static_cast<float>(SIDE - OFFSET - 1)) return SIDE - 1;
            return cell(v) + OFFSET;
        };
        return static_cast<std::uint32_t>(clamp(p.x) * SIDE + clamp(p.z));
    }

    std::vector<Span> cells_;
    // The cell of each point, remembered from the counting pass for the placing pass.
    std::vector<std::uint32_t> cell_;
    std::vector<std::uint32_t> used_;
    std::vector<Point> points_;
    bool in_cell_order_ = false;
};

// Attacks are noted during the enemies' turns and carried out afterwards. The attacker is kept by
// id, because applying one hit can change the enemy list before the next.
struct MeleeHit {
    std::uint32_t attacker;
    float damage;
};
struct Shot {
    std::uint32_t shooter;
    float damage;
};

// What a sub-step builds and drops again, kept for the next one so that the sub-step allocates
// nothing once the lists have grown to the crowd.
struct SubstepScratch {
    std::vector<glm::vec3> snapshot;
    NeighbourGrid grid;
    std::vector<MeleeHit> melee;
    std::vector<Shot> shots;
    bool busy = false;
};

// Adds the distance really covered since the start of the sub-step and turns the enemy. A given
// heading decides the facing; otherwise the movement does, and an enemy that tried to walk but
// stood still looks at the player. Yaw 0 faces negative z.
void face_and_walk(Enemy& e, glm::vec3 position, const glm::vec3* heading, bool moved_step) {
    const glm::vec3 m = e.position - e.previous;
    e.walked += detail::length(m);
    if (heading) {
        if (heading->x * heading->x + heading->z * heading->z > 0.000001f) e.yaw = std::atan2(-heading->x, -heading->z);
        return;
    }
    if (m.x * m.x + m.y * m.y + m.z * m.z > 0.000001f) {
        e.yaw = std::atan2(-m.x, -m.z);
    } else if (moved_step) {
        const float dx = position.x - e.position.x, dz = position.z - e.position.z;
        if (std::sqrt(dx * dx + dz * dz) > 0.001f) e.yaw = std::atan2(-dx, -dz);
    }
}

// One enemy's turn of a sub-step.
void enemy_turn(RunState& state, std::size_t index, glm::vec3 position, const physics::BlockWorld& world,
                const NeighbourGrid& grid, std::vector<MeleeHit>& melee, std::vector<Shot>& shots) {
    constexpr float h = SUBSTEP;
    Enemy& e = state.enemies[index];
    // Cooldown and stun also run down while the enemy is frozen; freeze_guard starts to fall only
    // once the freeze is over.
    e.cooldown = fall(e.cooldown, h);
    e.stun = fall(e.stun, h);
    if (e.freeze > 0.0f) {
        e.freeze = fall(e.freeze, h);
        // Being frozen or fleeing cancels a shot in preparation, whereas the hold below leaves the
        // windup where it was.
        e.windup = 0.0f;
        return;
    }
    e.freeze_guard = fall(e.freeze_guard, h);

    combat::Status status;
    if (const auto it = state.arsenal.statuses.find(e.id); it != state.arsenal.statuses.end()) status = it->second;
    if (status.hold > 0.0f) return;
    if (status.flee > 0.0f) {
        e.windup = 0.0f;
        glm::vec3 away{e.position.x - position.x, 0.0f, e.position.z - position.z};
        away = detail::normalized(away);
        // A rooted enemy still turns away but does not move.
        if (!(status.root > 0.0f)) physics::slide_footprint(e.position, away * e.speed * h, world);
        face_and_walk(e, position, &away, false);
        return;
    }
    float strike = status.weaken > 0.0f ? e.damage * (1.0f - status.weaken_amount) : e.damage;
    if (e.boss) {
        // Has to run before the flag is read, so that a boss strikes harder from the same sub-step
        // in which it becomes enraged.
        combat::update_enrage(e);
        if (e.boss->enraged && e.boss_row) strike *= combat::ENRAGE_DAMAGE;
        if (e.boss->phase == 1) return;
        if (e.boss->phase == 0 && e.boss->recovery > 0.0f) return;
    }
    // Camp members take this turn only while engaged and not on their way back.
    if (e.camp && (!e.engaged || e.returning)) return;

    const auto& mob = state.forest.enemies[e.row];
    float reach = e.boss_row ? state.forest.bosses[*e.boss_row].melee_range : mob.melee_range;
    // Fallback for rows without a positive melee range: an enemy of size 1 reaches 1.05.
    if (!(reach > 0.0f)) reach = 0.75f + 0.3f * e.size;
    const float cast_reach = std::max(reach, mob.cast_range);
    const float dist = detail::horizontal_length(position - e.position);
    // Every use of the sight line below also needs the player within the cast reach (the stop
    // distance never exceeds it), so farther enemies skip the test.
    const bool sight = dist <= cast_reach && physics::segment_clear(e.position + UP, position + UP, world, 0.0f);
    // The distance is horizontal only, so the height difference is limited separately.
    const bool can_melee = dist < reach && std::abs(position.y - e.position.y) < 1.2f && sight;
    const bool can_shoot = sight && e.ranged && dist < cast_reach;

    // A stampeding enemy runs at 1.4 times its speed and can strike in passing without stopping.
    // Once the deadline is over or the target is nearer than 1 unit, the stampede ends and the
    // normal turn follows in the same sub-step.
    if (e.stampede) {
        const glm::vec3 to_target = e.stampede->target - e.position;
        if (e.stampede->deadline > state.elapsed && detail::length(to_target) >= 1.0f) {
            if (can_melee && e.cooldown <= 0.0f) {
                melee.push_back({e.id, strike});
                e.cooldown = e.attack_interval;
            }
            glm::vec3 heading = detail::normalized(to_target);
            if (!(status.root > 0.0f)) physics::slide_footprint(e.position, heading * e.speed * 1.4f * h, world);
            face_and_walk(e, position, &heading, false);
            return;
        }
        e.stampede.reset();
    }
    if (e.windup > 0.0f) {
        e.windup = fall(e.windup, h);
        if (e.windup > 0.0f) return;
        // Checked again at release: a player who has left range or sight by then is not shot at,
        // and the cooldown set at the start of the windup stays spent.
        if (can_shoot) shots.push_back({e.id, strike});
        return;
    }
    if ((can_melee || can_shoot) && e.cooldown <= 0.0f) {
        if (e.ranged) {
            e.windup = mob.cast_time;
        } else {
            melee.push_back({e.id, strike});
            if (e.boss) e.boss->swing = 0.45f;
        }
        e.cooldown = e.attack_interval;
        return;
    }

    glm::vec3 separation{0.0f};
    const std::int64_t own_x = NeighbourGrid::cell(e.position.x), own_z = NeighbourGrid::cell(e.position.z);
    // Neighbours are read from the snapshot, so their push does not depend on who moved earlier in
    // this sub-step. The push fades linearly: full strength near distance 0, half at 0.35, none
    // from 0.7.
    grid.for_each_around(own_x, own_z, [&](const NeighbourGrid::Point& q) {
        if (q.index == index) return;
        const glm::vec3 diff = e.position - q.position;
        // Most neighbours lie beyond the radius: the square, a little wide of it, keeps them from the root.
        const float d2 = detail::length_squared(diff);
        if (!(d2 < 0.4901f)) return;
        const float d = std::sqrt(d2);
        // The lower bound avoids dividing by almost zero when two enemies stand on the same spot.
        if (d > 0.001f && d < 0.7f) separation += diff / d * ((0.7f - d) / 0.7f);
    });
    // Shooters halt at the edge of their reach, while melee enemies close in to 80 percent of it,
    // so a small step of the player does not put him out of range at once.
    const float stop = e.ranged ? cast_reach : 0.8f * reach;
    glm::vec3 wanted{0.0f};
    if (!(sight && dist <= stop)) wanted = navigation::steer_toward(state.flow, e.position, position, world);
    glm::vec3 v = wanted + separation * 1.5f;
    const float v2 = detail::length_squared(v);
    // Only shortens, so a push from the crowd cannot make an enemy faster than its own speed.
    if (v2 > 1.0f) v /= std::sqrt(v2);
    // The strongest effect decides alone and nothing multiplies: root stops, else a slow applies,
    // else a stun leaves 55 percent.
    float f = 1.0f;
    if (status.root > 0.0f) f = 0.0f;
    else if (status.slow > 0.0f) f = 1.0f - status.slow_amount;
    else if (e.stun > 0.0f) f = 0.55f;
    physics::slide_footprint(e.position, v * e.speed * f * h, world);
    face_and_walk(e, position, nullptr, true);
}

// Deals the noted hits one by one and answers each with up to three kinds of damage to the
// attacker: the reflect talent, retaliation buffs and amulet thorns.
void apply_melee_hits(RunState& state, const combat::CombatConfig& config, glm::vec3 position,
                      const std::vector<MeleeHit>& hits) {
    for (const auto& hit : hits) {
        // The difference in damage_taken shows what the hit really cost. Reflection and thorns
        // scale with that, while retaliation deals its own amount even when nothing was taken.
        const float before = state.damage_taken;
        combat_calls::damage_player(state, config, hit.damage);
        const float taken = state.damage_taken - before;
        if (taken > 0.0f) combat_calls::fire_talent_triggers(state, combat_calls::TRIGGER_MELEE_TAKEN, 0, 0.0f);
        combat_calls::damage_mob(state, hit.attacker,
                                 taken * progression::talent_number(state.progress, progression::TALENT_REFLECT),
                                 position.x, position.z, config, false, combat_calls::SOURCE_REFLECTED);
        float retaliation = 0.0f;
        bool suspended = false;
        for (const auto& b : state.arsenal.buffs) {
            if (b.kind == combat::BUFF_RETALIATION) retaliation += b.value;
            if (b.kind == combat::BUFF_SUSPEND && b.seconds_left > 0.0f) suspended = true;
        }
        if (retaliation > 0.0f && !suspended) {
            // Looked up again because the reflected damage may have removed the attacker. The
            // position is copied so that the pointer is not needed during the presentation calls.
            if (const Enemy* a = combat::find_enemy(std::as_const(state), hit.attacker)) {
                const glm::vec3 at = a->position;
                for (std::uint64_t slot : retaliation_slots(state))
                    combat_calls::emit_presentation(state, slot, ability_presentation::Phase::Hit, position, at);
            }
            const float lm = static_cast<float>(progression::level_minus_one(state.progress));
            const auto b = progression::total_bonuses(state.progress);
            // Level and damage bonus add up: 10 retaliation at ten levels above the first with a
            // 0.2 bonus deals 10 * (1 + 0.3 + 0.2) = 15.
            combat_calls::damage_mob(state, hit.attacker,
                                     retaliation * (1.0f + 0.03f * lm + b[progression::STAT_DAMAGE]), position.x,
                                     position.z, config, false, combat_calls::SOURCE_REFLECTED);
        }
        const auto& held = state.progress.equipment.amulet;
        if (held && held->index < amulets::DEFINITIONS->size()) {
            const float growth = amulets::growth_multiplier(held->index, held->picks);
            for (const auto& effect : (*amulets::DEFINITIONS)[held->index].effects)
                if (const auto* thorns = std::get_if<amulets::Thorns>(&effect))
                    combat_calls::damage_mob(state, hit.attacker, taken * thorns->fraction * growth, position.x,
                                             position.z, config, false, combat_calls::SOURCE_REFLECTED);
        }
    }
}

void launch_arrows(RunState& state, glm::vec3 position, const std::vector<Shot>& shots) {
    for (const auto& shot : shots) {
        const Enemy* e = combat::find_enemy(std::as_const(state), shot.shooter);
        // Melee hits are applied before this, so a shooter can be gone by now; its arrow is then
        // not launched.
        if (!e) continue;
        const glm::vec3 origin = e->position + UP;
        const glm::vec3 direction = detail::normalized(position + UP - origin);
        state.sounds.push_back({"bow_shoot", origin});
        forest_run::Arrow arrow;
        arrow.shooter = e->id;
        arrow.id = state.next_object_id++;
        arrow.position = origin;
        // Aimed at where the player stands now, without leading. At 7 units per second for 3
        // seconds an arrow covers at most 21 units.
        arrow.velocity = direction * 7.0f;
        arrow.life = 3.0f;
        arrow.damage = shot.damage;
        state.arrows.push_back(arrow);
    }
}

// Slab test of a segment against an axis-aligned box: the entry fraction, or none.
std::optional<float> segment_box(glm::vec3 from, glm::vec3 to, glm::vec3 lo, glm::vec3 hi) {
    // The window of fractions inside the box starts as the whole segment and each axis narrows it.
    // Going from x 0 to 10 past a box from 4 to 6 leaves 0.4 to 0.6. An empty window means a miss,
    // and a start inside the box gives 0.
    float t0 = 0.0f, t1 = 1.0f;
    const glm::vec3 d = to - from;
    for (int axis = 0; axis < 3; ++axis) {
        // A segment parallel to this pair of faces would divide by almost zero; it can hit only if
        // it already lies between them.
        if (std::abs(d[axis]) < 1e-12f) {
            if (from[axis] < lo[axis] || from[axis] > hi[axis]) return std::nullopt;
            continue;
        }
        float a = (lo[axis] - from[axis]) / d[axis];
        float b = (hi[axis] - from[axis]) / d[axis];
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1) return std::nullopt;
    }
    return t0;
}

}  // namespace

// One fixed step for the enemies. Guardians go first, then each enemy's turn, which only moves
// that enemy and notes its attacks, then the noted hits and shots, and last the bosses.
void behaviour_substep(RunState& state, const combat::CombatConfig& config, glm::vec3 position,
                       const physics::BlockWorld& world) {
    // Walked distance and facing are measured against this, so it must be stored before anything
    // moves an enemy.
    for (Enemy& e : state.enemies) e.previous = e.position;
    combat_calls::update_guardians(state, position, world, SUBSTEP);
    // A sub-step reached again from inside one (no rule does that today) gets lists of its own.
    thread_local SubstepScratch shared;
    SubstepScratch own;
    SubstepScratch& scratch = shared.busy ? own : shared;
    scratch.busy = true;
    auto& snapshot = scratch.snapshot;
    snapshot.clear();
    // Taken after the guardian update, so it includes what that changed. Turns neither add nor
    // remove enemies, which keeps list index and snapshot index equal.
    for (const Enemy& e : state.enemies) snapshot.push_back(e.position);
    scratch.grid.fill(snapshot);
    scratch.melee.clear();
    scratch.shots.clear();
    for (std::size_t i = 0; i < state.enemies.size(); ++i)
        enemy_turn(state, i, position, world, scratch.grid, scratch.melee, scratch.shots);
    scratch.grid.empty();
    apply_melee_hits(state, config, position, scratch.melee);
    launch_arrows(state, position, scratch.shots);
    scratch.busy = false;
    combat_calls::update_bosses(state, config, position, world, SUBSTEP);
}

// Tests the whole path flown in the step instead of the end point, so a fast arrow cannot jump
// over the player or a wall.
void update_arrows(RunState& state, const combat::CombatConfig& config, glm::vec3 position,
                   const physics::BlockWorld& world, float dt) {
    std::vector<float> damages;
    const glm::vec3 lo{position.x - 0.3f, position.y, position.z - 0.3f};
    const glm::vec3 hi{position.x + 0.3f, position.y + state.player_height, position.z + 0.3f};
    for (auto& arrow : state.arrows) {
        const glm::vec3 from = arrow.position;
        arrow.position += arrow.velocity * dt;
        arrow.life -= dt;
        const glm::vec3 to = arrow.position;
        const auto blocked = physics::segment_blocked(from, to, world, 0.05f);
        const auto player = segment_box(from, to, lo, hi);
        // Whatever comes first along the path stops the arrow: a player at fraction 0.4 is hit
        // before a wall at 0.6, but a wall at 0.3 protects him.
        if (player && (!blocked || *player < *blocked)) {
            damages.push_back(arrow.damage);
            if (arrow.life > 0.0f) state.sounds.push_back({"arrow_hit", to});
            arrow.life = 0.0f;
        } else if (blocked) {
            state.sounds.push_back({"arrow_hit", to});
            arrow.life = 0.0f;
        }
    }
    std::erase_if(state.arrows, [](const forest_run::Arrow& a) { return !(a.life > 0.0f); });
    // Dealt after the loop and the cleanup, because damage_player gets the whole mutable state and
    // must not meet a half-processed arrow list.
    for (float damage : damages) combat_calls::damage_player(state, config, damage);
}

// --- the player's body -----------------------------------------------------------------------

float max_health(const RunState& state, const combat::CombatConfig& config) {
    if (state.mode == combat::RunMode::Arena) return config.player.hp;
    const auto& p = state.progress;
    return progression::max_health_of(p, progression::class_base_health(p, config.player.hp));
}

// Adds health up to the maximum and lets talents turn the surplus into a shield. Zero, negative,
// NaN and infinite amounts do nothing. In Arena mode fallback_max is itself the maximum; in Forest
// mode it only feeds the class base health.
void heal(RunState& state, float amount, float fallback_max) {
    if (!(amount > 0.0f) || !std::isfinite(amount)) return;
    const auto& p = state.progress;
    const float m = state.mode == combat::RunMode::Forest
                        ? progression::max_health_of(p, progression::class_base_health(p, fallback_max))
                        : fallback_max;
    const float old = state.hp;
    state.hp = std::isnan(m) ? old + amount : std::min(old + amount, m);
    // At 95 of 100 health, healing 10 leaves a surplus of 5.
    const float overflow = std::max(old + amount - m, 0.0f);
    auto& arsenal = state.arsenal;
    for (const auto& effect : *p.talents.effects) {
        if (effect.code != 20) continue;
        // The shield limit is a share of maximum health per rank: value 0.1 at rank 2 and 100
        // health allows 20, so a shield of 18 with a surplus of 5 ends at 20.
        const float cap = effect.value * m * static_cast<float>(effect.rank);
        const float candidate = std::isnan(cap) ? overflow + arsenal.shield : std::min(overflow + arsenal.shield, cap);
        // Only raises the shield, so one that is already above this limit is not cut down by
        // healing.
        if (candidate > arsenal.shield) {
            arsenal.shield = candidate;
            arsenal.shield_peak = std::max(arsenal.shield_peak, candidate);
            // Counting down from infinity never reaches zero, so time alone does not end this
            // shield.
            arsenal.shield_timer = std::numeric_limits<float>::infinity();
        }
    }
}

float move_speed_factor(const RunState& state) {
    const auto b = progression::total_bonuses(state.progress);
    // The bonuses add up before the cap: 0.3 movement with haste running gives 1.55, and 2.2 is
    // the most the player can get.
    return std::min(1.0f + b[progression::STAT_MOVEMENT] + (state.haste > 0.0f ? 0.25f : 0.0f), 2.2f);
}

}  // namespace forest_run
