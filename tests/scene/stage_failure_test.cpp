// A failed stage of the smoke test's scripts is told once: the exit lands at the end of the
// frame, and the fixed steps of that frame run the script again until then.

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>

#include "app/config_files.hpp"
#include "app/probe_status.hpp"
#include "combat/combat_calls.hpp"
#include "engine/world.hpp"
#include "run/combat.hpp"
#include "run/physics.hpp"
#include "scene/combat_runtime.hpp"
#include "scene/gameplay.hpp"
#include "test_protocol/launch_options.hpp"

namespace {

std::size_t occurrences(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// Runs `step` four times (two frames of two fixed steps) and returns the log.
template <class Step>
std::string logged_steps(Step step) {
    std::ostringstream log;
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(
        std::make_shared<spdlog::logger>("test", std::make_shared<spdlog::sinks::ostream_sink_mt>(log)));
    for (int i = 0; i < 4; ++i) step();
    spdlog::set_default_logger(previous);
    return log.str();
}

struct SmokeWorld {
    engine::World world;
    SmokeWorld() {
        launch::LaunchOptions options;
        options.smoke_test = true;
        world.insert_resource(options);
        launch::ProbeStatus status;
        status.ready = true;
        world.insert_resource(status);
        world.insert_resource(gameplay::Controls{});
        world.insert_resource(gameplay::ViewRig{});
        world.insert_resource(gameplay::Session{});
        world.insert_resource(gameplay::SceneEpoch{});
        world.insert_resource(physics::BlockWorld{});
        physics::PlayerMotion motion;
        motion.position = {5.0f, 0.0f, 5.0f};  // away from the start point
        world.insert_resource(motion);
    }
};

TEST(smoke_test_scripts, a_failed_stage_logs_its_line_once) {
    {
        // M1's last stage fails while the player is off the start point.
        SmokeWorld w;
        gameplay::Playtest m1;
        m1.stage = 9;
        w.world.insert_resource(m1);
        const std::string log = logged_steps([&] { gameplay::run_m1_playtest(w.world); });
        EXPECT_EQ(occurrences(log, "M1_PLAYTEST_FAILED stage=9"), 1u) << log;
    }
    {
        // M2's closing stage fails while a mob is alive.
        SmokeWorld w;
        gameplay::Playtest m1;
        m1.done = true;
        w.world.insert_resource(m1);
        const combat::CombatConfig config = *config_files::load_combat_config();
        combat::RunState state = combat::new_run_state(config, combat_calls::table());
        combat::spawn_arena_zombie(state, config, glm::vec3(0.0f, 0.0f, -5.0f));
        w.world.insert_resource(state);
        w.world.insert_resource(config);
        combat_runtime::CombatPlaytest m2;
        m2.stage = 5;
        w.world.insert_resource(m2);
        const std::string log = logged_steps([&] { combat_runtime::run_m2_playtest(w.world); });
        EXPECT_EQ(occurrences(log, "M2_PLAYTEST_FAILED stage=5"), 1u) << log;
    }
}

}  // namespace
