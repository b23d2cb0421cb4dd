#include "app/menu_layout.hpp"

#include "engine/app.hpp"

namespace menu_layout {

void MenuLayoutPlugin::build(engine::App&) {}

}  // namespace menu_layout
