/*
 * Sets up combat tests in which nothing happens unless the test arranges it. A test takes
 * config(), builds a RunState from it with forest_state() or armed(), adds enemies by hand, and
 * edits owned slots, talent ranks and effects in that same state. Since learn() also sets the
 * run's class, a class chosen by hand has to be written after it.
 */
#pragma once
// A small forest run for the combat tests: an open glade or one wall, enemies placed by hand.
#include <string_view>

#include "combat/class_combat.hpp"
#include "combat/combat_calls.hpp"
#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"

namespace combat_fixture {

// Crit chance and damage reduction are zero, so a hit of 10 costs exactly 10. The 230 health is
// written again in forest_state(), so the two change together.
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

// Ordinary spawning is off and camp respawns are pushed to 1e9 seconds, so a test meets just the
// enemies it adds.
inline combat::RunState forest_state(const combat::CombatConfig& cfg) {
    combat::RunState state = combat::new_run_state(cfg, combat_calls::table());
    state.mode = combat::RunMode::Forest;
    state.spawning = false;
    for (auto& camp : state.camps) camp.respawn_at = 1e9f;
    state.hp = 230.0f;
    return state;
}

// The reference points into state.enemies, so tests that add more enemies or run an update keep
// the id and look the enemy up again.
inline combat::Enemy& add_enemy(combat::RunState& state, glm::vec3 at, float hp = 100.0f) {
    forest_run::spawn_enemy(state, 0, combat::KIND_NORMAL, at);
    auto& e = state.enemies.back();
    e.hp = e.max_hp = hp;
    return e;
}

}  // namespace combat_fixture

#include <bit>
#include <initializer_list>
#include <memory>

#include <gtest/gtest.h>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/progression_upgrades.hpp"

namespace combat_fixture {

inline void own(combat::RunState& state, std::uint64_t slot) {
    state.progress.ranks[progression::WEAPON_UPGRADES[slot]] = 1;
}

// A forest run that owns only the given slots; every basic slot is dropped.
inline combat::RunState armed(const combat::CombatConfig& cfg, std::initializer_list<std::uint64_t> slots) {
    auto state = forest_state(cfg);
    state.progress.ranks.fill(0);
    for (auto s : slots) own(state, s);
    return state;
}

inline class_progression::TalentEffect effect(std::uint32_t code, float value, std::string key) {
    class_progression::TalentEffect e;
    e.code = code;
    e.value = value;
    e.params.assign(16, 0);
    e.key = std::move(key);
    e.rank = 1;
    return e;
}

// Talent parameter words are integers holding a float's bit pattern: 0.25f becomes 0x3E800000,
// where a plain cast would give 0.
inline std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Learns the talent in the first class whose tree holds it, and makes that the run's class.
inline void learn(combat::RunState& state, std::string_view talent) {
    for (std::uint64_t c = 1; c <= 9; ++c)
        if (const auto index = class_progression::node(c, talent)) {
            state.progress.class_of = c;
            auto& ranks = state.progress.talents.talent_ranks;
            if (ranks.size() <= *index) ranks.resize(*index + 1);
            ranks[*index] = 1;
            return;
        }
    ADD_FAILURE() << "no class learns " << talent;
}

// Replaces the whole list, so a second call also takes away effects; the duplicate-grant test
// removes a wolf this way.
inline void set_effects(combat::RunState& state, std::vector<class_progression::TalentEffect> effects) {
    state.progress.talents.effects =
        std::make_shared<const std::vector<class_progression::TalentEffect>>(std::move(effects));
}

}  // namespace combat_fixture
