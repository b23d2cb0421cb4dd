#pragma once
// The in-run interface.

#include <map>
#include <string>

#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/commands.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"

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

// The interface font and the images by item or texture key.
struct IconCache {
    engine::Handle<engine::Font> font;
    std::map<std::string, engine::Handle<engine::Image>> images;
    bool ready = false;  // the composed class item icons are in
};

// Spawns `text` (digits grouped) as a child of `parent`: the size rounded to a
// multiple of 8 and at least 8, a dark shadow offset by (2, 2).
engine::Entity spawn_text(engine::Commands& commands, engine::Entity parent, std::string text, float size,
                          engine::Color colour, engine::Node layout, engine::Handle<engine::Font> font);

// Spawns the in-run HUD and inserts the IconCache.
void build_hud(engine::Commands& commands, const std::map<std::string, engine::Handle<engine::Image>, std::less<>>& textures,
               engine::Handle<engine::Font> font);

}  // namespace hud
