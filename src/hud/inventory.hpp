#pragma once
// The inventory panel.

#include <string>

namespace engine {
class App;
}

namespace inventory {

struct InventoryPlugin {
    std::string name() const { return "InventoryPlugin"; }
    void build(engine::App& app);
};

}  // namespace inventory
