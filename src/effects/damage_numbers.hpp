#pragma once
// Damage numbers over hit mobs.

#include <string>

namespace engine {
class App;
}

namespace damage_numbers {

struct DamageNumbersPlugin {
    std::string name() const { return "DamageNumbersPlugin"; }
    void build(engine::App& app);
};

}  // namespace damage_numbers
