#pragma once
// Guardians: the guardian table (rules, shared abilities, the four sites) and the guardian step:
// waiting at home, engaging, leashing when the fight drifts too far, and walking home.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "combat/bosses.hpp"
#include "run/combat.hpp"

namespace guardians {

struct Site {
    std::string name;
    std::array<float, 3> position{};
    std::uint64_t species = 0;  // mob row of the forest data
};

constexpr auto json_fields(support::json::As<Site>) {
    using namespace support::json;
    return fields(required("name", &Site::name), required("position", &Site::position),
                  required("species", &Site::species));
}

struct Data {
    std::uint64_t count = 0;
    float leash_yards = 0.0f;
    float aggro_yards = 0.0f;
    float respawn_seconds = 0.0f;
    float initial_spawn_seconds = 0.0f;
    std::array<double, 3> initial_timers{};
    std::vector<bosses::Ability> abilities;
    std::vector<Site> sites;
};

constexpr auto json_fields(support::json::As<Data>) {
    using namespace support::json;
    return fields(required("count", &Data::count), required("leash_yards", &Data::leash_yards),
                  required("aggro_yards", &Data::aggro_yards), required("respawn_seconds", &Data::respawn_seconds),
                  required("initial_spawn_seconds", &Data::initial_spawn_seconds),
                  required("initial_timers", &Data::initial_timers), required("abilities", &Data::abilities),
                  required("sites", &Data::sites));
}

inline constexpr std::string_view STOP_NAME = "Guardian reference";
inline constexpr std::string_view RETURNING_NOTICE = "Guardian returning to its lair.";

Data parse_guardian_reference(std::string_view document);
// The field index (0 to 7, declared order) of a key of the guardian table, or none for a key to skip.
std::optional<std::size_t> match_data_field(std::string_view key);
// The built-in guardian table, built on first use.
const Data& guardian_reference();

// Puts a guardian's boss state back to its starting countdowns, not charging or enraged.
void reset_fight_state(combat::BossState& boss);

// The guardian step of one enemy sub-step of length dt.
void update_guardians(combat::RunState& state, glm::vec3 player, const physics::BlockWorld& world, float dt);

// Removes the enemies called by the guardian, appending their ids to `ids`.
void remove_followers(std::vector<combat::Enemy>& enemies, std::uint32_t guardian, std::vector<std::uint32_t>& ids);
// Removes the arrows shot by any of the ids.
void remove_owned_shots(std::vector<forest_run::Arrow>& arrows, const std::vector<std::uint32_t>& ids);
// Removes the amulet burns on any of the ids.
void remove_target_effects(std::vector<combat::Dot>& burns, const std::vector<std::uint32_t>& ids);

}  // namespace guardians
