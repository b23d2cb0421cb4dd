#pragma once
// The run's calls into the combat abilities, talents, bosses, guardians and companions. Each
// call point of the run rules goes through one function here, so the two sides meet in one
// place: the run declares them, the combat layer (combat/combat_calls.cpp) defines them, and
// no run file includes a combat header.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "run/combat.hpp"

namespace combat_calls {

// Damage sources used by the run rules themselves.
inline constexpr std::size_t SOURCE_OVER_TIME = 12;
inline constexpr std::size_t SOURCE_REFLECTED = 13;

// Talent trigger kinds the run rules fire.
inline constexpr std::uint32_t TRIGGER_KILL = 6;
inline constexpr std::uint32_t TRIGGER_CAST = 7;
inline constexpr std::uint32_t TRIGGER_MELEE_TAKEN = 8;

// The general damage path of a hit on one enemy; a kill goes to forest_run::resolve_kill.
void damage_mob(combat::RunState& state, std::uint32_t enemy, float amount, float source_x, float source_z,
                const combat::CombatConfig& config, bool critical, std::size_t source);

// One incoming hit on the player.
void damage_player(combat::RunState& state, const combat::CombatConfig& config, float amount);

void fire_talent_triggers(combat::RunState& state, std::uint32_t trigger, std::uint64_t slot, float value);
void on_player_hit(combat::RunState& state, const combat::PlayerHit& hit, const combat::CombatConfig& config,
                   const physics::BlockWorld& world);
void on_damage_dealt(combat::RunState& state, std::uint64_t slot, float dealt, float player_hp);
void update_companions(combat::RunState& state, float dt, const combat::CombatConfig& config,
                       glm::vec3 position, const physics::BlockWorld& world);
// The weapon slots 12 to 119.
void update_weapons(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 feet, float yaw,
                    const physics::BlockWorld& world);
void apply_weapon_status(combat::RunState& state, std::uint32_t enemy, std::uint64_t slot);
// Cast-time effects of a basic melee slot.
void roll_bonus(combat::RunState& state, std::uint64_t slot, float player_hp);
// The owned amulet's and the weapons' timed effects of one step.
void apply_amulet_effects(combat::RunState& state, float dt, const combat::CombatConfig& config,
                          glm::vec3 position, const physics::BlockWorld& world);
void update_guardians(combat::RunState& state, glm::vec3 position, const physics::BlockWorld& world, float h);
void update_bosses(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 position,
                   const physics::BlockWorld& world, float h);
void emit_presentation(combat::RunState& state, std::uint64_t slot, ability_presentation::Phase phase,
                       glm::vec3 origin, glm::vec3 target);

// Living, not excluded enemies whose body the segment crosses before the wall fraction, in
// enemy-list order.
std::vector<std::pair<std::uint32_t, float>> collect_segment_hits(const std::vector<combat::Enemy>& enemies,
                                                                  glm::vec3 start, glm::vec3 end,
                                                                  std::span<const std::uint32_t> excluded,
                                                                  float wall);

// The companion kind 0 to 6 of a talent effect, or none.
std::optional<std::uint64_t> companion_kind_index(const class_progression::TalentEffect& effect);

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

const GuardianTable& guardian_table();
// The ability cooldowns of a boss row, in ability order.
std::vector<float> boss_ability_cooldowns(std::uint64_t boss_row);

}  // namespace combat_calls
