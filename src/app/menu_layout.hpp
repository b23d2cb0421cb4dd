#pragma once
// Full-screen menus are laid out on a virtual canvas of at least 800 x 600
// interface pixels and scaled back up to fill the window, so on large or
// dense windows they grow as a whole, text and all.

#include <string>

#include <glm/vec2.hpp>

#include "app/menu_scale.hpp"

namespace engine {
class App;
}

namespace menu_layout {

// The menu marker and the menu scale are in menu_scale.hpp.

// The canvas, and the translation and scale of its node's transform (in interface
// pixels, which the HUD keeps equal to physical pixels) that make it fill the window.
struct MenuPlacement {
    glm::vec2 canvas{0.0f};
    glm::vec2 translation{0.0f};
    float scale = 1.0f;
};
MenuPlacement menu_placement(float width, float height, float scale_factor);

struct MenuLayoutPlugin {
    std::string name() const { return "MenuLayoutPlugin"; }
    void build(engine::App& app);
};

}  // namespace menu_layout
