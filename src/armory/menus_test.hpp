#pragma once
// The menus shown at five window sizes and three interface scales (--menus-test):
// every stage sets a scene up, acts on it like a player, checks it and captures
// it at its 60th frame; the run ends with artifacts/menus-test.json.

#include <cstdint>
#include <vector>

namespace engine {
class App;
}

namespace armory {

struct MenuStage {
    std::uint32_t number = 0;  // place in the whole table, which names its capture
    std::uint32_t width = 0;  // physical pixels
    std::uint32_t height = 0;
    float scale = 1.0f;
    std::uint64_t scene = 0;
};

// Every stage in order; the in-run HUD scenes are not among them yet.
const std::vector<MenuStage>& menu_stages();

void add_menus_test(engine::App& app);

}  // namespace armory
