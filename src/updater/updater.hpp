#pragma once
// The self-updater's checks and downloads.

#include <string>

namespace engine {
class App;
}

namespace updater {

struct UpdatePlugin {
    std::string name() const { return "UpdatePlugin"; }
    void build(engine::App& app);
};

}  // namespace updater
