#include "world/graphics.hpp"

#include "engine/app.hpp"

namespace graphics {

void GraphicsPlugin::build(engine::App&) {}

}  // namespace graphics
