#pragma once
// The game's own interface font, from the built game folder, in a world's font store, so that
// a layout test measures texts as the game draws them.

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/assets/asset_store.hpp"
#include "engine/ui/text.hpp"
#include "engine/world.hpp"

namespace game_font {

inline engine::Handle<engine::Font> load(engine::World& world) {
    const std::string path = std::string(GAME_BASE_DIR) + "/assets/tellwick/font/vanilla.ttf";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("no game font at " + path);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto font = engine::Font::from_bytes(std::move(bytes));
    if (!font) throw std::runtime_error(font.error());
    if (!world.get_resource<engine::Assets<engine::Font>>()) world.insert_resource(engine::Assets<engine::Font>{});
    return world.resource<engine::Assets<engine::Font>>().add(std::move(*font));
}

}  // namespace game_font
