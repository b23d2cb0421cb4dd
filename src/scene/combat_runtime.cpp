#include "scene/combat_runtime.hpp"

#include "engine/app.hpp"

namespace combat_runtime {

void CombatPlugin::build(engine::App& app) {
    app.init_resource<CombatPlaytest>();
    app.init_resource<HordeBenchmark>();
}

engine::Handle<engine::StandardMaterial> named_texture_material(
    engine::Assets<engine::StandardMaterial>& materials,
    const std::map<std::string, engine::Handle<engine::Image>, std::less<>>& textures, const std::string& key, engine::Color tint) {
    engine::StandardMaterial material;
    material.base_color = tint;
    material.base_color_texture = textures.at(key);
    material.perceptual_roughness = 1.0f;
    material.reflectance = 0.0f;
    material.alpha_mode = engine::AlphaMode::mask(0.5f);
    material.cull_mode.reset();
    material.unlit = true;
    material.fog_enabled = true;
    return materials.add(std::move(material));
}

EnemyAssets build_enemy_assets(engine::Commands&, engine::Assets<engine::Mesh>&,
                               engine::Assets<engine::StandardMaterial>& materials,
                               const std::map<std::string, engine::Handle<engine::Image>, std::less<>>& textures) {
    EnemyAssets assets;
    for (const char* key : MOB_SKINS) {
        auto normal = named_texture_material(materials, textures, key, engine::Color::white());
        auto hurt = named_texture_material(materials, textures, key, engine::Color::srgb(1.0f, 0.15f, 0.12f));
        assets.skins.emplace_back(normal, hurt);
    }
    return assets;
}

}  // namespace combat_runtime
