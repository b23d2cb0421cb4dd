/*
 * Drives whole apps without a window and checks frame order, plugin handling and exit codes. Every
 * test builds its own App, and plugins or lambda systems are registered before any frame runs.
 * After that, run() loops until an exit is requested, or update() steps single frames by hand.
 * Results come back through the Counter resource, a log captured by reference, or the exit code.
 * Tests that depend on time insert a manual step first, so their counts do not vary with the
 * machine.
 */
#include "engine/prelude.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace engine;
using namespace std::chrono_literals;

// A small headless game: a clock plugin with one fixed-step system, and a
// referee plugin with one update system that ends the app after 0.5 s.
struct Counter {
    int fixed_steps = 0;
    int frames = 0;
};

struct CountingPlugin {
    void build(App& app) {
        // Both this plugin's system and the referee's take Counter as ResMut, but only this
        // build() creates it, so the referee relies on this plugin being added too.
        app.init_resource<Counter>();
        app.add_systems(FixedUpdate, [](ResMut<Counter> counter) { ++counter->fixed_steps; });
    }
};

struct RefereePlugin {
    std::uint8_t exit_code = 0;
    std::string name() const { return "referee"; }
    void build(App& app) {
        // Copied to a local so that the system holds the value itself and not a pointer to the
        // plugin object.
        const std::uint8_t code = exit_code;
        app.add_systems(Update, [code](ResMut<Counter> counter, Res<Time<>> time, MessageWriter<AppExit> exit) {
            // Counted before the time check, so the frame that asks for the exit is included: 50
            // frames of 0.01 s reach 500 ms.
            ++counter->frames;
            if (time->elapsed() >= 500ms) {
                exit.write(AppExit{code});
            }
        });
    }
};

TEST(engine_app, a_headless_app_runs_until_asked_to_end_and_returns_the_code) {
    App app;
    app.insert_resource(TimeUpdateStrategy::manual_secs(0.01));
    app.add_plugins(CountingPlugin{}, RefereePlugin{7});

    EXPECT_EQ(app.run(), 7);
    const Counter& counter = app.world().resource<Counter>();
    EXPECT_EQ(counter.frames, 50);
    EXPECT_EQ(counter.fixed_steps, 60);  // 0.5 s at 120 Hz
    // A plugin without a name() is listed under its type name, while the referee's own name()
    // takes precedence.
    EXPECT_EQ(app.plugin_names(), (std::vector<std::string>{"CountingPlugin", "referee"}));
    EXPECT_TRUE(app.is_plugin_added<RefereePlugin>());
}

TEST(engine_app, a_failure_code_wins_over_a_normal_close_in_the_same_frame) {
    App app;
    app.add_systems(Update, [](MessageWriter<AppExit> exit) {
        // Success is written first and still loses; of the two errors the earlier one, 4, beats
        // the later 9.
        exit.write(AppExit::success());
        exit.write(AppExit::error(4));
        exit.write(AppExit::error(9));
    });
    EXPECT_EQ(app.run(), 4);
}

TEST(engine_app, startup_schedules_run_once_in_order_before_the_first_frame) {
    App app;
    std::vector<std::string> log;
    // Registration is deliberately out of order, so the logged order can only come from the
    // schedules.
    app.add_systems(Update, [&log]() { log.push_back("Update"); });
    app.add_systems(PostStartup, [&log]() { log.push_back("PostStartup"); });
    app.add_systems(Startup, [&log]() { log.push_back("Startup"); });
    app.add_systems(PreStartup, [&log]() { log.push_back("PreStartup"); });
    app.add_systems(First, [&log]() { log.push_back("First"); });
    app.add_systems(Last, [&log]() { log.push_back("Last"); });
    app.add_systems(PreUpdate, [&log]() { log.push_back("PreUpdate"); });
    app.add_systems(PostUpdate, [&log]() { log.push_back("PostUpdate"); });
    app.update();
    app.update();
    EXPECT_EQ(log,
              (std::vector<std::string>{"PreStartup", "Startup", "PostStartup", "First", "PreUpdate", "Update",
                                        "PostUpdate", "Last", "First", "PreUpdate", "Update", "PostUpdate", "Last"}));
}

TEST(engine_app, fixed_schedules_run_in_order_within_each_step) {
    App app;
    // At 120 Hz, a frame of 1/60 s holds exactly two fixed steps, so one update() must log the
    // five labels twice, one whole step after the other.
    app.insert_resource(TimeUpdateStrategy::manual_secs(1.0 / 60.0));
    std::vector<std::string> log;
    for (ScheduleLabel label : {FixedLast, FixedPostUpdate, FixedUpdate, FixedPreUpdate, FixedFirst}) {
        app.add_systems(label, [&log, label]() { log.push_back(std::string(label.name)); });
    }
    app.update();
    const std::vector<std::string> step{"FixedFirst", "FixedPreUpdate", "FixedUpdate", "FixedPostUpdate", "FixedLast"};
    std::vector<std::string> two_steps = step;
    two_steps.insert(two_steps.end(), step.begin(), step.end());
    EXPECT_EQ(log, two_steps);
}

struct FinishingPlugin {
    void build(App& app) { app.init_resource<Counter>(); }
    void finish(App& app) { app.world().resource_mut<Counter>().frames = 100; }
};

TEST(engine_app, plugins_finish_before_the_first_frame) {
    App app;
    app.add_plugins(FinishingPlugin{});
    // Still 0 here because adding the plugin runs build() but leaves finish() to the first update.
    EXPECT_EQ(app.world().resource<Counter>().frames, 0);
    app.update();
    EXPECT_EQ(app.world().resource<Counter>().frames, 100);
}

TEST(engine_app, a_plugin_added_twice_stops_the_program) {
    App app;
    app.add_plugins(CountingPlugin{});
    // The statement runs in a child process, which is expected to die with this message; the test
    // process itself carries on.
    EXPECT_DEATH(app.add_plugins(CountingPlugin{}), "plugin `CountingPlugin` was added twice");
}

TEST(engine_app, a_custom_runner_replaces_the_frame_loop) {
    App app;
    // No exit message is written, so 42 can only be the runner's return value.
    app.set_runner([](App& running) {
        running.update();
        return std::uint8_t{42};
    });
    EXPECT_EQ(app.run(), 42);
}

}  // namespace

namespace {

TEST(engine_app, an_exit_request_is_kept_after_its_message_expired) {
    App app;
    // The Local keeps its value between frames, so the request is written in the first frame only
    // and the three later frames add none.
    app.add_systems(Update, [](MessageWriter<AppExit> exit, Local<bool> sent) {
        if (!*sent) {
            exit.write(AppExit::error(5));
            *sent = true;
        }
    });
    for (int frame = 0; frame < 4; ++frame) {
        app.update();
    }
    ASSERT_TRUE(app.should_exit().has_value());
    EXPECT_EQ(app.should_exit()->code, 5);
}

}  // namespace
