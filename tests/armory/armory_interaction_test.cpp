#include <gtest/gtest.h>

#include "app/probe_status.hpp"
#include "app/settings.hpp"
#include "armory/armory_interaction.hpp"
#include "armory/armory_state.hpp"
#include "armory/armory_view.hpp"
#include "armory_fixture.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/style.hpp"
#include "engine/window/window.hpp"
#include "hud/hud.hpp"
#include "run/run_rules.hpp"
#include "scene/gameplay.hpp"
#include "test_protocol/launch_options.hpp"

namespace {

using armory::ArmoryAction;
using engine::KeyCode;

// The armory's system in a world without a window's drawing: keys go in by hand,
// and button centres are written as layout would.
struct armory_interaction_frames : ::testing::Test {
    armory_fixture::Folder folder;
    engine::World world;

    armory_interaction_frames() {
        const auto config = combat_fixture::config();
        world.insert_resource(config);
        world.insert_resource(combat_fixture::forest_state(config));
        world.insert_resource(armory_fixture::store());
        world.insert_resource(hud::UiState{});
        world.insert_resource(gameplay::Session{});
        world.insert_resource(gameplay::Controls{});
        world.insert_resource(run_rules::RunOptions{});
        world.insert_resource(settings::SettingsMenu{});
        world.insert_resource(armory::Armory{});
        world.insert_resource(engine::Assets<engine::Image>{});
        world.insert_resource(armory_fixture::icons(world.resource<engine::Assets<engine::Image>>()));
        world.insert_resource(engine::ButtonInput<KeyCode>{});
        world.insert_resource(engine::ButtonInput<engine::MouseButton>{});
        launch::ProbeStatus status;
        status.ready = status.presented = true;
        world.insert_resource(status);
        engine::WindowSettings window;
        window.resolution.width = 1280;
        window.resolution.height = 720;
        world.spawn(window, engine::PrimaryWindow{});
    }

    void frame(std::initializer_list<KeyCode> down = {}) {
        auto& keys = world.resource<engine::ButtonInput<KeyCode>>();
        keys.clear();
        for (KeyCode key : down) keys.press(key);
        armory::handle_armory_input(world);
        for (KeyCode key : down) keys.release(key);
        // Layout's part: every control gets a place, row by row in spawn order.
        float y = 0.0f;
        for (engine::Entity e : world.query<engine::Entity, engine::With<ArmoryAction>>())
            if (!world.has<engine::UiGlobalTransform>(e))
                world.insert(e, engine::UiGlobalTransform{{100.0f, y += 10.0f}, {1, 1}});
    }
    armory::Armory& armory() { return world.resource<armory::Armory>(); }
    std::vector<ArmoryAction> focusable() {
        std::vector<armory::FocusEntry> entries;
        for (auto [e, a, on, t] : world.query<engine::Entity, const ArmoryAction&, const armory::MenuEnabled&,
                                              const engine::UiGlobalTransform&>())
            if (on.enabled) entries.push_back({a, e, t.translation});
        armory::sort_focus_entries(entries);
        std::vector<ArmoryAction> actions;
        for (const auto& entry : entries) actions.push_back(entry.action);
        return actions;
    }
};

TEST_F(armory_interaction_frames, the_armory_shows_between_runs_pauses_and_hides_under_the_options_screen) {
    frame();
    EXPECT_TRUE(armory().visible && armory().root);
    EXPECT_TRUE(world.resource<gameplay::Session>().paused);
    EXPECT_EQ(armory().width, 1280u);

    world.resource<settings::SettingsMenu>().open = true;
    frame();
    EXPECT_FALSE(armory().visible);
    for (const engine::Node& node : world.query<const engine::Node&, engine::With<armory::ArmoryRoot>>())
        EXPECT_EQ(node.display, engine::Display::None);
}

TEST_F(armory_interaction_frames, tab_walks_the_enabled_controls_and_wraps) {
    frame();
    frame({KeyCode::ShiftLeft, KeyCode::Tab});
    const auto order = focusable();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(armory().focus, order.back());
    frame({KeyCode::Tab});
    EXPECT_EQ(armory().focus, order.front());

    // The focused control wears the gold outline.
    frame();
    for (auto [action, outline] : world.query<const ArmoryAction&, const engine::Outline&>())
        if (action == order.front()) {
            EXPECT_EQ(outline.color, engine::Color::srgb_u8(231, 201, 139));
        }
}

TEST_F(armory_interaction_frames, enter_on_the_home_page_starts_the_run_and_escape_goes_back) {
    frame();
    armory().page = 3;
    frame({KeyCode::Enter});
    EXPECT_FALSE(world.resource<hud::UiState>().started);
    frame({KeyCode::Escape});
    EXPECT_EQ(armory().page, 0u);
    EXPECT_EQ(world.resource<combat::RunState>().cues.back(), "button_click");

    frame({KeyCode::Enter});
    EXPECT_TRUE(world.resource<hud::UiState>().started);
    EXPECT_FALSE(world.resource<gameplay::Session>().paused);
    frame();
    EXPECT_FALSE(armory().visible);
}

TEST_F(armory_interaction_frames, an_open_request_over_a_run_shows_the_talents_and_after_a_run_the_home_page) {
    auto& ui = world.resource<hud::UiState>();
    ui.started = true;
    armory().open = true;
    frame();
    EXPECT_TRUE(armory().visible && armory().open_over_run);
    EXPECT_EQ(armory().page, 4u);
    EXPECT_FALSE(armory().open);

    frame({KeyCode::Escape});
    EXPECT_FALSE(armory().open_over_run || world.resource<gameplay::Session>().paused);

    world.resource<combat::RunState>().dead = true;
    armory().open = true;
    frame();
    EXPECT_TRUE(armory().visible);
    EXPECT_EQ(armory().page, 0u);
    EXPECT_FALSE(ui.started);
    EXPECT_TRUE(ui.restart_on_start);
}

TEST_F(armory_interaction_frames, on_the_codex_page_a_selection_below_the_first_entry_is_raised) {
    frame();
    armory().page = 3;
    armory().selection = 10;
    frame();
    EXPECT_EQ(armory().selection, 135u);
}

}  // namespace
