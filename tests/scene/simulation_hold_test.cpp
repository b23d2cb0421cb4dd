// The hold the test drivers set: the tick and the player's body stand still while any driver
// holds them, and no driver lets go of another's hold.

#include <gtest/gtest.h>

#include "app/config_files.hpp"
#include "app/probe_status.hpp"
#include "combat/combat_calls.hpp"
#include "engine/time.hpp"
#include "engine/world.hpp"
#include "run/combat.hpp"
#include "scene/combat_runtime.hpp"
#include "scene/gameplay.hpp"
#include "scene/simulation_hold.hpp"

namespace {

using simulation_hold::SimulationHold;

TEST(simulation_hold, a_driver_lets_go_of_its_own_hold_only) {
    SimulationHold hold;
    hold.set(simulation_hold::SMOKE_TEST, true, true);
    hold.set(simulation_hold::FOREST_TEST, true, false);
    hold.set(simulation_hold::SMOKE_TEST, false, false);
    EXPECT_TRUE(hold.tick_held()) << "the forest test still holds the tick";
    EXPECT_FALSE(hold.player_held());
    hold.set(simulation_hold::FOREST_TEST, false, false);
    EXPECT_FALSE(hold.tick_held());
}

// A world in which the simulation ticks: the scene ready, the run of this area, a fixed step.
struct TickFixture {
    engine::World world;
    TickFixture() {
        const combat::CombatConfig config = *config_files::load_combat_config();
        world.insert_resource(combat::new_run_state(config, combat_calls::table()));
        world.insert_resource(config);
        world.insert_resource(gameplay::SceneEpoch{});
        world.insert_resource(physics::PlayerMotion{});
        world.insert_resource(physics::BlockWorld{});
        world.insert_resource(launch::ProbeStatus{.ready = true});
        world.insert_resource(SimulationHold{});
        engine::Time<engine::Fixed> fixed;
        fixed.set_timestep_hz(120.0);
        world.insert_resource(fixed);
        world.resource<combat::RunState>().epoch = world.resource<gameplay::SceneEpoch>().value;
    }
    // Run time after one fixed step.
    float step() {
        auto& fixed = world.resource<engine::Time<engine::Fixed>>();
        fixed.advance_by(fixed.timestep());
        combat_runtime::drive_simulation(world);
        return world.resource<combat::RunState>().elapsed;
    }
};

TEST(combat_runtime_simulation, the_tick_stands_still_while_a_driver_holds_it) {
    TickFixture f;
    const float first = f.step();
    EXPECT_GT(first, 0.0f);
    f.world.resource<SimulationHold>().set(simulation_hold::HORDE_BENCHMARK, true, false);
    EXPECT_EQ(f.step(), first);
    f.world.resource<SimulationHold>().set(simulation_hold::HORDE_BENCHMARK, false, false);
    EXPECT_GT(f.step(), first);
}

}  // namespace
