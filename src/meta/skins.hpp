#pragma once
// Character skins and skin import.

#include <string>

namespace engine {
class App;
}

namespace skins {

struct SkinPlugin {
    std::string name() const { return "SkinPlugin"; }
    void build(engine::App& app);
};

}  // namespace skins
