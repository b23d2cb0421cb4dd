#pragma once
// The inventory panel.

#include <string>

namespace engine {
class App;
}

namespace inventory {

// Marks the inventory panel's image node that shows the character preview.
struct InventoryPreview {};

struct InventoryPlugin {
    std::string name() const { return "InventoryPlugin"; }
    void build(engine::App& app);
};

}  // namespace inventory
