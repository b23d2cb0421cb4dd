#pragma once
// Music.

#include <string>

namespace engine {
class App;
}

namespace music {

struct MusicPlugin {
    std::string name() const { return "MusicPlugin"; }
    void build(engine::App& app);
};

}  // namespace music
