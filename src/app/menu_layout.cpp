#include "app/menu_layout.hpp"

#include <algorithm>
#include <cmath>

#include "app/phases.hpp"
#include "engine/prelude.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/ui_plugin.hpp"
#include "engine/window/window.hpp"

namespace menu_layout {

namespace {

// Overwritten every frame, whether or not the window changed; the menu that
// spawned the node keeps every other layout field.
void adapt_menus_system(engine::Query<const engine::WindowSettings&, engine::With<engine::PrimaryWindow>> windows,
                        engine::Query<engine::Node&, engine::UiTransform*, engine::With<AdaptiveMenu>> menus) {
    const engine::WindowSettings* window = nullptr;
    int count = 0;
    for (const engine::WindowSettings& settings : windows) {
        window = &settings;
        ++count;
    }
    if (count != 1) return;
    const auto& resolution = window->resolution;
    const MenuPlacement placement =
        menu_placement(static_cast<float>(resolution.physical_width()),
                       static_cast<float>(resolution.physical_height()), resolution.scale_factor());
    for (auto [node, transform] : menus) {
        node.left = engine::Val::px(0);
        node.top = engine::Val::px(0);
        node.width = engine::Val::px(placement.canvas.x);
        node.height = engine::Val::px(placement.canvas.y);
        if (transform) {
            transform->translation = placement.translation;
            transform->scale = glm::vec2(placement.scale);
        }
    }
}

}  // namespace

MenuPlacement menu_placement(float width, float height, float scale_factor) {
    const float s = menu_scale(width, height, scale_factor);
    const glm::vec2 canvas(width / s, height / s);
    // One interface pixel is one physical pixel (the HUD keeps the interface scale at
    // 1 / the scale factor): the canvas, scaled by s about its centre, covers the window.
    return {canvas, (glm::vec2(width, height) - canvas) * 0.5f, s};
}

void MenuLayoutPlugin::build(engine::App& app) {
    app.add_systems(engine::PostUpdate, adapt_menus_system | engine::in_set<phases::InterfaceLayout>());
}

}  // namespace menu_layout
