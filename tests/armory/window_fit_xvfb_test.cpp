// The armory and the options screen in the game's own window on a 1024 x 768
// X display without a window manager: every control lies on the screen, when
// the window opens and after fullscreen is switched on and off again.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "app/menu_layout.hpp"
#include "app/options_screen.hpp"
#include "app/settings.hpp"
#include "armory/armory.hpp"
#include "armory/armory_interaction.hpp"
#include "armory/armory_screen.hpp"
#include "armory_fixture.hpp"
#include "engine/hierarchy.hpp"
#include "engine/input/input.hpp"
#include "engine/prelude.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/ui_layout.hpp"
#include "engine/ui/ui_plugin.hpp"
#include "engine/window/window_plugin.hpp"
#include "engine/x_window_grab.hpp"
#include "engine/xvfb_server.hpp"
#include "hud/game_font.hpp"
#include "run/combat.hpp"

namespace {

// The parent sets this to 1 for the process it starts. Only its presence is tested: the child
// tests skip without it, and parent_may_run refuses with it, so a child never starts a child of
// its own.
constexpr const char* CHILD_VARIABLE = "GAME_WINDOW_FIT_CHILD";

// The game's window as it opens outside the test modes, with the interface's layout.
struct GameWindow {
    engine::App app;
    engine::Assets<engine::Image> images;
    // Built from images, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    hud::IconCache icons = armory_fixture::icons(images);

