#pragma once
// The run's calls into the combat abilities, talents, bosses, guardians and companions. Each
// call point of the run rules goes through one entry of a table of function pointers that the
// combat layer fills (combat/combat_calls.hpp) and hands in with the run: the run state carries
// it into every step, as a movement step is handed its trace functions. So the run library
// links without the combat library, and no run file includes a combat header.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "run/combat.hpp"
#include "support/stop.hpp"

namespace combat_calls {

// Damage sources used by the run rules themselves.
inline constexpr std::size_t SOURCE_OVER_TIME = 12;
inline constexpr std::size_t SOURCE_REFLECTED = 13;

// Talent trigger kinds the run rules fire.
inline constexpr std::uint32_t TRIGGER_KILL = 6;
inline constexpr std::uint32_t TRIGGER_CAST = 7;
inline constexpr std::uint32_t TRIGGER_MELEE_TAKEN = 8;

// --- the guardian and boss tables ------------------------------------------------------------

struct GuardianSite {
    std::string_view name;
    glm::vec3 position{0.0f};
    std::uint64_t species = 0;
};

struct GuardianTable {
    float leash_yards = 97.5f;
    float aggro_yards = 20.0f;
    float respawn_seconds = 180.0f;
    float initial_spawn_seconds = 20.0f;
    std::array<double, 3> initial_timers{4.5, 3.5, 8.0};
    std::vector<float> ability_cooldowns;
    std::vector<GuardianSite> sites;
};

// --- the table ---------------------------------------------------------------------------------

struct CombatCalls {
    // The general damage path of a hit on one enemy; a kill goes to forest_run::resolve_kill.
    void (*damage_mob)(combat::RunState& state, std::uint32_t enemy, float amount, float source_x, float source_z,
                       const combat::CombatConfig& config, bool critical, std::size_t source) = nullptr;
    // One incoming hit on the player.
    void (*damage_player)(combat::RunState& state, const combat::CombatConfig& config, float amount) = nullptr;
    void (*fire_talent_triggers)(combat::RunState& state, std::uint32_t trigger, std::uint64_t slot,
                                 float value) = nullptr;
    void (*on_player_hit)(combat::RunState& state, const combat::PlayerHit& hit, const combat::CombatConfig& config,
                          const physics::BlockWorld& world) = nullptr;
    void (*on_damage_dealt)(combat::RunState& state, std::uint64_t slot, float dealt, float player_hp) = nullptr;
    void (*update_companions)(combat::RunState& state, float dt, const combat::CombatConfig& config, glm::vec3 position,
                              const physics::BlockWorld& world) = nullptr;
    // The weapon slots 12 to 119.
    void (*update_weapons)(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 feet, float yaw,
                           const physics::BlockWorld& world) = nullptr;
    void (*apply_weapon_status)(combat::RunState& state, std::uint32_t enemy, std::uint64_t slot) = nullptr;
    // Cast-time effects of a basic melee slot.
    void (*roll_bonus)(combat::RunState& state, std::uint64_t slot, float player_hp) = nullptr;
    // The owned amulet's and the weapons' timed effects of one step.
    void (*apply_amulet_effects)(combat::RunState& state, float dt, const combat::CombatConfig& config,
                                 glm::vec3 position, const physics::BlockWorld& world) = nullptr;
    void (*update_guardians)(combat::RunState& state, glm::vec3 position, const physics::BlockWorld& world,
                             float h) = nullptr;
    void (*update_bosses)(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 position,
                          const physics::BlockWorld& world, float h) = nullptr;
    void (*emit_presentation)(combat::RunState& state, std::uint64_t slot, ability_presentation::Phase phase,
                              glm::vec3 origin, glm::vec3 target) = nullptr;
    // Living, not excluded enemies whose body the segment crosses before the wall fraction, in
    // enemy-list order.
    std::vector<std::pair<std::uint32_t, float>> (*collect_segment_hits)(const std::vector<combat::Enemy>& enemies,
                                                                         glm::vec3 start, glm::vec3 end,
                                                                         std::span<const std::uint32_t> excluded,
                                                                         float wall) = nullptr;
    // The companion kind 0 to 6 of a talent effect, or none.
    std::optional<std::uint64_t> (*companion_kind_index)(const class_progression::TalentEffect& effect) = nullptr;
    const GuardianTable& (*guardian_table)() = nullptr;
    // The ability cooldowns of a boss row, in ability order.
    std::vector<float> (*boss_ability_cooldowns)(std::uint64_t boss_row) = nullptr;
};

// The table a run was made with; a run state built without one is a bug in our code.
inline const CombatCalls& calls_of(const combat::RunState& state) {
    SUPPORT_ASSERT(state.calls != nullptr);
    return *state.calls;
}

// --- the call points of the run rules ----------------------------------------------------------

inline void damage_mob(combat::RunState& state, std::uint32_t enemy, float amount, float source_x, float source_z,
                       const combat::CombatConfig& config, bool critical, std::size_t source) {
    calls_of(state).damage_mob(state, enemy, amount, source_x, source_z, config, critical, source);
}
inline void damage_player(combat::RunState& state, const combat::CombatConfig& config, float amount) {
    calls_of(state).damage_player(state, config, amount);
}
inline void fire_talent_triggers(combat::RunState& state, std::uint32_t trigger, std::uint64_t slot, float value) {
    calls_of(state).fire_talent_triggers(state, trigger, slot, value);
}
inline void on_player_hit(combat::RunState& state, const combat::PlayerHit& hit, const combat::CombatConfig& config,
                          const physics::BlockWorld& world) {
    calls_of(state).on_player_hit(state, hit, config, world);
}
inline void on_damage_dealt(combat::RunState& state, std::uint64_t slot, float dealt, float player_hp) {
    calls_of(state).on_damage_dealt(state, slot, dealt, player_hp);
}
inline void update_companions(combat::RunState& state, float dt, const combat::CombatConfig& config, glm::vec3 position,
                              const physics::BlockWorld& world) {
    calls_of(state).update_companions(state, dt, config, position, world);
}
inline void update_weapons(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 feet, float yaw,
                           const physics::BlockWorld& world) {
    calls_of(state).update_weapons(state, config, feet, yaw, world);
}
inline void apply_weapon_status(combat::RunState& state, std::uint32_t enemy, std::uint64_t slot) {
    calls_of(state).apply_weapon_status(state, enemy, slot);
}
inline void roll_bonus(combat::RunState& state, std::uint64_t slot, float player_hp) {
    calls_of(state).roll_bonus(state, slot, player_hp);
}
inline void apply_amulet_effects(combat::RunState& state, float dt, const combat::CombatConfig& config,
                                 glm::vec3 position, const physics::BlockWorld& world) {
    calls_of(state).apply_amulet_effects(state, dt, config, position, world);
}
inline void update_guardians(combat::RunState& state, glm::vec3 position, const physics::BlockWorld& world, float h) {
    calls_of(state).update_guardians(state, position, world, h);
}
inline void update_bosses(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 position,
                          const physics::BlockWorld& world, float h) {
    calls_of(state).update_bosses(state, config, position, world, h);
}
inline void emit_presentation(combat::RunState& state, std::uint64_t slot, ability_presentation::Phase phase,
                              glm::vec3 origin, glm::vec3 target) {
    calls_of(state).emit_presentation(state, slot, phase, origin, target);
}
inline std::vector<std::pair<std::uint32_t, float>> collect_segment_hits(const combat::RunState& state, glm::vec3 start,
                                                                         glm::vec3 end,
                                                                         std::span<const std::uint32_t> excluded,
                                                                         float wall) {
    return calls_of(state).collect_segment_hits(state.enemies, start, end, excluded, wall);
}
inline std::optional<std::uint64_t> companion_kind_index(const combat::RunState& state,
                                                         const class_progression::TalentEffect& effect) {
    return calls_of(state).companion_kind_index(effect);
}
inline const GuardianTable& guardian_table(const combat::RunState& state) { return calls_of(state).guardian_table(); }
inline std::vector<float> boss_ability_cooldowns(const combat::RunState& state, std::uint64_t boss_row) {
    return calls_of(state).boss_ability_cooldowns(boss_row);
}

}  // namespace combat_calls
