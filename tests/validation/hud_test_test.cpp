// The HUD and boss-bar tests of the forest test mode against a HUD built without a window:
// the large map must be the whole world drawn this frame, the one-shot checks wait for the
// terrain raster, and the bars' fills are crops in pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/phases.hpp"
#include "engine/app.hpp"
#include "engine/time.hpp"
#include "hud/hud.hpp"
#include "hud/hud_fixture.hpp"
#include "run/forest_run.hpp"
#include "scene/gameplay.hpp"
#include "test_protocol/launch_options.hpp"
#include "validation/forest_playtest.hpp"
#include "validation/validation.hpp"
#include "world/cartography.hpp"
#include "world/forest_map.hpp"

namespace {

// A raster whose every pixel differs from its neighbours', so any other view or a
// stale image shows in the first pixel.
std::vector<std::uint8_t> patterned_raster() {
    const std::size_t side = cartography::RASTER_SIDE;
    std::vector<std::uint8_t> pixels(side * side * 4);
    for (std::size_t i = 0; i < side * side; ++i) {
        pixels[i * 4] = static_cast<std::uint8_t>(i * 7);
        pixels[i * 4 + 1] = static_cast<std::uint8_t>(i / side);
        pixels[i * 4 + 2] = static_cast<std::uint8_t>(i % side);
        pixels[i * 4 + 3] = 255;
    }
    return pixels;
}

struct HudTest {
    engine::World world;
    HudTest() {
        hud_fixture::build(world);
        world.insert_resource(forest_map::ForestLayout{});
        world.insert_resource(engine::Time<>{});
        launch::LaunchOptions options;
        options.forest_test = true;
        world.insert_resource(options);
        validation::ForestTest test;
        test.complete = true;
        world.insert_resource(test);
    }
    hud::UiState& ui() { return world.resource<hud::UiState>(); }
    hud::IconCache& icons() { return world.resource<hud::IconCache>(); }
    void check_large_map() {
        validation::check_large_map(ui(), icons(), world.resource<engine::Assets<engine::Image>>());
    }
};

TEST(validation_hud_test, the_open_map_must_be_redrawn_as_the_whole_world) {
    HudTest hud;
    hud.icons().map_pixels = patterned_raster();
    hud.ui().large_map = true;
    hud::update_map_image(hud.world);
    hud.check_large_map();

    // The span says "whole world" but the image was never redrawn.
    HudTest skipped;
    skipped.icons().map_pixels = patterned_raster();
    skipped.ui().large_map = true;
    skipped.ui().map_span = 144.0f;
    EXPECT_EXIT(skipped.check_large_map(), ::testing::ExitedWithCode(101), "The open map's first pixel is");

    // The minimap's view left in the image when the map opens.
    HudTest stale;
    stale.icons().map_pixels = patterned_raster();
    hud::update_map_image(stale.world);
    stale.ui().large_map = true;
    stale.ui().map_span = 144.0f;
    EXPECT_EXIT(stale.check_large_map(), ::testing::ExitedWithCode(101), "The open map's first pixel is");

    hud.ui().map_span = 48.0f;
    EXPECT_EXIT(hud.check_large_map(), ::testing::ExitedWithCode(101),
                "Opening the map must redraw the full world immediately");
}

// A first frame before the raster exists must not spend the one-shot checks: a minimap
// in flat colours is still caught once the raster is there.
TEST(validation_hud_test, the_one_shot_checks_wait_for_the_terrain_raster) {
    HudTest hud;
    EXPECT_EXIT(
        {
            validation::run_hud_test(hud.world);
            hud.icons().map_pixels.assign(std::size_t{cartography::RASTER_SIDE} * cartography::RASTER_SIDE * 4, 90);
            validation::run_hud_test(hud.world);
        },
        ::testing::ExitedWithCode(101), "Minimap must contain textured terrain, not just flat tile colors");
}

// The forest test's final scene: two bosses and an awake guardian at part health, their
// fills cropped to 354, 216 and 435 pixels.
TEST(validation_hud_test, boss_bar_fills_must_be_pixel_crops) {
    HudTest hud;
    hud.ui().started = true;
    hud.world.resource<gameplay::Session>().paused = false;
    auto& s = hud.world.resource<combat::RunState>();
    forest_run::spawn_boss(s, 1, glm::vec3(4.0f, 0.0f, -7.0f));
    s.enemies.back().hp *= 0.4f;
    forest_run::spawn_enemy(s, 5, combat::KIND_GUARDIAN, glm::vec3(-10.0f, 0.0f, -5.0f));
    s.enemies.back().hp *= 0.8f;
    s.enemies.back().engaged = true;
    forest_run::spawn_boss(s, 0, glm::vec3(-3.0f, 0.0f, -6.0f));
    s.enemies.back().hp *= 0.65f;
    hud::play_layer_visibility(hud.world);
    hud::update_hud(hud.world);
    std::vector<engine::Node*> fills(3, nullptr);
    for (auto [element, node] : hud.world.query<const hud::Element&, engine::Node&>())
        if (element.kind == hud::Element::BossFill && element.index < fills.size()) fills[element.index] = &node;
    const float widths[] = {354.0f, 216.0f, 435.0f};
    for (std::size_t i = 0; i < fills.size(); ++i) {
        ASSERT_NE(fills[i], nullptr) << i;
        EXPECT_EQ(fills[i]->width, engine::Val::px(widths[i])) << i;
    }
    // The right number in the wrong unit would draw the crop at several times the bar.
    fills[0]->width = engine::Val::percent(354.0f);
    EXPECT_EXIT(validation::run_boss_bar_test(hud.world), ::testing::ExitedWithCode(101),
                "HP must control the cropped sprite width");
}

TEST(validation_hud_test, runs_after_the_map_redraw_whatever_the_plugin_order) {
    engine::App app;
    phases::configure(app);
    app.add_plugins(validation::ValidationPlugin{}, hud::HudPlugin{});
    const std::vector<std::string> names = app.schedule(engine::Update).ordered_system_names();
    const auto position = [&](std::string_view name) {
        const auto found = std::ranges::find_if(names, [&](const std::string& n) { return n.ends_with(name); });
        return found == names.end() ? std::ptrdiff_t{-1} : found - names.begin();
    };
    const auto redraw = position("update_map_image"), test = position("run_hud_test");
    ASSERT_GE(redraw, 0);
    ASSERT_GE(test, 0);
    EXPECT_LT(redraw, test);
}

}  // namespace
