#pragma once
// The in-run interface.

#include <map>
#include <string>

#include "engine/assets/image.hpp"
#include "engine/commands.hpp"
#include "engine/ui/text.hpp"

namespace engine {
class App;
}

namespace hud {

struct HudPlugin {
    std::string name() const { return "HudPlugin"; }
    void build(engine::App& app);
};

// The interface font and the images by item or texture key.
struct IconCache {
    engine::Handle<engine::Font> font;
    std::map<std::string, engine::Handle<engine::Image>> images;
    bool ready = false;
};

// Spawns the in-run HUD and inserts the IconCache.
void build_hud(engine::Commands& commands, const std::map<std::string, engine::Handle<engine::Image>>& textures,
               engine::Handle<engine::Font> font);

}  // namespace hud
