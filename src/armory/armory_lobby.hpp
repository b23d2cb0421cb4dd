#pragma once
// The home page's body: the class panel with the nine classes and their
// abilities, the character panel with the turning preview and the loadout, and
// the expedition panel with the forest's bosses.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "armory/armory_screen.hpp"

namespace armory_lobby {

struct ClassTile {
    std::string_view label;
    std::string_view icon;
};
// Class ids 1 to 9 in tile order.
extern const std::array<ClassTile, 9> CLASS_ICONS;

// "{:02}:00  {}" with every leading "The " taken off the boss's name.
std::string boss_line(float minute, std::string_view name);

void spawn_lobby_page(const armory_view::PageContext& page);

// Every texture key the lobby looks up beside the upgrade icons: each class tile's icon.
std::vector<std::string> looked_up_textures();

}  // namespace armory_lobby
