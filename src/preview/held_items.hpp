#pragma once
// Held items: for a held-item key, which texture image the item model uses,
// how its mesh is made and where it sits relative to the hand.
//
// A key is what the game holds: a class item model key (class_iron_pickaxe,
// class_tnt), a plain item key (tnt, shield, trident, bow), an equipment key
// beginning with gear_, or an ability icon key of ability_icons::STYLES.
//
// Typical use by a scene that puts an item in a hand:
//
//     held_items::MeshCache cache;                     // keep one for the scene's lifetime
//     auto built = cache.get(key, [&](std::string_view texture_key) {
//         return loaded_image(icons, images, texture_key);  // nullptr while not loaded
//     });
//     if (!built) return;                              // no image yet: try again next frame
//     add (*built)->mesh to the mesh store once, texture it with the image under
//     (*built)->texture_key and place it by (*built)->hand (model pixels, degrees).
//
// Everything here is CPU data; nothing touches the renderer.
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "catalogues/classes/ability_icons.hpp"
#include "engine/assets/image.hpp"
#include "engine/render/mesh.hpp"
#include "preview/class_models.hpp"

namespace held_items {

// The texture key of a held item: a block-shaped model's runtime atlas, a
// fixed alias (tnt -> tnt_held, shield -> shield_base ...) or the key itself.
std::string item_model(std::string_view key);

// The key after the hand-view aliases: an ability icon key becomes its
// style's source item, gear_ keys ending in sword, pickaxe or hoe become the
// iron class item, gear_bow becomes bow. The walk stops after a bounded number
// of steps, so styles that name each other cannot hang it.
std::string hand_alias(std::string_view key);
// The same walk over another style table.
std::string hand_alias(std::string_view key, const ability_icons::Table& styles);

// The item's third-person right-hand view: its model's thirdperson_righthand
// view when the aliased key has one, else a built-in view by key.
class_models::Display hand_transform(std::string_view key);

// Whether the mesh of `key` is drawn from a sprite image (an extruded flat
// item); the other keys are built from models and need no image.
bool needs_sprite(std::string_view key);

// The sprite given was missing or its pixel data is not width x height x 4 bytes.
struct NoImageYet {
    friend bool operator==(const NoImageYet&, const NoImageYet&) = default;
};

// The item's mesh, one block per mesh unit. `sprite` is the loaded image of
// the key's texture key; only keys that need_sprite read it.
std::expected<engine::Mesh, NoImageYet> build_mesh(std::string_view key, const engine::Image* sprite);

// Three images of one size side by side (the TNT strip: side, top, bottom).
// Takes every property of the first image; none when an image's pixel data
// is shorter than the first image's size asks.
std::optional<engine::Image> icon_mesh(const engine::Image& first, const engine::Image& second,
                                       const engine::Image& third);

struct HeldItem {
    std::string texture_key;  // the image that textures `mesh` (item_model of the key)
    engine::Mesh mesh;
    class_models::Display hand;  // hand_transform of the key
};

// Looks up the loaded image of a texture key; nullptr while it is not there.
using ImageLookup = std::function<const engine::Image*(std::string_view texture_key)>;

// Held items by key, each built once, on the first request that has what it
// needs, and kept until the cache goes; nothing is evicted.
class MeshCache {
public:
    // The item of `key`. A key whose sprite is not loaded (or malformed) gives
    // NoImageYet and is tried again on the next request.
    std::expected<const HeldItem*, NoImageYet> get(std::string_view key, const ImageLookup& image_of);

    const HeldItem* find(std::string_view key) const;
    std::size_t size() const { return items_.size(); }
    // How many items were built, for checks that a key is built only once.
    std::size_t builds() const { return builds_; }

private:
    std::map<std::string, HeldItem, std::less<>> items_;
    std::size_t builds_ = 0;
};

}  // namespace held_items
