#pragma once
// The whole between-runs menu tree for the armory's current page: the root, the
// header with the title and the tabs, the body the page fills, on the home page
// the run buttons and the ability tooltip, and the status line.

#include "armory/armory_state.hpp"
#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/commands.hpp"
#include "engine/entity.hpp"

namespace hud {
struct IconCache;
}
namespace profile {
struct Profile;
}
namespace combat {
struct ForestData;
}

namespace armory_view {

// What every page builder is handed; `body` is the row the page fills.
struct PageContext {
    engine::Commands& commands;
    engine::Entity body;
    const hud::IconCache& icons;
    const armory::Armory& armory;
    const profile::Profile& profile;
    const combat::ForestData& forest;
    engine::Handle<engine::Image> preview;
    bool between_runs = true;
    bool narrow() const { return armory.width < 1200; }
};

// Whether the profile's class wears class gear (so pages 1, 2 and 8 show the equipment page).
bool uses_class_gear(const profile::Profile& profile);

// Fills the body row of the armory's page: one builder per page.
void spawn_page_body(const PageContext& page);

engine::Entity build_armory_screen(engine::Commands& commands, const hud::IconCache& icons,
                                   const armory::Armory& armory, const profile::Profile& profile,
                                   const combat::ForestData& forest, engine::Handle<engine::Image> preview,
                                   bool between_runs);

}  // namespace armory_view
