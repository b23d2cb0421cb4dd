#include "scene/gameplay.hpp"

#include "engine/app.hpp"

namespace gameplay {

void GameplayPlugin::build(engine::App&) {}

void spawn_player(engine::Commands&, engine::Assets<engine::Mesh>&, engine::Handle<engine::StandardMaterial>,
                  engine::Handle<engine::StandardMaterial>, engine::Handle<engine::Image>) {}

}  // namespace gameplay
