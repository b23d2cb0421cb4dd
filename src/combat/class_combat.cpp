/*
 * Works out the shared numbers of combat from the run state: hit damage, target counts, amulet
 * bonuses, talent ranks, missile launch data and the vector maths beneath them. The functions that
 * read progress, equipment and buffs derive their answer afresh at the time of the call, so a
 * stored result goes stale once those change. Object ids come from one counter in the run state,
 * and weapon dots sit in one list there. The timers are lowered by the step passed in, so they
 * keep time only when the elapsed time is handed over once per step.
 */
#include "combat/class_combat.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/amulets.hpp"
#include "run/combat_calls.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "run/progression.hpp"
#include "support/float_order.hpp"
#include "support/stop.hpp"

namespace class_combat {

namespace {

const glm::vec3 UP{0.0f, 1.0f, 0.0f};

}  // namespace

// An entry stays only while its time is above 0: with 0.05 left and a step of 0.1 it is clamped to
// 0 and removed in the same call, so no spent mark or vulnerability is left behind. Each loop goes
// on from the iterator that erase returns, because the erased one may no longer be used.
void run_down(Extras& x, float dt) {
    const auto lower = [dt](float& t) { t = std::max(t - dt, 0.0f); };
    lower(x.last_cast_time);
    lower(x.marking_cooldown);
    for (auto it = x.mark_times.begin(); it != x.mark_times.end();) {
        lower(it->second);
        it = it->second > 0.0f ? std::next(it) : x.mark_times.erase(it);
    }
    for (auto it = x.vulnerabilities.begin(); it != x.vulnerabilities.end();) {
        lower(it->second.time);
        it = it->second.time > 0.0f ? std::next(it) : x.vulnerabilities.erase(it);
    }
}

float roll(combat::RunState& state) { return combat::fraction(state); }

std::uint32_t next_object_id(combat::RunState& state) { return state.next_object_id++; }

// The speed must be above 0, since it divides the reach. A reach of 20 at speed 10 gives a life of
// 20 / 10 + 0.25 = 2.25 seconds. The direction is fixed here from the raised points, so the launch
// velocity does not account for a target that moves later.
Missile aimed_missile(combat::RunState& state, std::uint64_t slot, glm::vec3 from, glm::vec3 target, float speed,
                      float damage, float reach, float delay) {
    const glm::vec3 start = from + glm::vec3(0.0f, 0.8f, 0.0f);
    const glm::vec3 aim = target + glm::vec3(0.0f, 0.7f, 0.0f);
    Missile m;
    m.slot = slot;
    m.delay = delay;
    m.id = next_object_id(state);
    m.position = start;
    m.velocity = speed * unit_or_zero(aim - start);
    m.damage = damage;
    m.life = reach / speed + 0.25f;
    return m;
}

bool owns(const combat::RunState& state, std::uint64_t slot) { return progression::owns_slot(state.progress, slot); }

const combat::AbilityDefinition& ability_row(const combat::RunState& state, std::uint64_t slot) {
    SUPPORT_ASSERT(slot < state.forest.abilities.size());
    return state.forest.abilities[slot];
}

float slot_mod(const combat::RunState& state, std::uint64_t slot, std::size_t modifier) {
    SUPPORT_ASSERT(slot < class_progression::WEAPON_SLOTS);
    return state.progress.talents.slot_talents[slot][modifier];
}

// The pointer leads into the catalogue's own rows, so the caller must not free it. An index beyond
// the rows stops the program instead of reading past them.
const amulets::Definition* owned_amulet(const combat::RunState& state) {
    const auto& owned = state.progress.equipment.amulet;
    if (!owned) return nullptr;
    const auto& rows = amulets::DEFINITIONS.get();
    SUPPORT_ASSERT(owned->index < rows.size());
    return &rows[owned->index];
}

float amulet_scale(const combat::RunState& state) {
    const auto& owned = state.progress.equipment.amulet;
    if (!owned) return 0.0f;
    // The catalogue's own multiplier, so hits and card texts scale alike.
    return amulets::growth_multiplier(owned->index, owned->picks);
}

namespace {
// Without an amulet the three bonus functions below read their field from a default WeaponBonus,
// so they need no check of their own.
amulets::WeaponBonus amulet_bonus(const combat::RunState& state, std::uint64_t slot) {
    const auto& owned = state.progress.equipment.amulet;
    if (!owned) return {};
    return amulets::weapon_bonus(owned->index, owned->picks, slot);
}
}  // namespace

float amulet_damage_bonus(const combat::RunState& state, std::uint64_t slot) {
    return amulet_bonus(state, slot).damage;
}
float amulet_area_bonus(const combat::RunState& state, std::uint64_t slot) { return amulet_bonus(state, slot).area; }
std::uint64_t amulet_extra_targets(const combat::RunState& state, std::uint64_t slot) {
    return amulet_bonus(state, slot).targets;
}

float amulet_modifier(const combat::RunState& state, std::uint64_t slot, std::uint64_t kind) {
    const auto& owned = state.progress.equipment.amulet;
    if (!owned) return 0.0f;
    return amulets::spell_modifier(owned->index, owned->picks, slot, kind);
}

// Buffs add up among themselves first, then the sum, the amulet and the berserk factor multiply.
// With buffs of 0.2 and 0.3, an amulet bonus of 0.1 and berserk running, the ability damage is
// scaled by 1.5 * 1.1 * 1.5 = 2.475.
float hit_damage(const combat::RunState& state, std::uint64_t slot) {
    float buffs = 0.0f;
    for (const auto& b : state.arsenal.buffs)
        if (b.kind == combat::BUFF_DAMAGE) buffs += b.value;
    if (state.arsenal.damage_buff_timer > 0.0f) buffs += state.arsenal.damage_buff;
    const float rune = state.berserk > 0.0f ? 1.5f : 1.0f;
    return progression::ability_damage(state.progress, slot, state.forest) * (1.0f + buffs) *
           (1.0f + amulet_damage_bonus(state, slot)) * rune;
}

std::uint64_t target_count(const combat::RunState& state, std::uint64_t slot) {
    SUPPORT_ASSERT(slot < progression::WEAPON_COUNT);
    const float count_mod = slot_mod(state, slot, 2);
    // The talent count is cut down to a whole number, so 2.9 adds 2, and a negative or NaN value
    // adds nothing. The limit of 1e9 comes before the cast because converting a float that does
    // not fit the integer type is undefined.
    const std::uint64_t from_mod = count_mod > 0.0f ? static_cast<std::uint64_t>(std::min(count_mod, 1e9f)) : 0;
    const std::uint64_t n = ability_row(state, slot).targets + state.progress.gear_targets +
                            state.progress.slots[slot].extra_targets + from_mod + amulet_extra_targets(state, slot);
    return n == 0 ? 1 : n;
}

float max_health(const combat::RunState& state, const combat::CombatConfig& config) {
    return forest_run::max_health(state, config);
}

std::uint8_t talent_rank(const combat::RunState& state, std::string_view talent) {
    return class_progression::talent_rank(state.progress.talents.talent_ranks, state.progress.class_of, talent);
}

bool learned(const combat::RunState& state, std::string_view talent) { return talent_rank(state, talent) > 0; }

void renew_weapon_dot(combat::RunState& state, std::uint64_t slot, std::uint32_t enemy, double remaining,
                      float tick_damage, double interval, std::uint32_t ticks) {
    auto& dots = state.arsenal.dots;
    auto found = std::find_if(dots.begin(), dots.end(),
                              [&](const combat::WeaponDot& d) { return d.enemy == enemy && d.slot == slot; });
    // An enemy holds one dot per slot. Renewal leaves next_tick alone: if it were reset to the
    // interval, a dot ticking every second but renewed every half second would never get to tick.
    if (found != dots.end()) {
        found->remaining = remaining;
        found->damage = tick_damage;
        found->interval = interval;
        found->ticks_left = ticks;
    } else {
        dots.push_back({.slot = slot,
                        .remaining = remaining,
                        .enemy = enemy,
                        .damage = tick_damage,
                        .next_tick = interval,
                        .ticks_left = ticks,
                        .interval = interval});
    }
}

void emit(combat::RunState& state, std::uint64_t slot, ability_presentation::Phase phase, glm::vec3 from,
          glm::vec3 to) {
    combat_calls::emit_presentation(state, slot, phase, from, to);
}

// The result points into state.enemies, so use it before anything can change that list. Corpses
// and returning enemies count as absent, even when their id matches.
combat::Enemy* live_enemy(combat::RunState& state, std::uint32_t id) {
    for (auto& e : state.enemies)
        if (e.id == id && !e.returning && e.hp > 0.0f) return &e;
    return nullptr;
}

bool clear_line(glm::vec3 from, glm::vec3 to, const physics::BlockWorld& world) {
    return !physics::segment_blocked(from + UP, to + UP, world, 0.0f).has_value();
}

float length(glm::vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float length_squared(glm::vec3 v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
float horizontal_distance(glm::vec3 a, glm::vec3 b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// A zero vector gives an infinite inverse, an infinite length gives 0, and NaN fails the finite
// test; these cases end as the zero vector, so callers can multiply the result by a speed without
// spreading NaN.
glm::vec3 unit_or_zero(glm::vec3 v) {
    const float inverse = 1.0f / length(v);
    if (!std::isfinite(inverse) || !(inverse > 0.0f)) return glm::vec3(0.0f);
    return v * inverse;
}

// Equal keys keep the order they came in, so ties are settled the same way on each run. A plain <
// would break the ordering rules of the sort if a key were NaN.
void sort_by_key(std::vector<std::pair<std::uint32_t, float>>& pairs) {
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return support::total_less(a.second, b.second); });
}

}  // namespace class_combat
