#pragma once
// Run-world objects and world audio.

#include <map>
#include <string>

#include "engine/assets/asset_server.hpp"
#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "engine/audio/audio_source.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"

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

// The run world's sounds (name to handle) and run-object models.
struct ObjectModels {
    std::map<std::string, engine::Handle<engine::AudioSource>> sounds;
};

// Reads assets/tellwick/audio_manifest.json and requests every sound it names.
ObjectModels load_run_assets(engine::Assets<engine::StandardMaterial>& materials,
                             engine::Assets<engine::Mesh>& meshes, engine::AssetServer& loader,
                             const std::map<std::string, engine::Handle<engine::Image>, std::less<>>& textures);

// The report form of a run's jewelry record: "amulet" (index and picks, or null),
// "gold_fraction", the 22 "items" in row order, "revives" and "xp_fraction", keys in byte order.
// Fractions and values are widened to 64 bits, as every report stores its floats.
support::json::Node equipment_json(const equipment::Equipment& record);
// One element of "items": {"picks", "rarity", "value"}.
support::json::Node jewelry_entry_json(const equipment::Piece& piece);

}  // namespace forest_runtime
