/*
 * Works out how an item looks in the hand: which texture it uses, what mesh it has and how it is
 * turned, moved and scaled. The cache ties these together on the first request for a key, asking
 * for an image when the shape has to be cut from a sprite. Shapes come from a projected class
 * model, a fixed special mesh or an extruded sprite, in that order. A request whose image is not
 * ready stores nothing, so the same call can be repeated later.
 */
#include "preview/held_items.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "world/geometry.hpp"

namespace held_items {

namespace {

struct TextureAlias {
    std::string_view key;
    std::string_view texture;
};

// Items whose texture goes by another name than the item key. A key without a row here is used as
// its own texture name.
constexpr std::array<TextureAlias, 11> TEXTURE_ALIASES{{
    {"tnt", "tnt_held"},
    {"spear", "spear_held"},
    {"shield", "shield_base"},
    {"poison", "poison_icon"},
    {"trident", "trident_entity"},
    {"class_vine", "class_vine_icon"},
    {"gear_potion", "gear_potion_icon"},
    {"class_potion", "class_potion_icon"},
    {"class_tipped_arrow", "class_tipped_arrow_icon"},
    {"class_splash_potion", "class_splash_potion_icon"},
    {"class_lingering_potion", "class_lingering_potion_icon"},
}};

using class_models::Display;

struct BuiltInView {
    std::string_view key;
    Display view;
};

// The three groups follow the order of Display's fields: rotation, translation, scale.
constexpr Display BOW_VIEW{{-80, 260, -40}, {-1, -2, 2.5f}, {0.9f, 0.9f, 0.9f}};
constexpr Display CROSSBOW_VIEW{{-90, 0, -60}, {2, 0.1f, -3}, {0.9f, 0.9f, 0.9f}};
constexpr Display BLADE_VIEW{{0, -90, 55}, {0, 4, 0.5f}, {0.85f, 0.85f, 0.85f}};
constexpr Display GENERIC_VIEW{{0, 0, 0}, {0, 3, 1}, {0.55f, 0.55f, 0.55f}};

// Rows are matched against the key left after alias resolution, not the one first asked for. The
// pull stages share the view of their resting item, so the pose does not jump between them.
constexpr std::array<BuiltInView, 21> BUILT_IN_VIEWS{{
    {"bow", BOW_VIEW},
    {"bow_pull_0", BOW_VIEW},
    {"bow_pull_1", BOW_VIEW},
    {"bow_pull_2", BOW_VIEW},
    {"crossbow", CROSSBOW_VIEW},
    {"crossbow_pull_0", CROSSBOW_VIEW},
    {"crossbow_pull_1", CROSSBOW_VIEW},
    {"crossbow_pull_2", CROSSBOW_VIEW},
    {"crossbow_charged", CROSSBOW_VIEW},
    {"axe", BLADE_VIEW},
    {"sword", BLADE_VIEW},
    {"flint", BLADE_VIEW},
    {"execute", BLADE_VIEW},
    {"diamond_sword", BLADE_VIEW},
    {"mace", {{0, -90, 55}, {0, 4, 1}, {1, 1, 1}}},
    {"spear", {{5, 270, -40}, {0, 2, 2}, {1.7f, 1.7f, 0.85f}}},
    {"spear_held", {{5, 270, -40}, {0, 2, 2}, {1.7f, 1.7f, 0.85f}}},
    {"tnt", {{75, 45, 0}, {0, 2.5f, 0}, {0.375f, 0.375f, 0.375f}}},
    {"shield", {{0, 90, 0}, {10, 6, -4}, {1, 1, 1}}},
    {"trident", {{0, 60, 0}, {11, 17, -2}, {1, 1, 1}}},
    {"trident_throwing", {{0, 90, 180}, {8, -17, 9}, {1, 1, 1}}},
}};

// Ability styles name items, and items are no styles, so a real walk ends in
// two or three steps; the bound only guards data that names styles in a ring.
constexpr int MAX_ALIAS_STEPS = 16;

// One step of the gear_ aliases, or none when the key stays.
std::optional<std::string_view> gear_alias(std::string_view key) {
    if (!key.starts_with("gear_")) return std::nullopt;
    // The minimum size is prefix plus ending, here 5 + 5 = 10, so "gear_diamond_sword" passes and
    // the text between the two parts may be empty. The pickaxe and hoe tests count the same way,
    // to 12 and 8.
    if (key.size() >= 10 && key.ends_with("sword")) return "class_iron_sword";
    if (key.size() >= 12 && key.ends_with("pickaxe")) return "class_iron_pickaxe";
    if (key.size() >= 8 && key.ends_with("hoe")) return "class_iron_hoe";
    if (key == "gear_bow") return "bow";
    return std::nullopt;
}

// The data must cover the full base level, because build_mesh hands exactly that many bytes to the
// extrusion.
bool has_sprite_pixels(const engine::Image* sprite) {
    return sprite && sprite->width > 0 && sprite->height > 0 && sprite->data.size() >= sprite->level0_size();
}

// The TNT block: a unit cube on the strip of side, top and bottom.
engine::Mesh tnt_cube() {
    geometry::MeshParts parts;
    for (std::uint64_t face = 0; face < 6; ++face) {
        // Face 4 takes the second tile, face 5 the third and the other four the first, so the
        // tiles start at 1/3, 2/3 and 0 of the strip.
        const float tile = face == 4 ? 1.0f : face == 5 ? 2.0f : 0.0f;
        geometry::push_block_face(parts, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, face,
                                  {tile / 3.0f, 0.0f, 1.0f / 3.0f, 1.0f});
    }
    return geometry::build_mesh(std::move(parts));
}

}  // namespace

std::string item_model(std::string_view key) {
    // A projected model's coordinates are laid out for its own atlas, so that name takes
    // precedence over the alias table.
    if (const class_models::Entry* entry = class_models::find(key); entry && entry->needs_model_projection)
        return entry->runtime_atlas;
    for (const TextureAlias& alias : TEXTURE_ALIASES)
        if (alias.key == key) return std::string(alias.texture);
    return std::string(key);
}

std::string hand_alias(std::string_view key) { return hand_alias(key, *ability_icons::STYLES); }

std::string hand_alias(std::string_view key, const ability_icons::Table& styles) {
    std::string current(key);
    for (int step = 0; step < MAX_ALIAS_STEPS; ++step) {
        // Styles are tried before gear names, and a hit starts the next round from the new key, so
        // a style whose source is a gear name is resolved further.
        if (const auto style = styles.find(current); style != styles.end()) {
            current = style->second.source;
            continue;
        }
        if (const std::optional<std::string_view> gear = gear_alias(current)) {
            // The view refers to a string literal and not to current, so it stays valid while
            // current is replaced.
            current = std::string(*gear);
            continue;
        }
        break;
    }
    return current;
}

Display hand_transform(std::string_view key) {
    const std::string aliased = hand_alias(key);
    // An entry's own right-hand view wins. An entry without a model, or whose model lacks that
    // view, falls through to the built-in rows and then to the generic view.
    if (const class_models::Entry* entry = class_models::find(aliased); entry && entry->resolved_model) {
        const auto& views = entry->resolved_model->display;
        if (const auto view = views.find("thirdperson_righthand"); view != views.end()) return view->second;
    }
    for (const BuiltInView& row : BUILT_IN_VIEWS)
        if (row.key == aliased) return row.view;
    return GENERIC_VIEW;
}

// False for the keys whose shape build_mesh takes from elsewhere than an image. The two functions
// must change together, or a shape would wait for an image it does not use or miss one it needs.
bool needs_sprite(std::string_view key) {
    if (key == "shield" || key == "trident" || key == "tnt") return false;
    const class_models::Entry* entry = class_models::find(key);
    return !(entry && entry->needs_model_projection && entry->resolved_model);
}

std::expected<engine::Mesh, NoImageYet> build_mesh(std::string_view key, const engine::Image* sprite) {
    // Unknown keys and flat entries give no mesh here and go on to the special shapes and the
    // sprite.
    if (std::optional<engine::Mesh> model = class_models::build_mesh(key)) return std::move(*model);
    if (key == "shield") return geometry::shield_mesh();
    if (key == "trident") return geometry::trident_mesh();
    if (key == "tnt") return tnt_cube();
    if (!has_sprite_pixels(sprite)) return std::unexpected(NoImageYet{});
    // The span ends with the base level, so bytes of smaller mip levels after it are not read as
    // pixels.
    return geometry::extrude_sprite_mesh(sprite->width, sprite->height,
                                         std::span<const std::uint8_t>(sprite->data.data(), sprite->level0_size()));
}

std::optional<engine::Image> icon_mesh(const engine::Image& first, const engine::Image& second,
                                       const engine::Image& third) {
    const std::size_t row = std::size_t{first.width} * 4;
    // The copies below use the first image's width and height for all three sources, so each must
    // hold at least that many bytes.
    for (const engine::Image* image : {&first, &second, &third})
        if (image->data.size() < first.level0_size()) return std::nullopt;
    // Copying the first image carries over its remaining settings; the size, level count and
    // pixels are then replaced.
    engine::Image strip = first;
    strip.width = first.width * 3;
    strip.mip_level_count = 1;
    // level0_size depends on the width, so the tripled width has to be set before this call. The
    // buffer holds a single level, matching the count of 1 above.
    strip.data.assign(strip.level0_size(), 0);
    for (std::uint32_t y = 0; y < first.height; ++y) {
        // An output row is three source rows long: at width 16 a source row is 64 bytes, so output
        // row 2 starts at byte 384.
        std::uint8_t* out = strip.data.data() + y * row * 3;
        std::memcpy(out, first.data.data() + y * row, row);
        std::memcpy(out + row, second.data.data() + y * row, row);
        std::memcpy(out + 2 * row, third.data.data() + y * row, row);
    }
    return strip;
}

std::expected<const HeldItem*, NoImageYet> MeshCache::get(std::string_view key, const ImageLookup& image_of) {
    if (const auto found = items_.find(key); found != items_.end()) return &found->second;
    std::string texture_key = item_model(key);
    // The lookup is skipped when the shape needs no sprite or when no lookup function was given;
    // the sprite is then null.
    const engine::Image* sprite = needs_sprite(key) && image_of ? image_of(texture_key) : nullptr;
    std::expected<engine::Mesh, NoImageYet> mesh = build_mesh(key, sprite);
    // Leaves before anything is stored or counted, so builds_ counts finished meshes and a later
    // call tries the key again.
    if (!mesh) return std::unexpected(mesh.error());
    ++builds_;
    // The texture and mesh belong to the key as given, while hand_transform resolves aliases
    // itself. Texture_key may be moved here because the image lookup was its last use.
    HeldItem item{std::move(texture_key), std::move(*mesh), hand_transform(key)};
    return &items_.emplace(std::string(key), std::move(item)).first->second;
}

// Looks without building: a key that get has not yet completed gives null.
const HeldItem* MeshCache::find(std::string_view key) const {
    const auto found = items_.find(key);
    return found == items_.end() ? nullptr : &found->second;
}

}  // namespace held_items
