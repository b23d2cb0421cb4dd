#include "scene/gameplay.hpp"

#include "engine/app.hpp"

namespace gameplay {

void GameplayPlugin::build(engine::App&) {}

}  // namespace gameplay
