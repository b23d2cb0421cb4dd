#pragma once
// The in-run interface.

#include <map>
#include <string>

#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"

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

// The texture and icon library: image handles by texture or item key.
struct IconCache {
    std::map<std::string, engine::Handle<engine::Image>> images;
    bool ready = false;  // the composed class item icons are in
};

struct HudPlugin {
    std::string name() const { return "HudPlugin"; }
    void build(engine::App& app);
};

}  // namespace hud
