#pragma once
// The combat scene that mirrors the run simulation.

#include <string>

namespace engine {
class App;
}

namespace combat_runtime {

struct CombatPlugin {
    std::string name() const { return "CombatPlugin"; }
    void build(engine::App& app);
};

}  // namespace combat_runtime
