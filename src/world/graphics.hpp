#pragma once
// Graphics settings applied to the scene.

#include <string>

namespace engine {
class App;
}

namespace graphics {

struct GraphicsPlugin {
    std::string name() const { return "GraphicsPlugin"; }
    void build(engine::App& app);
};

}  // namespace graphics
