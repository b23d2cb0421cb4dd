#include "hud/hud.hpp"

#include <algorithm>
#include <cmath>

#include "app/numbers.hpp"
#include "engine/app.hpp"

namespace hud {

void HudPlugin::build(engine::App&) {}

engine::Entity spawn_text(engine::Commands& commands, engine::Entity parent, std::string text, float size,
                          engine::Color colour, engine::Node layout, engine::Handle<engine::Font> font) {
    const float rounded = std::max(8.0f, std::round(size / 8.0f) * 8.0f);
    return commands
        .spawn(layout, engine::Text::plain(numbers::group_digits(text), engine::TextFont{font, rounded}, colour),
               engine::TextShadow{glm::vec2(2.0f, 2.0f), engine::Color::srgba(0.0f, 0.0f, 0.0f, 0.85f)})
        .set_parent(parent)
        .id();
}

void build_hud(engine::Commands& commands, const std::map<std::string, engine::Handle<engine::Image>, std::less<>>& textures,
               engine::Handle<engine::Font> font) {
    commands.insert_resource(IconCache{font, {textures.begin(), textures.end()}, false});
}

}  // namespace hud
