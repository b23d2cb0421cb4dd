#pragma once
// The self-updater's checks and downloads.

#include <string>

#include "engine/commands.hpp"
#include "hud/hud.hpp"

namespace engine {
class App;
}

namespace updater {

struct UpdatePlugin {
    std::string name() const { return "UpdatePlugin"; }
    void build(engine::App& app);
};

// Spawns the Updates page of the options screen under `parent`.
void spawn_update_section(engine::Commands& commands, const hud::IconCache& icons, engine::Entity parent);

}  // namespace updater
