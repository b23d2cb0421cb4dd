#pragma once
// The static forest scene built from the generated glade.

#include <map>
#include <string>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "engine/commands.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "world/forest_map.hpp"

namespace forest_world {

// Spawns the glade's landscape chunk meshes with their materials.
void build_forest_world(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                        engine::Assets<engine::StandardMaterial>& materials,
                        const std::map<std::string, engine::Handle<engine::Image>>& textures,
                        const forest_map::ForestLayout& layout);

}  // namespace forest_world
