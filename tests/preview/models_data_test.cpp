// Every model key the game names has its model, and every texture those
// models and the held items name is a texture of the generated game files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "catalogues/classes/ability_icons.hpp"
#include "catalogues/classes/ability_presentation.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/class_gear.hpp"
#include "preview/class_models.hpp"
#include "preview/companion_models.hpp"
#include "preview/held_items.hpp"
#include "support/json_reader.hpp"

namespace {

std::set<std::string> generated_textures() {
    std::ifstream in(std::string(GAME_BASE_DIR) + "/assets/tellwick/import_manifest.json");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto manifest = support::json::parse(text);
    std::set<std::string> keys;
    if (!manifest) return keys;
    if (const support::json::Value* textures = manifest->find("textures"))
        for (const auto& member : textures->members()) keys.insert(member.key);
    return keys;
}

// The held-item and model keys the catalogues name: class items of the
// upgrade icons, ability styles and presentation models, and class gear.
std::set<std::string> named_class_items() {
    std::set<std::string> keys;
    auto add = [&](std::string_view key) {
        if (key.starts_with("class_") && !key.starts_with("class_texture_")) keys.insert(std::string(key));
    };
    for (std::string_view icon : class_progression::UPGRADE_ICONS) add(icon);
    for (const auto& [icon, style] : *ability_icons::STYLES) add(style.source);
    for (const auto& profile : *ability_presentation::PROFILES) {
        add(profile.model);
        add(profile.projectile);
    }
    for (const auto& piece : *class_gear::ITEMS) add(piece.icon);
    return keys;
}

TEST(models_data, every_named_class_item_has_a_model) {
    const std::set<std::string> keys = named_class_items();
    EXPECT_GT(keys.size(), 40u);
    for (const std::string& key : keys) EXPECT_NE(class_models::find(key), nullptr) << key;
    for (const char* key : {"fx_piston_head", "fx_magma", "fx_roots", "fx_oak_leaves", "fx_ice"})
        EXPECT_NE(class_models::find(key), nullptr) << key;
}

TEST(models_data, every_model_and_held_item_texture_is_generated) {
    const std::set<std::string> textures = generated_textures();
    ASSERT_FALSE(textures.empty()) << "no import manifest under " << GAME_BASE_DIR;
    for (const auto& [key, entry] : *class_models::MODELS) {
        for (const auto& [path, atlas_key] : entry.atlas_keys) EXPECT_TRUE(textures.contains(atlas_key)) << key << ": " << atlas_key;
        // A flat or specialized item is drawn from its own image (or an icon composed from it).
        if (!entry.needs_model_projection) {
            EXPECT_TRUE(textures.contains(key)) << key;
        }
    }
    for (std::string_view icon : class_progression::UPGRADE_ICONS) {
        const std::string texture = held_items::item_model(icon);
        // Composed by the interface at run time from textures of their own.
        if (texture.ends_with("_icon") || texture.ends_with("_atlas") || texture == "tnt_held") continue;
        EXPECT_TRUE(textures.contains(texture)) << icon;
    }
    for (const char* key : {"shield_base", "trident_entity", "tnt", "tnt_top", "tnt_bottom", "potion_overlay",
                            "companion_blaze", "companion_iron_golem", "companion_cat", "form_polar_bear", "fx_bee"})
        EXPECT_TRUE(textures.contains(key)) << key;
}

TEST(models_data, companion_models_build_within_their_textures) {
    for (const char* name : {"blaze", "iron_golem", "cat", "polar_bear", "bee"}) {
        const auto parts = companion_models::build_model(name);
        EXPECT_FALSE(parts.empty()) << name;
        for (const auto& part : parts)
            for (const glm::vec2& uv : *part.mesh.uvs()) {
                EXPECT_GE(uv.x, 0.0f) << name;
                EXPECT_LE(uv.x, 1.0f) << name;
                EXPECT_GE(uv.y, 0.0f) << name;
                EXPECT_LE(uv.y, 1.0f) << name;
            }
    }
}

}  // namespace
