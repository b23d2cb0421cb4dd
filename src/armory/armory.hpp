#pragma once
// The armory screens between runs.

#include <string>

namespace engine {
class App;
}

namespace armory {

struct ArmoryPlugin {
    std::string name() const { return "ArmoryPlugin"; }
    void build(engine::App& app);
};

}  // namespace armory
