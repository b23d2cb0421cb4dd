#include "effects/vanilla_effects.hpp"

#include "engine/app.hpp"

namespace vanilla_effects {

void VanillaEffectsPlugin::build(engine::App&) {}

}  // namespace vanilla_effects
