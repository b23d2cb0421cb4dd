#include "run_world/forest_runtime.hpp"

#include <nlohmann/json.hpp>

#include "app/packed_assets.hpp"
#include "app/runtime.hpp"
#include "engine/app.hpp"

namespace forest_runtime {

void ForestRuntimePlugin::build(engine::App&) {}

ObjectModels load_run_assets(engine::Assets<engine::StandardMaterial>&, engine::Assets<engine::Mesh>&,
                             engine::AssetServer& loader, const std::map<std::string, engine::Handle<engine::Image>, std::less<>>&) {
    ObjectModels models;
    auto bytes = packed_assets::read_game_file(runtime::base_dir() / "assets/tellwick/audio_manifest.json");
    if (!bytes) return models;
    const auto manifest = nlohmann::json::parse(packed_assets::as_text(*bytes), nullptr, false);
    if (!manifest.is_object() || !manifest.contains("sounds") || !manifest["sounds"].is_object()) return models;
    for (const auto& [name, sound] : manifest["sounds"].items())
        if (sound.is_object() && sound.contains("path") && sound["path"].is_string())
            models.sounds[name] = loader.load<engine::AudioSource>(sound["path"].get<std::string>());
    return models;
}

support::json::Node jewelry_entry_json(const equipment::Piece& piece) {
    support::json::Node node = support::json::Node::object();
    node.set("picks", piece.picks).set("rarity", piece.rarity).set("value", static_cast<double>(piece.value));
    return node;
}

support::json::Node equipment_json(const equipment::Equipment& record) {
    support::json::Node amulet;
    if (record.amulet) {
        amulet = support::json::Node::object();
        amulet.set("index", record.amulet->index).set("picks", record.amulet->picks);
    }
    support::json::Node items = support::json::Node::array();
    for (const auto& piece : record.items) items.push(jewelry_entry_json(piece));
    support::json::Node node = support::json::Node::object();
    node.set("amulet", std::move(amulet)).set("gold_fraction", static_cast<double>(record.gold_fraction));
    node.set("items", std::move(items)).set("revives", record.revives);
    node.set("xp_fraction", static_cast<double>(record.xp_fraction));
    return node;
}

}  // namespace forest_runtime
