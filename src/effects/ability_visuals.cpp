#include "effects/ability_visuals.hpp"

#include "engine/app.hpp"

namespace ability_visuals {

void AbilityVisualsPlugin::build(engine::App&) {}

}  // namespace ability_visuals
