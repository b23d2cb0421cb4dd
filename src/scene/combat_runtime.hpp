#pragma once
// The combat scene that mirrors the run simulation.

#include <cstdint>
#include <string>

namespace engine {
class App;
}

namespace combat_runtime {

// The state of the combat playtest of --smoke-test.
struct CombatPlaytest {
    std::uint32_t frames = 0;
    float saved_elapsed = 0.0f;
    std::uint8_t stage = 0;
    bool done = false;
    bool freeze = false;
};

struct CombatPlugin {
    std::string name() const { return "CombatPlugin"; }
    void build(engine::App& app);
};

}  // namespace combat_runtime
