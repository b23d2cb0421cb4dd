/*
 * Checks how frame time becomes fixed steps. A TimeUpdateStrategy resource replaces the measured
 * frame time with a chosen one, app.update() advances the real, virtual and fixed clocks, and a
 * system in FixedUpdate counts its runs in StepCount. Virtual time can be capped, paused or fixed
 * per frame, and the steps follow it, while real time follows the given frame. Unless a test
 * changes it, a step lasts 1/120 s, about 8.33 ms.
 */
#include "engine/prelude.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace engine;
using namespace std::chrono_literals;

struct StepCount {
    int steps = 0;
    std::vector<double> fixed_deltas;
};

// Besides counting, the system records the delta of the generic Time<> clock, to show which clock
// it stands for inside a fixed schedule.
void count_fixed_steps(App& app, Duration frame) {
    app.insert_resource(TimeUpdateStrategy::manual_duration(frame));
    app.init_resource<StepCount>();
    app.add_systems(FixedUpdate, [](ResMut<StepCount> count, Res<Time<>> time) {
        ++count->steps;
        count->fixed_deltas.push_back(time->delta_secs_f64());
    });
}

TEST(engine_time, sixtieth_second_frames_give_two_fixed_steps_at_120_hz) {
    App app;
    app.insert_resource(TimeUpdateStrategy::manual_secs(1.0 / 60.0));
    app.init_resource<StepCount>();
    app.add_systems(FixedUpdate, [](ResMut<StepCount> count) { ++count->steps; });
    for (int frame = 1; frame <= 10; ++frame) {
        app.update();
        // Checking the total after every frame would reveal a step that slips into a neighbouring
        // frame through rounding.
        EXPECT_EQ(app.world().resource<StepCount>().steps, 2 * frame);
    }
}

TEST(engine_time, fixed_steps_follow_the_collected_time) {
    struct Case {
        Duration frame;
        int frames;
        int expected_steps;
    };
    const Case cases[] = {
        {5ms, 1, 0},   // not a whole step yet
        {5ms, 2, 1},   // 10 ms collected
        {25ms, 1, 3},  // 25 ms: three steps, 0.33 ms left
        {1s, 1, 30},   // a long frame is capped at 0.25 s of game time
        {10s, 2, 60},
    };
    // Each case gets a new app, so no collected time is left from the one before. The cap of 0.25
    // s gives 0.25 * 120 = 30 steps per long frame.
    for (const Case& item : cases) {
        App app;
        app.insert_resource(TimeUpdateStrategy::manual_duration(item.frame));
        app.init_resource<StepCount>();
        app.add_systems(FixedUpdate, [](ResMut<StepCount> count) { ++count->steps; });
        for (int frame = 0; frame < item.frames; ++frame) {
            app.update();
        }
        EXPECT_EQ(app.world().resource<StepCount>().steps, item.expected_steps)
            << item.frame.count() << " ns x " << item.frames;
    }
}

TEST(engine_time, clocks_report_delta_elapsed_and_overstep) {
    App app;
    app.insert_resource(TimeUpdateStrategy::manual_duration(20ms));
    double update_delta = -1.0;
    // In Update the generic clock reports the frame's 20 ms, not the length of a fixed step.
    app.add_systems(Update, [&update_delta](Res<Time<>> time) { update_delta = time->delta_secs_f64(); });
    app.update();
    app.update();
    const World& world = app.world();
    EXPECT_EQ(world.resource<Time<Real>>().elapsed(), 40ms);
    EXPECT_EQ(world.resource<Time<Virtual>>().delta(), 20ms);
    EXPECT_DOUBLE_EQ(update_delta, 0.02);
    const Time<Fixed>& fixed = world.resource<Time<Fixed>>();
    // 40 ms hold 4.8 steps: four are run, and 6.67 ms, or 0.8 of a step, wait for the next frame.
    EXPECT_EQ(fixed.elapsed(), 4 * fixed.timestep());
    EXPECT_EQ(fixed.overstep(), 40ms - 4 * fixed.timestep());
    EXPECT_NEAR(fixed.overstep_fraction_f64(), 0.8, 1e-6);
}

