#pragma once
// Ability visuals.

#include <string>

namespace engine {
class App;
}

namespace ability_visuals {

struct AbilityVisualsPlugin {
    std::string name() const { return "AbilityVisualsPlugin"; }
    void build(engine::App& app);
};

}  // namespace ability_visuals
