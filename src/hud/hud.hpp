#pragma once
// The in-run interface.

#include <string>

namespace engine {
class App;
}

namespace hud {

// The in-run interface flags that the scene reads.
struct UiState {
    bool started = false;  // a run is under way in the interface
    bool large_map = false;
    bool run_options_open = false;
    bool equipment_open = false;
    bool muted = false;
};

struct HudPlugin {
    std::string name() const { return "HudPlugin"; }
    void build(engine::App& app);
};

}  // namespace hud
