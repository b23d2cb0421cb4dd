/*
 * Connects the run rules to the combat modules through one constant table of function pointers. An
 * adapter takes the arguments of its call point, converts flags, indices or optional values where
 * the two sides differ, and passes the same run state on to the module that does the work.
 * Presentation events and the guardian data are handled here in more detail: the first are placed,
 * given a power and turned into cues and sounds, the second are copied into the run side's own
 * shape. The table is checked while building, so a run can call through it without testing for
 * null.
 */
#include "combat/combat_calls.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "catalogues/items/arsenal.hpp"
#include "combat/amulet_combat.hpp"
#include "combat/arsenal_combat.hpp"
#include "combat/bosses.hpp"
#include "combat/catalogue_talents.hpp"
#include "combat/class_combat.hpp"
#include "combat/companions.hpp"
#include "combat/guardians.hpp"
#include "combat/miner_combat.hpp"
#include "run/progression.hpp"

namespace combat_calls {

namespace {

// The combat side of each call point.
namespace by_combat {

// The critical flag becomes the number 1 or 0, and the plain source number is cast to the damage
// source type without a range check, so the caller must pass a valid one.
void damage_mob(combat::RunState& state, std::uint32_t enemy, float amount, float source_x, float source_z,
                const combat::CombatConfig& config, bool critical, std::size_t source) {
    amulet_combat::damage_mob(state, enemy, amount, source_x, source_z, config, critical ? 1 : 0,
                              static_cast<amulet_combat::DamageSource>(source));
}

void damage_player(combat::RunState& state, const combat::CombatConfig& config, float amount) {
    miner_combat::damage_player(state, config, amount);
}

// This call point carries no critical flag, so the effects are fired as for a normal hit. The
// unnamed float is there only to fit the table's signature and has no influence.
void fire_talent_triggers(combat::RunState& state, std::uint32_t trigger, std::uint64_t slot, float) {
    catalogue_talents::fire_talent_triggers(state, trigger, slot, false);
}

void on_player_hit(combat::RunState& state, const combat::PlayerHit& hit, const combat::CombatConfig& config,
                   const physics::BlockWorld& world) {
    catalogue_talents::on_player_hit(state, hit, config, world);
}

// The player_hp argument arrives as the cap parameter of the talent engine, where it limits
// healing, so callers must pass the heal cap and not the damage or a health change.
void on_damage_dealt(combat::RunState& state, std::uint64_t slot, float dealt, float player_hp) {
    catalogue_talents::on_damage_dealt(state, slot, dealt, player_hp);
}

void update_companions(combat::RunState& state, float dt, const combat::CombatConfig& config, glm::vec3 position,
                       const physics::BlockWorld& world) {
    companions::update_companions(state, dt, config, position, world);
}

void update_weapons(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 feet, float yaw,
                    const physics::BlockWorld& world) {
    arsenal_combat::update_weapons(state, config, feet, yaw, world);
}

void apply_weapon_status(combat::RunState& state, std::uint32_t enemy, std::uint64_t slot) {
    arsenal_combat::apply_weapon_status(state, enemy, slot);
}

// The cast hook of a basic melee slot. A classless run's melee attack strikes again for echo by
// itself, so it gets the cast trigger only; with a class the strikes do not repeat and the
// echo comes from the queued repeats of the common cast hook. Echo counts once either way.
void roll_bonus(combat::RunState& state, std::uint64_t slot, float player_hp) {
    // Only the branch for a run with a class uses player_hp. Calling both branches for one cast
    // would fire the cast trigger from here and also run the common hook, which is why they
    // exclude each other.
    if (state.progress.class_of == 0) catalogue_talents::fire_talent_triggers(state, TRIGGER_CAST, slot, false);
    else arsenal_combat::on_cast(state, slot, player_hp);
}

// Despite the entry's name, the work is done by the update_effects step of the arsenal module, so
// changes to that step reach the run through this entry.
void apply_amulet_effects(combat::RunState& state, float dt, const combat::CombatConfig& config, glm::vec3 position,
                          const physics::BlockWorld& world) {
    arsenal_combat::update_effects(state, dt, config, position, world);
}

void update_guardians(combat::RunState& state, glm::vec3 position, const physics::BlockWorld& world, float h) {
    guardians::update_guardians(state, position, world, h);
}

void update_bosses(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 position,
                   const physics::BlockWorld& world, float h) {
    bosses::update_bosses(state, config, position, world, h);
}

// The steps depend on each other: the placed points are needed for the record, the record yields
// the cue, and the cue is needed for the sound. A slot beyond the ability rows gets a radius of 0
// here instead of stopping the program as ability_row would.
void emit_presentation(combat::RunState& state, std::uint64_t slot, ability_presentation::Phase phase, glm::vec3 origin,
                       glm::vec3 target) {
    const float radius = slot < state.forest.abilities.size() ? state.forest.abilities[slot].radius : 0.0f;
    // An event that cannot be placed ends here, before any power is worked out or anything is
    // stored in the run state.
    const auto placed = ability_presentation::place(slot, phase, origin, target, state.extras.player_position, radius);
    if (!placed) return;
    // Slots 0 to 3 show the run's ability damage, every other slot its weapon hit damage.
    float power = slot < 4 ? progression::ability_damage(state.progress, slot, state.forest)
                           : class_combat::hit_damage(state, slot);
    // The record takes a power of at least 0, so NaN and negative damage are turned into 0 first.
    // NaN needs its own test because it compares false with everything.
    if (std::isnan(power) || power < 0.0f) power = 0.0f;
    const std::string_view cue = ability_presentation::record(state.presentation, slot, phase, *placed, power);
    // An empty cue means there is nothing to play, so neither list grows.
    if (cue.empty()) return;
    state.cues.push_back(cue);
    // A hit is heard where it lands, the other phases where they start. The cue list has no limit
    // here, while the positional list stops at its limit; past that point a cue is still listed
    // but has no position.
    const glm::vec3 at = phase == ability_presentation::Phase::Hit ? placed->target : placed->origin;
    if (state.sounds.size() < ability_presentation::POSITIONAL_CUE_LIMIT)
        state.sounds.push_back(combat::PositionalSound{cue, at});
}

// The run side marks the absence of a wall with a value that is not finite, the arsenal side with
// an empty optional. A wall of 12.5 is passed on as 12.5, infinity or NaN as no wall.
std::vector<std::pair<std::uint32_t, float>> collect_segment_hits(const std::vector<combat::Enemy>& enemies,
                                                                  glm::vec3 start, glm::vec3 end,
                                                                  std::span<const std::uint32_t> excluded, float wall) {
    return arsenal_combat::collect_segment_hits(enemies, start, end, excluded,
                                                std::isfinite(wall) ? std::optional<float>(wall) : std::nullopt);
}

std::optional<std::uint64_t> companion_kind_index(const class_progression::TalentEffect& effect) {
    const auto kind = companions::companion_kind_index(effect);
    if (!kind) return std::nullopt;
    return static_cast<std::uint64_t>(*kind);
}

// Built at the first call and then shared, so the returned reference stays valid and later calls
// cost nothing. Cooldowns and sites keep the order of the reference data, which lets an index into
// one side serve for the other.
const GuardianTable& guardian_table() {
    static const GuardianTable table = [] {
        const auto& data = guardians::guardian_reference();
        GuardianTable t;
        t.leash_yards = data.leash_yards;
        t.aggro_yards = data.aggro_yards;
        t.respawn_seconds = data.respawn_seconds;
        t.initial_spawn_seconds = data.initial_spawn_seconds;
        t.initial_timers = data.initial_timers;
        for (const auto& ability : data.abilities) t.ability_cooldowns.push_back(ability.cooldown);
        for (const auto& site : data.sites)
            t.sites.push_back({site.name, {site.position[0], site.position[1], site.position[2]}, site.species});
        return t;
    }();
    return table;
}

// Returns a new list on each call, in the order of the boss's ability rows, so entry i is the
// cooldown of ability i.
std::vector<float> boss_ability_cooldowns(std::uint64_t boss_row) {
    std::vector<float> cooldowns;
    for (const auto& ability : bosses::ability_rows(boss_row)) cooldowns.push_back(ability.cooldown);
    return cooldowns;
}

}  // namespace by_combat

// Designated initialisers must follow the order in which CombatCalls declares its members, so a
// new entry has to be put at the matching place and not simply at the end.
constexpr CombatCalls CALLS{
    .damage_mob = by_combat::damage_mob,
    .damage_player = by_combat::damage_player,
    .fire_talent_triggers = by_combat::fire_talent_triggers,
    .on_player_hit = by_combat::on_player_hit,
    .on_damage_dealt = by_combat::on_damage_dealt,
    .update_companions = by_combat::update_companions,
    .update_weapons = by_combat::update_weapons,
    .apply_weapon_status = by_combat::apply_weapon_status,
    .roll_bonus = by_combat::roll_bonus,
    .apply_amulet_effects = by_combat::apply_amulet_effects,
    .update_guardians = by_combat::update_guardians,
    .update_bosses = by_combat::update_bosses,
    .emit_presentation = by_combat::emit_presentation,
    .collect_segment_hits = by_combat::collect_segment_hits,
    .companion_kind_index = by_combat::companion_kind_index,
    .guardian_table = by_combat::guardian_table,
    .boss_ability_cooldowns = by_combat::boss_ability_cooldowns,
};

// Every entry filled: a call point added to the table and not filled here fails the build instead
// of crashing at its first call. The binding names each entry, so it no longer compiles when the
// table gains one.
consteval bool all_filled(const CombatCalls& calls) {
    const auto& [damage_mob, damage_player, fire_talent_triggers, on_player_hit, on_damage_dealt, update_companions,
                 update_weapons, apply_weapon_status, roll_bonus, apply_amulet_effects, update_guardians, update_bosses,
                 emit_presentation, collect_segment_hits, companion_kind_index, guardian_table,
                 boss_ability_cooldowns] = calls;
    // An entry left out of the initialiser above can compile as a null pointer, so each one is
    // compared here. A new call point therefore needs an adapter, a line in CALLS, a name in the
    // binding and a comparison in this chain.
    return damage_mob != nullptr && damage_player != nullptr && fire_talent_triggers != nullptr &&
           on_player_hit != nullptr && on_damage_dealt != nullptr && update_companions != nullptr &&
           update_weapons != nullptr && apply_weapon_status != nullptr && roll_bonus != nullptr &&
           apply_amulet_effects != nullptr && update_guardians != nullptr && update_bosses != nullptr &&
           emit_presentation != nullptr && collect_segment_hits != nullptr && companion_kind_index != nullptr &&
           guardian_table != nullptr && boss_ability_cooldowns != nullptr;
}
static_assert(all_filled(CALLS), "combat_calls::table() leaves an entry empty");

}  // namespace

// The table has static storage and is constant, so a run may keep the reference for as long as it
// lives.
const CombatCalls& table() { return CALLS; }

}  // namespace combat_calls
