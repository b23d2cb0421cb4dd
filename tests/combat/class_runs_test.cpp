// A ten-minute forest run of each class in the glade, with every ability of the class's pool
// owned and every talent learned, driven by a trivial scripted player that walks a circle and
// takes the first card of every choice. Every ability must fire at least once; built with the
// sanitizers, the runs must end without a fault.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/arsenal.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "combat/class_combat.hpp"
#include "combat/combat_calls.hpp"
#include "combat/miner_combat.hpp"
#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "run/run_fixture.hpp"
#include "world/forest_map.hpp"

namespace {

using run_fixture::pick_something;
using run_fixture::read_shipped;

// Whether the slot showed that it acted in this step.
bool acted(const combat::RunState& state, std::uint64_t slot) {
    if (state.swing_timers[slot] > 0.0f) return true;
    const auto& x = class_combat::extras(state);
    const auto& def = arsenal::definition(slot);
    if (def.reference == "faerie_fire") return !x.faerie_marks.empty();
    if (def.reference == "hunters_mark") return state.arsenal.mark.active;
    if (slot == 31) return !x.mark_times.empty();
    return false;
}

struct ClassRun {
    std::set<std::uint64_t> silent;  // pool slots that never acted
    float minutes = 0.0f;
};

ClassRun run_class(std::uint64_t class_id, float minutes) {
    ClassRun result;
    const auto config = combat::parse_combat_config(read_shipped("combat.json"));
    const auto forest = combat::parse_forest_data(read_shipped("forest.json"));
    EXPECT_TRUE(config && forest);
    if (!config || !forest) return result;
    physics::BlockWorld world;
    forest_map::generate_forest_map(world);

    combat::RunState state = combat::new_run_state(*config, combat_calls::table());
    state.forest = *forest;
    state.mode = combat::RunMode::Forest;
    state.enemy_attacks = false;
    state.progress.class_of = class_id;
    std::vector<std::uint8_t> ranks(class_progression::node_count(class_id));
    for (std::size_t n = 0; n < ranks.size(); ++n) ranks[n] = class_progression::max_rank(class_id, n);
    state.progress.talents = class_progression::compile_talents(class_id, ranks);
    const auto pool = arsenal::pool(class_id);
    for (std::uint64_t slot : pool) state.progress.ranks[progression::WEAPON_UPGRADES[slot]] = 1;
    state.hp = forest_run::max_health(state, *config);
    result.silent = {pool.begin(), pool.end()};

    const float dt = 1.0f / 60.0f;
    float angle = 0.0f;
    while (state.elapsed < minutes * 60.0f && !state.won) {
        int picks = 0;
        while (combat::choice_open(state) && pick_something(state, *config) && ++picks < 1000) {}
        if (combat::choice_open(state)) {
            ADD_FAILURE() << "class " << class_id << ": a choice stays open at " << state.elapsed << " s";
            break;
        }
        angle += dt * 0.3f;
        const glm::vec3 player{10.0f * std::cos(angle), 0.0f, 10.0f * std::sin(angle)};
        combat::tick(state, *config, player, angle, world, dt);
        // Every 20 s the player takes a heavy blow, so heals, shields and immunities have work.
        if (std::fmod(state.elapsed, 20.0f) < dt) {
            state.enemy_attacks = true;
            miner_combat::damage_player(state, *config, 0.7f * forest_run::max_health(state, *config));
            state.enemy_attacks = false;
            state.dead = false;
        }
        // Once a minute the player stays close to death for a tenth of a second.
        if (std::fmod(state.elapsed, 60.0f) < 0.1f)
            state.hp = std::min(state.hp, 0.25f * forest_run::max_health(state, *config));
        for (auto it = result.silent.begin(); it != result.silent.end();)
            it = acted(state, *it) ? result.silent.erase(it) : std::next(it);
        run_fixture::drain_presentation(state);
    }
    result.minutes = state.elapsed / 60.0f;
    return result;
}

class class_runs : public testing::TestWithParam<std::uint64_t> {};

TEST_P(class_runs, every_ability_of_the_pool_fires_in_ten_minutes) {
    const ClassRun run = run_class(GetParam(), 10.0f);
    EXPECT_GE(run.minutes, 10.0f);
    std::string silent;
    for (auto slot : run.silent)
        silent += " " + std::to_string(slot) + "(" + arsenal::definition(slot).reference.value_or("?") + ")";
    EXPECT_TRUE(run.silent.empty()) << "never fired:" << silent;
}

INSTANTIATE_TEST_SUITE_P(combat, class_runs, testing::Range<std::uint64_t>(1, 10));

}  // namespace
