#include "hud/inventory.hpp"

#include "engine/app.hpp"

namespace inventory {

void InventoryPlugin::build(engine::App&) {}

}  // namespace inventory
