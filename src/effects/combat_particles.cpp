#include "effects/combat_particles.hpp"

#include "engine/app.hpp"

namespace combat_particles {

void CombatParticlesPlugin::build(engine::App&) {}

}  // namespace combat_particles
