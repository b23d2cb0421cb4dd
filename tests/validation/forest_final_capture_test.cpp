// The forest test's final capture ends the run, so it waits until the HUD screenshots taken
// after victory are on disk.

#include <gtest/gtest.h>

#include "app/game_files_check.hpp"
#include "app/probe_status.hpp"
#include "app/startup_watchers.hpp"
#include "engine/assets/asset_server.hpp"
#include "engine/prelude.hpp"
#include "test_protocol/launch_options.hpp"
#include "validation/validation.hpp"

namespace {

TEST(forest_final_capture, waits_for_the_seven_hud_screenshots) {
    engine::App app;
    app.insert_resource(engine::TimeUpdateStrategy::manual_secs(0.25));
    launch::LaunchOptions options;
    options.forest_test = true;
    app.insert_resource(options);
    app.insert_resource(launch::ProbeStatus{});
    app.add_plugins(validation::ValidationPlugin{});
    launch::add_startup_watchers(app);
    app.init_resource<engine::AssetServer>();
    app.insert_resource(launch::ImportedAssets{});
    // The driver notes the final capture's readiness each time either half changes.
    auto progress = [&](bool complete, std::uint8_t saved) {
        auto& test = app.world().resource_mut<validation::ForestTest>();
        test.complete = complete;
        test.hud_captures_saved = saved;
        validation::note_final_capture_ready(app.world(), test);
    };
    progress(true, 0);
    // Past the capture's frame and time minimums, inside the watchdog's bound.
    const auto& status = app.world().resource<launch::ProbeStatus>();
    for (int i = 0; i < 3000 && (status.frames < launch::CAPTURE_READY_FRAMES + 10 ||
                                 status.seconds < launch::CAPTURE_READY_SECONDS + 1.0f);
         ++i)
        app.update();
    ASSERT_TRUE(status.ready);
    ASSERT_FALSE(app.should_exit().has_value());
    EXPECT_FALSE(status.captured) << "the final capture must wait for the HUD screenshots";
    progress(true, validation::HUD_SCREENSHOT_CAPTURES - 1);
    app.update();
    EXPECT_FALSE(app.world().resource<launch::ProbeStatus>().captured);
    progress(true, validation::HUD_SCREENSHOT_CAPTURES);
    app.update();
    EXPECT_TRUE(app.world().resource<launch::ProbeStatus>().captured);
}

}  // namespace
