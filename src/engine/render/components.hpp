#pragma once
// What an entity needs to be drawn: a mesh, a material, a transform.

#include "engine/assets/handle.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"

namespace engine {

struct Mesh3d {
    Handle<Mesh> handle;
};

struct MeshMaterial3d {
    Handle<StandardMaterial> handle;
};

}  // namespace engine
