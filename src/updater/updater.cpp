#include "updater/updater.hpp"

#include "engine/app.hpp"

namespace updater {

void UpdatePlugin::build(engine::App&) {}

void spawn_update_section(engine::Commands&, const hud::IconCache&, engine::Entity) {}

}  // namespace updater
