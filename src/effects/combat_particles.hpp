#pragma once
// Combat particles.

#include <string>

namespace engine {
class App;
}

namespace combat_particles {

// Marks every combat particle entity; the ability visuals carry it too.
struct CombatParticle {};

struct CombatParticlesPlugin {
    std::string name() const { return "CombatParticlesPlugin"; }
    void build(engine::App& app);
};

}  // namespace combat_particles
