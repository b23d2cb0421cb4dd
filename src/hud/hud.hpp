#pragma once
// The in-run interface.

#include <string>

namespace engine {
class App;
}

namespace hud {

struct HudPlugin {
    std::string name() const { return "HudPlugin"; }
    void build(engine::App& app);
};

}  // namespace hud