    GameWindow() {
        // The requested 1280 x 800 is larger than the 1024 x 768 screen in both directions, so a
        // window kept at this size could not lie whole on it.
        engine::WindowPlugin plugin;
        plugin.primary_window.title = "Vovovo Vuzar | Tellwick Dunmarrows";
        plugin.primary_window.resolution.width = 1280;
        plugin.primary_window.resolution.height = 800;
        app.add_plugins(plugin);
        app.add_plugins(menu_layout::MenuLayoutPlugin{});
        icons.font = game_font::load(app.world());
    }
    engine::World& world() { return app.world(); }
    const engine::WindowSettings& settings() {
        // Returns the first match and throws when no primary window exists. The result is a
        // reference into the world, not a copy, so read it again after frames that may change the
        // window.
        for (const auto& s : world().query<const engine::WindowSettings&, engine::With<engine::PrimaryWindow>>())
            return s;
        throw std::logic_error("no primary window");
    }
    // Frames with pauses, for the X server's answers to arrive, then the layout.
    void settle() {
        // Six frames with 15 ms after each give the X server at least 90 ms to answer and the app
        // several updates to take the answers in.
        for (int frame = 0; frame < 6; ++frame) {
            app.update();
            SDL_Delay(15);
        }
        // The viewport is synced before the layout is computed, so that the node positions belong
        // to the window size the last frame left behind.
        engine::sync_ui_viewport(world());
        engine::update_ui_layout(world());
    }
    // Asks the X server for the geometry instead of reading the window settings, so the checks use
    // the place and size the window really has.
    render_test::XWindowRect rect() {
        auto r = render_test::x_window_rect(world().resource<engine::PrimaryWindowHandle>().window->native());
        if (!r) throw std::logic_error("the X server gave no geometry");
        return *r;
    }
    // Climbs the chain of parents, starting above e itself. A scroll area therefore does not count
    // as inside a scroll area unless another one encloses it.
    bool inside_a_scroll_area(engine::Entity e) {
        for (const engine::Parent* p = world().get<engine::Parent>(e); p; p = world().get<engine::Parent>(p->get()))
            if (world().get<armory::ScrollArea>(p->get())) return true;
        return false;
    }
    // Every control outside the scroll areas, the scroll areas themselves and
    // the controls `also` names must lie on the screen.
    template <typename Control, typename Also>
    void expect_on_screen(const char* when, Also also) {
        // Node rectangles are relative to the window, so the window's position is added to get
        // screen positions. With the window at 10,20, a control at 5,5 lies at 15,25 on the
        // screen.
        const auto window = rect();
        const glm::vec2 origin(static_cast<float>(window.x), static_cast<float>(window.y));
        const glm::vec2 screen(static_cast<float>(window.screen_width), static_cast<float>(window.screen_height));
        int checked = 0;
        for (auto [entity, node] : world().query<engine::Entity, const engine::ComputedNode&>()) {
            const bool control = world().get<Control>(entity) != nullptr;
            const bool scroll = world().get<armory::ScrollArea>(entity) != nullptr;
            // A control in a scroll area may rightly be scrolled out of view, so it is left out
            // unless `also` picks it. The scroll area itself is always checked, because its
            // contents can only be reached through it.
            if (!(control && (!inside_a_scroll_area(entity) || also(entity))) && !scroll) continue;
            if (node.size.x <= 0.0f || node.size.y <= 0.0f) continue;  // not shown
            const auto r = engine::screen_rect(node, world().get<engine::UiGlobalTransform>(entity));
            const glm::vec2 min = origin + r.min, max = origin + r.max;
            ++checked;
            // Half a pixel of slack on each side absorbs rounding: a right edge at 1024.5 passes
            // on this screen, one at 1025 fails.
            EXPECT_TRUE(min.x >= -0.5f && min.y >= -0.5f && max.x <= screen.x + 0.5f && max.y <= screen.y + 0.5f)
                << when << ": a control at " << min.x << "," << min.y << " to " << max.x << "," << max.y
                << " in a window of " << window.width << "x" << window.height << " at " << window.x << "," << window.y;
        }
        // Without this, a screen that was never built would pass with nothing checked. At least
        // six shown nodes have to be measured.
        EXPECT_GT(checked, 5) << when;
    }
};

// Starts a 1024 x 768 server, runs the test named by the filter in a second process on it and
// collects that process's output. Failures are recorded in the calling test, so callers may ignore
// the returned code.
int run_child(const std::string& filter) {
    xvfb_server::Server server(1024, 768);
    if (!server.running()) {
        ADD_FAILURE() << "Xvfb did not start";
        return -1;
    }
    // The process id in the name keeps the logs of test processes running at the same time apart.
    const auto log = std::filesystem::temp_directory_path() / ("game_window_fit_" + std::to_string(getpid()) + ".log");
    const int code = xvfb_server::run_self(server, filter, {std::string(CHILD_VARIABLE) + "=1"}, log.string());
    std::ifstream file(log);
    const std::string output((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(log);
    // The child's output becomes the failure text, since its own assertions are not recorded in
    // this process.
    EXPECT_EQ(code, 0) << output;
    return code;
}

// Decides whether a parent test does its work. An absent Xvfb is a plain skip on a developer's
// machine but a failure where CI is set; the caller then still skips, and the recorded failure
// stands.
bool parent_may_run() {
    if (std::getenv(CHILD_VARIABLE) != nullptr) return false;
    if (xvfb_server::available()) return true;
    if (std::getenv("CI") != nullptr) ADD_FAILURE() << "Xvfb is not installed";
    return false;
}

}  // namespace

TEST(window_xvfb_child, the_armory_opens_whole) {
    if (std::getenv(CHILD_VARIABLE) == nullptr) GTEST_SKIP();
    GameWindow game;
    // The window has to reach its final size first, because the menu size below is worked out from
    // the resolution read here.
    game.settle();
    const auto& resolution = game.settings().resolution;
    const armory::MenuSize size =
        armory::menu_size(static_cast<float>(resolution.physical_width()),
                          static_cast<float>(resolution.physical_height()), resolution.scale_factor());
    armory::Armory armory;
    armory.width = size.width;
    armory.height = size.height;
    armory.scale = size.scale;
    const profile::ProfileStore store = armory_fixture::store();
    const combat::ForestData forest = combat::builtin_forest_data();
    engine::CommandQueue queue;
    engine::Commands commands(game.world(), queue);
    armory_view::build_armory_screen(commands, game.icons, armory, store.data, forest, {}, true);
    // Commands only fill the queue; the screen's entities exist once it is applied. The settle
    // after it then gives them a layout to measure.
    queue.apply(game.world());
    game.settle();
    game.expect_on_screen<engine::Interaction>("opened", [](engine::Entity) { return false; });
}

TEST(window_xvfb_child, the_options_screen_stays_reachable_through_fullscreen) {
    if (std::getenv(CHILD_VARIABLE) == nullptr) GTEST_SKIP();
    GameWindow game;
    game.app.insert_resource(game.icons);
    game.app.insert_resource(settings::Settings{});
    settings::SettingsMenu menu;
    menu.open = true;
    menu.tab = 3;  // Graphics, where the Fullscreen switch is
    game.app.insert_resource(menu);
    // These resources are all in the world before the first update, which runs inside settle.
    game.app.insert_resource(combat::RunState{});
    game.app.init_resource<engine::ButtonInput<engine::KeyCode>>();
    game.app.init_resource<engine::ButtonInput<engine::MouseButton>>();
    options_screen::add_settings_screen(game.app);
    // Picks out the Fullscreen toggle, so that it is checked even inside a scroll area: a player
    // needs it in view to get out of fullscreen again.
    auto the_switch = [&game](engine::Entity e) {
        const auto* action = game.world().get<options_screen::SettingsAction>(e);
        return action && action->kind == options_screen::SettingsAction::Kind::Toggle &&
               action->key == options_screen::SettingKey::Fullscreen;
    };
    game.settle();
    game.expect_on_screen<options_screen::SettingsAction>("opened", the_switch);
    // On comes before off, so the last check covers a window that has returned from fullscreen,
    // not one that never left its first size.
    for (const bool fullscreen : {true, false}) {
        // Only the setting is written here. The frames in settle let the app's systems carry the
        // change to the window before it is measured.
        game.world().resource_mut<settings::Settings>().fullscreen = fullscreen;
        game.settle();
        game.expect_on_screen<options_screen::SettingsAction>(fullscreen ? "fullscreen on" : "fullscreen off",
                                                              the_switch);
    }
}

TEST(armory_xvfb, every_control_of_the_armory_is_on_a_1024_by_768_screen) {
    if (!parent_may_run()) GTEST_SKIP();
    // The filter is the child's suite and test name joined by a dot, so renaming the child means
    // changing this string too.
    run_child("window_xvfb_child.the_armory_opens_whole");
}

TEST(options_screen_xvfb, fullscreen_on_then_off_leaves_every_control_on_the_screen) {
    if (!parent_may_run()) GTEST_SKIP();
    run_child("window_xvfb_child.the_options_screen_stays_reachable_through_fullscreen");
}
