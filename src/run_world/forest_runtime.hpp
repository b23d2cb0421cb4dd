#pragma once
// Run-world objects and world audio.

#include <string>

namespace engine {
class App;
}

namespace forest_runtime {

struct ForestRuntimePlugin {
    std::string name() const { return "ForestRuntimePlugin"; }
    void build(engine::App& app);
};

}  // namespace forest_runtime
