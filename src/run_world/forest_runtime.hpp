#pragma once
// Run-world objects and world audio.

#include <string>

#include "catalogues/items/equipment.hpp"
#include "support/json_writer.hpp"

namespace engine {
class App;
}

namespace forest_runtime {

struct ForestRuntimePlugin {
    std::string name() const { return "ForestRuntimePlugin"; }
    void build(engine::App& app);
};

// The report form of a run's jewelry record: "amulet" (index and picks, or null),
// "gold_fraction", the 22 "items" in row order, "revives" and "xp_fraction", keys in byte order.
// Fractions and values are widened to 64 bits, as every report stores its floats.
support::json::Node equipment_json(const equipment::Equipment& record);
// One element of "items": {"picks", "rarity", "value"}.
support::json::Node jewelry_entry_json(const equipment::Piece& piece);

}  // namespace forest_runtime
