#pragma once
// A small forest run for the combat tests: an open glade or one wall, enemies placed by hand.
#include <string_view>

#include "combat/class_combat.hpp"
#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"

namespace combat_fixture {

inline constexpr std::string_view COMBAT_JSON = R"({
  "zone_strength": 1.0,
  "enemy": {"base_hp": 20, "base_damage": 4, "base_speed": 5, "attack_interval": 1.6, "spawn_cost": 1},
  "player": {"hp": 230, "damage_reduction": 0.0, "regeneration": 0.5, "crit_chance": 0.0, "crit_multiplier": 1.5},
  "weapon": {"damage": 30, "cooldown": 0.6, "range_yards": 5, "targets": 3, "forward_dot": 0.3},
  "attack_telegraph": 0.35,
  "spawn": {"initial_count": 6, "start_budget": 4, "hard_cap": 120, "min_radius_yards": 16, "max_radius_yards": 30}
})";

inline combat::CombatConfig config() { return *combat::parse_combat_config(COMBAT_JSON); }

inline physics::BlockWorld open_world() {
    physics::BlockWorld w;
    w.rebuild();
    return w;
}

// A wall across x = 5 from z = -20 to 20, three blocks high.
inline physics::BlockWorld walled_world() {
    physics::BlockWorld w;
    physics::BlockBox wall;
    wall.min = {4.5f, 0.0f, -20.0f};
    wall.max = {5.5f, 3.0f, 20.0f};
    wall.solid = true;
    wall.obstacle = true;
    w.boxes.push_back(wall);
    w.rebuild();
    return w;
}

inline combat::RunState forest_state(const combat::CombatConfig& cfg) {
    combat::RunState state = combat::new_run_state(cfg);
    state.mode = combat::RunMode::Forest;
    state.spawning = false;
    for (auto& camp : state.camps) camp.respawn_at = 1e9f;
    state.hp = 230.0f;
    return state;
}

inline combat::Enemy& add_enemy(combat::RunState& state, glm::vec3 at, float hp = 100.0f) {
    forest_run::spawn_enemy(state, 0, combat::KIND_NORMAL, at);
    auto& e = state.enemies.back();
    e.hp = e.max_hp = hp;
    return e;
}

}  // namespace combat_fixture
