#pragma once
// The adaptive menu layout.

#include <string>

namespace engine {
class App;
}

namespace menu_layout {

struct MenuLayoutPlugin {
    std::string name() const { return "MenuLayoutPlugin"; }
    void build(engine::App& app);
};

}  // namespace menu_layout
