#pragma once
// Graphics settings applied to the scene.

#include <string>

#include "engine/assets/handle.hpp"
#include "engine/render/material.hpp"

namespace engine {
class App;
}

namespace graphics {

// Marks the sun's directional light.
struct Sun {};

// Marks the visible sun disc; holds the disc's material.
struct SunDisc {
    engine::Handle<engine::StandardMaterial> material;
};

struct GraphicsPlugin {
    std::string name() const { return "GraphicsPlugin"; }
    void build(engine::App& app);
};

}  // namespace graphics
