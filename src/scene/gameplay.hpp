#pragma once
// The player, its camera rig and movement, and the fixed step of the game.

#include <string>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "engine/commands.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"

namespace engine {
class App;
}

namespace gameplay {

struct GameplayPlugin {
    std::string name() const { return "GameplayPlugin"; }
    void build(engine::App& app);
};

// Spawns the player with its limbs and the held sword.
void spawn_player(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                  engine::Handle<engine::StandardMaterial> skin, engine::Handle<engine::StandardMaterial> sword,
                  engine::Handle<engine::Image> sword_image);

}  // namespace gameplay
