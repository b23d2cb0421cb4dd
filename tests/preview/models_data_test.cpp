// Every model key the game names has its model, and every texture those
// models and the held items name is a texture of the generated game files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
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

// Cross-checks the class model table, the catalogue keys and the import manifest of the generated
// files. The manifest's "textures" member becomes the set that texture names are looked up in,
// while the keys gathered from the catalogues must each resolve through class_models::find.
// Another test pins the shape of the model table with element counts and totals, so that an edited
// model shows up as a changed number. The last one builds the companion meshes and checks their
// texture coordinates.
std::set<std::string> generated_textures() {
    std::ifstream in(std::string(GAME_BASE_DIR) + "/assets/tellwick/import_manifest.json");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto manifest = support::json::parse(text);
    std::set<std::string> keys;
    // Text that does not parse and a manifest without "textures" both end as an empty set, which
    // the texture test reports once instead of failing on each key.
    if (!manifest) return keys;
    if (const support::json::Value* textures = manifest->find("textures"))
        for (const auto& member : textures->members()) keys.insert(member.key);
    return keys;
}

// The held-item and model keys the catalogues name: class items of the
// upgrade icons, ability styles and presentation models, and class gear.
std::set<std::string> named_class_items() {
    std::set<std::string> keys;
    // Keeps item keys only: "class_bow" passes, "sword" lacks the prefix, and "class_texture_"
    // names belong to atlas tiles. The set merges a key named by several catalogues, so its size
    // counts distinct keys.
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
    // Guards the loop below, which would pass without checking anything if the catalogues yielded
    // no keys.
    EXPECT_GT(keys.size(), 40u);
    for (const std::string& key : keys) EXPECT_NE(class_models::find(key), nullptr) << key;
    // Keys starting with "fx_" never get through the prefix filter of named_class_items, so these
    // are looked up by hand.
    for (const char* key : {"fx_piston_head", "fx_magma", "fx_roots", "fx_oak_leaves", "fx_ice"})
        EXPECT_NE(class_models::find(key), nullptr) << key;
}

TEST(models_data, model_table_keeps_its_shape) {
    // A new entry that needs model projection must be added here with its element count, or the
    // comparison of needs_model_projection in the loop fails for it.
    const std::map<std::string, std::size_t> elements{
        {"class_glowstone", 1},  {"class_anvil", 4},     {"class_beacon", 3},
        {"class_bedrock", 1},    {"class_tnt", 1},       {"class_lightning_rod", 2},
        {"class_piston", 1},     {"class_dispenser", 1}, {"class_spore_blossom", 5},
        {"class_oak_leaves", 1}, {"class_cactus", 3},    {"class_sculk", 1},
        {"class_iron_block", 1}, {"fx_piston_base", 1},  {"fx_piston_head", 2},
        {"fx_brewing_stand", 4}, {"fx_campfire", 7},     {"fx_powder_snow", 6},
        {"fx_glowstone", 1},     {"fx_bedrock", 1},      {"fx_tripwire", 7},
        {"fx_roots", 8},         {"fx_oak_leaves", 1},   {"fx_berry_bush", 2},
        {"fx_magma", 1},         {"fx_ice", 1}};
    int with_display = 0, with_gui = 0, six_faces = 0, tinted = 0;
    std::map<std::string, int> rotations;
    for (const auto& [key, entry] : *class_models::MODELS) {
        const auto counted = elements.find(key);
        EXPECT_EQ(entry.needs_model_projection, counted != elements.end()) << key;
        // The projection flag is checked even for an entry without a resolved model; the totals
        // below leave such an entry out.
        if (!entry.resolved_model) continue;
        EXPECT_EQ(entry.runtime_atlas, key + "_atlas");
        // The key's own prefix decides its tile names: the tiles of "fx_magma" start with
        // "fx_model_", those of "class_anvil" with "class_texture_".
        const std::string prefix = key.starts_with("fx_") ? "fx_model_" : "class_texture_";
        for (const auto& [path, atlas_key] : entry.atlas_keys) EXPECT_TRUE(atlas_key.starts_with(prefix)) << key;
        const class_models::Model& model = *entry.resolved_model;
        if (counted != elements.end()) {
            EXPECT_EQ(model.elements.size(), counted->second) << key;
        }
        with_display += !model.display.empty();
        with_gui += model.display.contains("gui");
        for (const class_models::Element& element : model.elements) {
            // The comparison adds 0 or 1, so a box that leaves out a face is not counted.
            six_faces += element.faces.size() == 6;
            if (element.rotation) ++rotations[element.rotation->axis];
            for (const auto& [name, face] : element.faces) tinted += face.tintindex.has_value();
            // Both corners are held to -8 to 24 on all three axes, bounds included.
            for (float c :
                 {element.from[0], element.from[1], element.from[2], element.to[0], element.to[1], element.to[2]}) {
                EXPECT_GE(c, -8.0f) << key;
                EXPECT_LE(c, 24.0f) << key;
            }
        }
    }
    // These totals run over the whole table, so changing one model can move several of them; the
    // rotations, for instance, add up to 8 + 4 + 2 = 14 turned elements.
    EXPECT_EQ(with_display, 62);
    EXPECT_EQ(with_gui, 21);
    EXPECT_EQ(six_faces, 32);
    EXPECT_EQ(tinted, 12);
    EXPECT_EQ(rotations, (std::map<std::string, int>{{"x", 8}, {"y", 4}, {"z", 2}}));
}

