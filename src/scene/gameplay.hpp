#pragma once
// The player, its camera rig and movement, and the fixed step of the game.

#include <string>

namespace engine {
class App;
}

namespace gameplay {

struct GameplayPlugin {
    std::string name() const { return "GameplayPlugin"; }
    void build(engine::App& app);
};

}  // namespace gameplay
