// The phases order the game's systems across plugins, whatever order the plugins are added in.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/loading.hpp"
#include "app/phases.hpp"
#include "app/settings.hpp"
#include "armory/armory.hpp"
#include "engine/app.hpp"
#include "hud/hud.hpp"
#include "hud/inventory.hpp"
#include "meta/meta_progress.hpp"
#include "meta/skins.hpp"
#include "preview/preview.hpp"
#include "run_world/forest_runtime.hpp"
#include "scene/combat_runtime.hpp"
#include "scene/gameplay.hpp"
#include "validation/validation.hpp"

namespace {

// One row of the table: the plugins to build an app from, the schedule to look in and the order
// expected there. The names are looked up in that one schedule, so a row cannot compare systems of
// two schedules.
struct PhaseCase {
    // Printed with a failure, since the rows share the same two checks in the loop.
    std::string_view what;
    engine::ScheduleLabel schedule;
    // Adds the plugins in the reverse of the game's order.
    std::function<void(engine::App&)> add_plugins;
    // Ends of system names, earliest first. Unlisted systems may stand between them, as only the
    // listed ones are compared.
    std::vector<std::string_view> in_order;
};

// No schedule is run here: each row builds an app and reads the order from the schedule's list of
// names. A new row should add its plugins backwards too; added in the game's order, they could
// pass through that order alone.
TEST(app_phases, systems_of_different_plugins_run_in_phase_order_whatever_the_plugin_order) {
    const std::vector<PhaseCase> cases = {
        {"menus, then the HUD's buttons, then the inventory",
         engine::Update,
         [](engine::App& app) {
             app.add_plugins(inventory::InventoryPlugin{}, armory::ArmoryPlugin{}, settings::SettingsPlugin{},
                             hud::HudPlugin{});
         },
         {"handle_armory_input", "settings_screen_system", "handle_buttons", "update_inventory"}},
        {"the preview and the credits before the armory, the loading screen after it",
         engine::Update,
         [](engine::App& app) {
             app.add_plugins(loading::LoadingPlugin{}, armory::ArmoryPlugin{}, preview::PreviewPlugin{},
                             meta_progress::MetaPlugin{});
         },
         {"animate_preview_idle", "handle_armory_input", "loading_screen_system"}},
        {"run objects after the icon composer",
         engine::Update,
         [](engine::App& app) { app.add_plugins(forest_runtime::ForestRuntimePlugin{}, hud::HudPlugin{}); },
         {"compose_icons_system", "finish_object_models", "sync_run_objects"}},
        {"movement, the tick, then the profile carried into a new run",
         engine::FixedUpdate,
         [](engine::App& app) {
             app.add_plugins(meta_progress::MetaPlugin{}, combat_runtime::CombatPlugin{}, gameplay::GameplayPlugin{});
         },
         {"move_player", "drive_simulation", "carry_meta_into_new_run"}},
        {"the forest playtest after the tick",
         engine::FixedUpdate,
         [](engine::App& app) {
             app.add_plugins(validation::ValidationPlugin{}, combat_runtime::CombatPlugin{},
                             gameplay::GameplayPlugin{});
         },
         {"move_player", "drive_simulation", "run_forest_playtest"}},
        {"the armory's four test drivers, in their order, before the player's input",
         engine::PreUpdate,
         [](engine::App& app) { app.add_plugins(gameplay::GameplayPlugin{}, armory::ArmoryPlugin{}); },
         {"run_native_ui_test", "run_class_gear_test", "run_roster_test", "run_menus_test", "read_input",
          "toggle_pause"}},
        {"an imported skin taken before the armory's input",
         engine::Update,
         [](engine::App& app) { app.add_plugins(armory::ArmoryPlugin{}, skins::SkinPlugin{}); },
         {"apply_imported_skin", "handle_armory_input"}},
        {"the player's input before the test drivers",
         engine::PreUpdate,
         [](engine::App& app) { app.add_plugins(validation::ValidationPlugin{}, gameplay::GameplayPlugin{}); },
         {"read_input", "toggle_pause", "run_boss_map_guardian_tests"}},
    };
    for (const PhaseCase& c : cases) {
        // A new app for each row, or the systems of earlier rows would be in the list too.
        engine::App app;
        phases::configure(app);
        c.add_plugins(app);
        const std::vector<std::string> names = app.schedule(c.schedule).ordered_system_names();
        // Below the first index, so that a system at position 0 passes the strict comparison.
        std::ptrdiff_t previous = -1;
        for (std::string_view name : c.in_order) {
            // Matching the end lets a name carry a prefix. The first match counts, so an entry
            // must not also be the end of another system's name.
            const auto found = std::ranges::find_if(names, [&](const std::string& n) { return n.ends_with(name); });
            // A missing name has no position to compare, so it ends the whole test, later rows
            // included.
            ASSERT_NE(found, names.end()) << c.what << ": " << name;
            // With positions 2, 9 and 5 the second name passes (9 > 2) and the third fails (5 >
            // 9). The loop goes on after that, and the next name is compared with 5.
            EXPECT_GT(found - names.begin(), previous) << c.what << ": " << name;
            previous = found - names.begin();
        }
    }
}

}  // namespace