TEST(engine_time, the_fixed_clock_shows_inside_fixed_schedules) {
    App app;
    count_fixed_steps(app, 40ms);
    // Set before the first update, so that 40 ms make two steps of 16.67 ms. The recorded delta
    // must then be 1/60 s and not the frame's 0.04 s.
    app.world().resource_mut<Time<Fixed>>().set_timestep_hz(60.0);
    app.update();
    const StepCount& count = app.world().resource<StepCount>();
    ASSERT_EQ(count.steps, 2);
    EXPECT_NEAR(count.fixed_deltas[0], 1.0 / 60.0, 1e-9);
}

TEST(engine_time, pausing_virtual_time_stops_the_fixed_steps_but_not_real_time) {
    App app;
    app.insert_resource(TimeUpdateStrategy::manual_duration(50ms));
    app.init_resource<StepCount>();
    app.add_systems(FixedUpdate, [](ResMut<StepCount> count) { ++count->steps; });
    app.world().resource_mut<Time<Virtual>>().pause();
    app.update();
    EXPECT_EQ(app.world().resource<StepCount>().steps, 0);
    EXPECT_EQ(app.world().resource<Time<Virtual>>().delta(), 0ms);
    EXPECT_EQ(app.world().resource<Time<Real>>().delta(), 50ms);
    // The paused 50 ms are not made up later: the next frame alone gives 6 steps, where both
    // together would give 12.
    app.world().resource_mut<Time<Virtual>>().unpause();
    app.update();
    EXPECT_EQ(app.world().resource<StepCount>().steps, 6);
}

TEST(engine_time, the_frame_duration_can_change_between_frames) {
    App app;
    app.insert_resource(TimeUpdateStrategy::manual_duration(0ms));
    app.init_resource<StepCount>();
    app.add_systems(FixedUpdate, [](ResMut<StepCount> count) { ++count->steps; });
    for (Duration frame : {Duration(0ms), Duration(4ms), Duration(5ms), Duration(100ms)}) {
        // The remainder carries over: 4 ms give no step, 5 more make 9 ms and one step, and 100 ms
        // on top of the remaining 0.67 give twelve.
        app.world().resource_mut<TimeUpdateStrategy>().duration = frame;
        app.update();
    }
    EXPECT_EQ(app.world().resource<StepCount>().steps, 13);  // 109 ms at 8.33 ms
}

TEST(engine_time, a_fixed_frame_moves_game_time_evenly_while_real_time_follows_the_frame) {
    App app;
    app.insert_resource(TimeUpdateStrategy::manual_duration(0ms));
    app.init_resource<StepCount>();
    app.add_systems(FixedUpdate, [](ResMut<StepCount> count) { ++count->steps; });
    app.world().resource_mut<Time<Virtual>>().set_fixed_frame(duration_from_secs(1.0 / 60.0));
    // A stalled frame, a quick one and one beyond the cap all count one sixtieth.
    for (Duration frame : {Duration(0ms), Duration(2ms), Duration(400ms)}) {
        app.world().resource_mut<TimeUpdateStrategy>().duration = frame;
        app.update();
        EXPECT_EQ(app.world().resource<Time<Virtual>>().delta(), duration_from_secs(1.0 / 60.0));
        EXPECT_EQ(app.world().resource<Time<Real>>().delta(), frame);
    }
    EXPECT_EQ(app.world().resource<StepCount>().steps, 6);
    // A pause also wins over the fixed frame: the delta is 0 and the count stays at two steps for
    // each of the three earlier frames.
    app.world().resource_mut<Time<Virtual>>().pause();
    app.update();
    EXPECT_EQ(app.world().resource<Time<Virtual>>().delta(), 0ms);
    EXPECT_EQ(app.world().resource<StepCount>().steps, 6);
}

}  // namespace
