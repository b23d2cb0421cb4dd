// The horde benchmark's gates and what its stages report about presentation, driven by hand.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/config_files.hpp"
#include "app/probe_status.hpp"
#include "combat/combat_calls.hpp"
#include "engine/time.hpp"
#include "engine/window/window.hpp"
#include "engine/world.hpp"
#include "run/combat.hpp"
#include "run/physics.hpp"
#include "scene/combat_runtime.hpp"
#include "scene/gameplay.hpp"
#include "test_protocol/launch_options.hpp"

namespace {

using engine::PresentMode;

// A world filled by hand with the resources these tests need. The launch options ask for the
// benchmark, and the status is ready but not yet presented, so each test decides when the loading
// screen is gone by setting presented itself.
struct BenchmarkWorld {
    engine::World world;
    explicit BenchmarkWorld(bool forest_too) {
        launch::LaunchOptions options;
        options.benchmark = true;
        options.forest_test = forest_too;
        world.insert_resource(options);
        launch::ProbeStatus status;
        status.ready = true;
        world.insert_resource(status);
        // The config must load for any of these tests to run. The run state is built from it
        // first, and then the config goes into the world as a resource of its own.
        const combat::CombatConfig config = *config_files::load_combat_config();
        world.insert_resource(combat::new_run_state(config, combat_calls::table()));
        world.insert_resource(config);
        world.insert_resource(physics::BlockWorld{});
        world.insert_resource(physics::PlayerMotion{});
        world.insert_resource(gameplay::SceneEpoch{});
        world.insert_resource(gameplay::Session{});
        world.insert_resource(gameplay::Controls{});
        world.insert_resource(gameplay::ViewRig{});
        world.insert_resource(combat_runtime::Performance{});
        world.insert_resource(combat_runtime::HordeBenchmark{});
        world.insert_resource(engine::Time<engine::Fixed>{});
        engine::WindowSettings window;
        // The window entity carries the requested mode only; what the driver really does is
        // covered by the last test here.
        window.present_mode = PresentMode::AutoNoVsync;
        world.spawn(window, engine::PrimaryWindow{});
    }
    launch::ProbeStatus& status() { return world.resource<launch::ProbeStatus>(); }
    combat_runtime::HordeBenchmark& bench() { return world.resource<combat_runtime::HordeBenchmark>(); }
};

TEST(combat_runtime_benchmark, the_first_stage_waits_for_the_loading_screen_to_go) {
    BenchmarkWorld w(false);
    // Ready alone is not enough. Three frames pass without starting the stage clock or placing an
    // enemy, so time spent behind the loading screen does not count toward the stage.
    for (int frame = 0; frame < 3; ++frame) combat_runtime::run_horde_benchmark(w.world);
    EXPECT_FALSE(w.bench().window_start.has_value());
    EXPECT_TRUE(w.world.resource<combat::RunState>().enemies.empty());
    w.status().presented = true;
    // The first call after presentation does both at once: it opens the window and places the
    // first horde size.
    combat_runtime::run_horde_benchmark(w.world);
    EXPECT_TRUE(w.bench().window_start.has_value());
    EXPECT_EQ(w.world.resource<combat::RunState>().enemies.size(), combat_runtime::HORDE_SIZES[0]);
}

// Two conditions must both hold before a sample is taken: a second of real time since the stage
// began, and a number of settling frames after that. The test sleeps for real and does not advance
// a clock by hand.
TEST(combat_runtime_benchmark, a_stage_samples_only_after_its_second_and_its_settling_frames) {
    BenchmarkWorld w(false);
    w.world.insert_resource(engine::WindowLoopSettings::continuous());
    w.world.insert_resource(engine::Time<engine::Real>{});
    w.status().presented = true;
    combat_runtime::run_horde_benchmark(w.world);  // the stage begins
    ASSERT_TRUE(w.bench().window_start.has_value());
    // One slow frame takes the whole second: the frames after it still settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    // Each of these calls is past the second but still discarded. Counting settling frames from
    // the start of the stage would let the slow frame and its aftermath into the measurement.
    for (std::uint64_t frame = 1; frame <= combat_runtime::HORDE_SETTLE_FRAMES; ++frame) {
        combat_runtime::run_horde_benchmark(w.world);
        EXPECT_TRUE(w.bench().frame_ms.empty()) << "frame " << frame;
    }
    // The first call after settling adds exactly one sample.
    combat_runtime::run_horde_benchmark(w.world);
    EXPECT_EQ(w.bench().frame_ms.size(), 1u);
}

TEST(combat_runtime_benchmark, the_player_never_moves_also_with_the_forest_test) {
    for (const bool forest_too : {false, true}) {
        BenchmarkWorld w(forest_too);
        w.status().presented = true;
        // Unpaused and with forward held, so neither a pause nor missing input can be why the
        // player stands still. Only the benchmark option is left to hold the player.
        w.world.resource<gameplay::Session>().paused = false;
        w.world.resource<gameplay::Controls>().move_y = 1.0f;
        auto& time = w.world.resource<engine::Time<engine::Fixed>>();
        // Gives the fixed clock a step of 1/120 s; with a zero step the player would not move in
        // any case and the test would prove nothing.
        time.advance_by(engine::duration_from_secs(1.0 / 120.0));
        const glm::vec3 before = w.world.resource<physics::PlayerMotion>().position;
        for (int step = 0; step < 10; ++step) gameplay::move_player(w.world);
        EXPECT_EQ(w.world.resource<physics::PlayerMotion>().position, before) << "forest test set: " << forest_too;
    }
}

TEST(combat_runtime_benchmark, stages_report_the_present_mode_the_driver_carried_out) {
    // interval is the swap interval the driver reports: 0 for no sync, 1 for sync, -1 for sync
    // that lets late frames through, and empty when it is unknown.
    struct Case {
        PresentMode requested;
        std::optional<int> interval;
        std::string_view name;
        bool vsync;
    };
    for (const Case c : {
             Case{PresentMode::AutoNoVsync, 0, "AutoNoVsync", false},
             Case{PresentMode::AutoNoVsync, 1, "Fifo", true},  // the driver forced the sync on
             Case{PresentMode::Immediate, -1, "FifoRelaxed", true},
             Case{PresentMode::AutoVsync, 0, "Immediate", false},  // the driver gave no sync
             Case{PresentMode::AutoVsync, 1, "AutoVsync", true},
             Case{PresentMode::AutoNoVsync, std::nullopt, "AutoNoVsync", false},
         }) {
        // When the interval agrees with the request, the requested name stays, as with AutoNoVsync
        // at 0. When they disagree, the name tells what happened: AutoVsync at 0 is reported as
        // Immediate. Without an interval the request is all there is to report.
        const auto shown = combat_runtime::presented_mode(c.requested, c.interval);
        // 99 stands for an empty interval in the failure message only.
        EXPECT_EQ(std::string_view(shown.name), c.name) << c.interval.value_or(99);
        EXPECT_EQ(shown.vsync, c.vsync) << c.name;
    }
}

}  // namespace
