#pragma once
// The in-run interface.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/ui/text.hpp"

namespace engine {
class App;
}

namespace hud {

// The HUD's library of textures and composed icons, with the map's raster.
struct IconCache {
    std::vector<std::array<std::uint8_t, 4>> map_pixels;
    engine::Handle<engine::Image> map_image;
    engine::Handle<engine::Font> font;
    std::map<std::string, engine::Handle<engine::Image>> icons;  // by key, looked up exactly
    bool models_rendered = false;
};

struct HudPlugin {
    std::string name() const { return "HudPlugin"; }
    void build(engine::App& app);
};

}  // namespace hud
