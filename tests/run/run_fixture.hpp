#pragma once
// Small run-state fixtures for the run simulation's scenario tests, and the shipped
// configuration with a card-picking player for the long scripted runs.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "combat/combat_calls.hpp"
#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"

namespace run_fixture {

inline constexpr std::string_view COMBAT_JSON = R"({
  "zone_strength": 1.0,
  "enemy": {"base_hp": 20, "base_damage": 4, "base_speed": 5, "attack_interval": 1.6, "spawn_cost": 1},
  "player": {"hp": 230, "damage_reduction": 0.05, "regeneration": 0.5, "crit_chance": 0.05, "crit_multiplier": 1.5},
  "weapon": {"damage": 30, "cooldown": 0.6, "range_yards": 5, "targets": 3, "forward_dot": 0.3},
  "attack_telegraph": 0.35,
  "spawn": {"initial_count": 6, "start_budget": 4, "hard_cap": 120, "min_radius_yards": 16, "max_radius_yards": 30}
})";

inline combat::CombatConfig config() {
    auto parsed = combat::parse_combat_config(COMBAT_JSON);
    return *parsed;
}

// An open glade: no boxes at all.
inline const physics::BlockWorld& open_world() {
    static const physics::BlockWorld world = [] {
        physics::BlockWorld w;
        w.rebuild();
        return w;
    }();
    return world;
}

// A quiet forest run: nothing spawns, nobody attacks, the flow field is built toward the origin.
inline combat::RunState quiet_forest(const combat::CombatConfig& cfg) {
    combat::RunState state = combat::new_run_state(cfg, combat_calls::table());
    state.mode = combat::RunMode::Forest;
    state.spawning = false;
    state.auto_attack = false;
    state.enemy_attacks = false;
    // The guardians' first spawn would otherwise come at 20 s; tests place what they need.
    for (auto& camp : state.camps) camp.respawn_at = 1e9f;
    navigation::update_flow_field(state.flow, glm::vec3(0.0f), open_world());
    return state;
}

inline combat::Enemy& add_enemy(combat::RunState& state, glm::vec3 at, std::uint64_t row = 0) {
    forest_run::spawn_enemy(state, row, combat::KIND_NORMAL, at);
    return state.enemies.back();
}

// A file of the shipped configuration, or "" when it cannot be read.
inline std::string read_shipped(std::string_view name) {
    std::ifstream in(std::filesystem::path(TEST_SOURCE_DIR) / "gamefiles" / "config" / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Picks the first card the run accepts; false when no card of an open choice can be taken.
inline bool pick_something(combat::RunState& state, const combat::CombatConfig& config) {
    for (std::size_t place = 0; place < 3; ++place)
        if (forest_run::choose_offer(state, place, config)) return true;
    return false;
}

// Empties the presentation queues a screen drains every frame.
inline void drain_presentation(combat::RunState& state) {
    state.hit_popups.clear();
    state.cues.clear();
    state.voices.clear();
    state.sounds.clear();
    state.killed.clear();
}

}  // namespace run_fixture
