#pragma once
// The player of the headless forest run: fixed heuristics that pick level-up and loot offers,
// open affordable chests in reach and steer the body for the next step. It keeps no state of its
// own; the same run state always gives the same decisions.
#include <array>
#include <cstddef>
#include <cstdint>

#include <glm/vec3.hpp>

#include "catalogues/items/equipment.hpp"
#include "run/combat.hpp"
#include "run/navigation.hpp"
#include "run/physics.hpp"
#include "run/progression.hpp"

namespace validation {

using UpgradeRanks = std::array<std::uint8_t, progression::UPGRADE_COUNT>;

// --- offers ------------------------------------------------------------------------------------

// The worth of upgrade `index` at rank `rank`, `health_share` being health over maximum health.
float level_offer_score(std::uint64_t index, std::uint8_t rank, float health_share);
// The level-up slot (0 to 2) the bot takes: the best score, equal scores to the lower slot.
std::size_t pick_level_offer(const combat::RunState& state, const combat::CombatConfig& config);

// What scoring a loot offer needs of the run, computed once per loot choice.
struct LoadoutContext {
    equipment::Equipment equipment;
    equipment::Stats totals{};     // T: the stat totals of the current record
    progression::Stats bonuses{};  // B: the run's total bonuses
    UpgradeRanks ranks{};
    float level = 1.0f;
    float max_health = 1.0f;     // M
    float heal_weight = 1.0f;    // W
    float weapon_output = 0.0f;  // O
    float power = 1.0f;          // Pw
    float amulet = 0.0f;         // A
    float reduction = 0.0f;      // N
    float kill_rate = 0.0f;      // kills per elapsed second (at least one second)
    float crit_chance = 0.0f;    // the configuration's player values
    float crit_multiplier = 1.0f;
    float damage_reduction = 0.0f;
};

LoadoutContext loadout_context(const combat::RunState& state, const combat::CombatConfig& config);
// The score of one loot offer: −1 for gold, −∞ for an offer that cannot be taken.
float check_loadout_power(const LoadoutContext& context, const progression::LootOffer& offer);
// The worth of the record's owned amulet by its effects and picks.
float amulet_value(const UpgradeRanks& ranks, const equipment::Equipment& record);
// The loot slot the bot takes: the best score, equal scores to the later offer.
std::size_t pick_loot_offer(const combat::RunState& state, const combat::CombatConfig& config);

// Takes the open loot choice or else the level-up choice; whether the run accepted it.
bool make_choice(combat::RunState& state, const combat::CombatConfig& config);

// --- chests and movement -----------------------------------------------------------------------

// Opens the first chest within reach when gold covers the chest price; whether one opened.
bool open_chest_in_reach(combat::RunState& state, glm::vec3 position);

struct Movement {
    float yaw = 0.0f;
    float input_x = 0.0f;  // sideways
    float input_y = 0.0f;  // forward
    bool jump = false;
    float speed_multiplier = 1.0f;
};

// Where the bot heads for: magnets (and healing when hurt), affordable chests, orbs and coins,
// else a slow circle round the glade's centre.
glm::vec3 movement_target(const combat::RunState& state, const combat::CombatConfig& config, glm::vec3 position);

// The facing, input, jump and speed for the next step; updates the bot's flow field.
Movement plan_movement(const combat::RunState& state, const combat::CombatConfig& config, glm::vec3 position,
                       navigation::FlowField& field, const physics::BlockWorld& world);

}  // namespace validation
