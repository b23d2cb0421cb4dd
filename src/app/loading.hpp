#pragma once
// The loading screen.

#include <string>

namespace engine {
class App;
}

namespace loading {

struct LoadingPlugin {
    std::string name() const { return "LoadingPlugin"; }
    void build(engine::App& app);
};

}  // namespace loading
