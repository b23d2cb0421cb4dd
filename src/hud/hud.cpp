#include "hud/hud.hpp"

#include "engine/app.hpp"

namespace hud {

void HudPlugin::build(engine::App&) {}

}  // namespace hud