TEST(models_data, every_model_and_held_item_texture_is_generated) {
    const std::set<std::string> textures = generated_textures();
    // Stops here, because without a manifest each lookup below would fail for this one reason.
    ASSERT_FALSE(textures.empty()) << "no import manifest under " << GAME_BASE_DIR;
    for (const auto& [key, entry] : *class_models::MODELS) {
        for (const auto& [path, atlas_key] : entry.atlas_keys)
            EXPECT_TRUE(textures.contains(atlas_key)) << key << ": " << atlas_key;
        // A flat or specialized item is drawn from its own image (or an icon composed from it).
        if (!entry.needs_model_projection) {
            EXPECT_TRUE(textures.contains(key)) << key;
        }
    }
    for (std::string_view icon : class_progression::UPGRADE_ICONS) {
        // The lookup uses the name item_model gives, while a failure prints the icon, which is
        // what the catalogue lists.
        const std::string texture = held_items::item_model(icon);
        // Composed by the interface at run time from textures of their own.
        if (texture.ends_with("_icon") || texture.ends_with("_atlas") || texture == "tnt_held") continue;
        EXPECT_TRUE(textures.contains(texture)) << icon;
    }
    // Literal names, checked whether or not a table above leads to them.
    for (const char* key : {"shield_base", "trident_entity", "tnt", "tnt_top", "tnt_bottom", "potion_overlay",
                            "companion_blaze", "companion_iron_golem", "companion_cat", "form_polar_bear", "fx_bee"})
        EXPECT_TRUE(textures.contains(key)) << key;
}

TEST(models_data, companion_models_build_within_their_textures) {
    for (const char* name : {"blaze", "iron_golem", "cat", "polar_bear", "bee"}) {
        const auto parts = companion_models::build_model(name);
        // Reported separately, since the loop over the parts would pass on an empty list.
        EXPECT_FALSE(parts.empty()) << name;
        for (const auto& part : parts)
            for (const glm::vec2& uv : *part.mesh.uvs()) {
                // Texture coordinates are fractions of the image, so a value outside 0 to 1 would
                // point past its edge.
                EXPECT_GE(uv.x, 0.0f) << name;
                EXPECT_LE(uv.x, 1.0f) << name;
                EXPECT_GE(uv.y, 0.0f) << name;
                EXPECT_LE(uv.y, 1.0f) << name;
            }
    }
}

}  // namespace
