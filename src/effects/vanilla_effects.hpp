#pragma once
// Explosive, potion, wind and fire effects.

#include <string>

namespace engine {
class App;
}

namespace vanilla_effects {

struct VanillaEffectsPlugin {
    std::string name() const { return "VanillaEffectsPlugin"; }
    void build(engine::App& app);
};

}  // namespace vanilla_effects
