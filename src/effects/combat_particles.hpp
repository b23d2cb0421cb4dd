#pragma once
// Combat particles.

#include <string>

namespace engine {
class App;
}

namespace combat_particles {

struct CombatParticlesPlugin {
    std::string name() const { return "CombatParticlesPlugin"; }
    void build(engine::App& app);
};

}  // namespace combat_particles
