#include "hud/hud.hpp"

#include "engine/app.hpp"

namespace hud {

void HudPlugin::build(engine::App&) {}

void build_hud(engine::Commands& commands, const std::map<std::string, engine::Handle<engine::Image>>& textures,
               engine::Handle<engine::Font> font) {
    commands.insert_resource(IconCache{font, textures, false});
}

}  // namespace hud
