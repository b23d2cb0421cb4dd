#pragma once
// The rules of a forest run: the fixed step and everything it runs (enemy behaviour, spawning,
// weapons, damage, kills, levels, loot, pickups and health).
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "run/combat.hpp"
#include "run/forest_run_objects.hpp"

namespace forest_run {

// --- the step --------------------------------------------------------------------------------

void update(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 position, float yaw,
            const physics::BlockWorld& world, float dt);
float melee_reach(const combat::RunState& state, std::uint64_t slot);
float& timers_insert(std::map<std::string, float>& timers, const std::string& key);

// Weapon slots of the live retaliation buffs, in list order.
std::vector<std::uint64_t> retaliation_slots(const combat::RunState& state);

// One enemy behaviour sub-step of 1/30 s (movement, strikes, arrows launched).
void behaviour_substep(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 position,
                       const physics::BlockWorld& world);
// Flight of the enemy arrows over one step, and the damage they deal to the player.
void update_arrows(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 position,
                   const physics::BlockWorld& world, float dt);

// --- spawning --------------------------------------------------------------------------------

std::uint32_t spawn_enemy(combat::RunState& state, std::uint64_t row, std::uint8_t kind, glm::vec3 position);
void spawn_boss(combat::RunState& state, std::uint64_t boss_row, glm::vec3 position);
std::uint32_t spawn_guardian(combat::RunState& state, std::size_t camp);
void respawn_guardians(combat::RunState& state);
std::uint64_t pick_mob_row(combat::RunState& state);
std::optional<glm::vec3> find_spawn_point(combat::RunState& state, float centre_x, float centre_z,
                                          const physics::BlockWorld& world, float smallest, float largest);
std::vector<GuardianCamp> new_guardian_camps(const combat_calls::CombatCalls& calls);

// The spawn director: one step of the opening, budget, top-up, bosses, elites, chests, runes,
// hordes and magnets.
void direct_spawns(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 position,
                   const physics::BlockWorld& world, float dt);
std::vector<std::uint64_t> elite_rows(const combat::RunState& state);

// --- weapons and damage ----------------------------------------------------------------------

void player_attacks(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 position, float yaw,
                    const physics::BlockWorld& world);
std::vector<std::pair<std::size_t, float>> sweep_targets(const combat::RunState& state, std::uint64_t slot, float reach,
                                                         glm::vec3 position, glm::vec3 forward,
                                                         const physics::BlockWorld& world);
void damage_enemy(combat::RunState& state, std::uint32_t enemy, float amount, std::uint64_t slot, glm::vec3 hit_point,
                  const combat::CombatConfig& config, const physics::BlockWorld& world);
void damage_area(combat::RunState& state, glm::vec3 centre, float radius, float amount, std::uint64_t slot,
                 const combat::CombatConfig& config, const physics::BlockWorld& world);
std::vector<std::uint32_t> enemies_in_radius(const std::vector<combat::Enemy>& enemies, glm::vec3 centre, float radius,
                                             const physics::BlockWorld& world);
float damage_bonus_against(const combat::RunState& state, std::uint32_t enemy);
void update_projectiles(combat::RunState& state, float dt, const combat::CombatConfig& config, glm::vec3 position,
                        const physics::BlockWorld& world);

// --- kills, rewards, chests ------------------------------------------------------------------

void resolve_kill(combat::RunState& state, std::uint32_t enemy, const combat::CombatConfig& config);
void drop_pickup(combat::RunState& state, glm::vec3 position, std::uint8_t kind, std::uint32_t amount);
void place_chest(combat::RunState& state, glm::vec3 position, std::uint8_t kind);
bool touch_chest(combat::RunState& state, glm::vec3 position);

// --- experience, offers and loot -------------------------------------------------------------

// Experience needed to leave a level.
std::uint32_t xp_needed(std::uint32_t level);
void grant_xp(combat::RunState& state, std::uint32_t amount);
void roll_level_offers(combat::RunState& state, std::span<const std::uint64_t> excluded);
std::vector<std::uint64_t> eligible_upgrades(const combat::RunState& state, std::uint64_t first, std::uint64_t end);
std::vector<float> offer_weights(std::span<const std::uint64_t> candidates, bool avoid,
                                 std::span<const std::uint64_t> excluded, const combat::RunState& state);
void open_loot_choice(combat::RunState& state, std::uint8_t source, std::span<const progression::LootOffer> previous);
bool choose_offer(combat::RunState& state, std::size_t place, const combat::CombatConfig& config);
// A live forest run waiting on the player: a loot choice with offers, or level-up cards when no
// loot is open. The banish toggle is allowed only then.
bool choice_open(const combat::RunState& state);

// --- the player's body -----------------------------------------------------------------------

float max_health(const combat::RunState& state, const combat::CombatConfig& config);
void heal(combat::RunState& state, float amount, float fallback_max);
float move_speed_factor(const combat::RunState& state);

// Pickups flying to the player and collected (one step).
void collect_pickups(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 position, float dt);

}  // namespace forest_run
