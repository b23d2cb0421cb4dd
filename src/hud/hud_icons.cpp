// The icon composer: icons that exist as no file are made from loaded
// textures once their sources arrive, and kept in the icon map for good.

#include <functional>
#include <set>
#include <vector>

#include <spdlog/spdlog.h>

#include "catalogues/classes/ability_icons.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/equipment.hpp"
#include "engine/world.hpp"
#include "hud/block_icons.hpp"
#include "hud/hud.hpp"
#include "hud/item_icons.hpp"
#include "preview/class_models.hpp"
#include "preview/held_items.hpp"
#include "support/stop.hpp"
#include "world/geometry.hpp"
#include "world/texture_lookup.hpp"

namespace hud {

namespace {

using Image = engine::Image;

constexpr item_icons::Rgb LEATHER{160, 101, 64};
constexpr item_icons::Rgb LIQUID_BLUE{56, 93, 198};
// LIQUID_BLUE again, as fractions of 255: dye_with_overlay is given byte colours and
// compose_tinted_image floats. Change the two together, or the tipped arrow and the potions drift
// apart.
constexpr std::array<float, 3> LIQUID_BLUE_F{56.0f / 255.0f, 93.0f / 255.0f, 198.0f / 255.0f};
constexpr std::array<float, 3> POISON_LIQUID{0.529f, 0.655f, 0.212f};

// The loaded image of a present key; nullptr while it loads.
const Image* loaded(const texture_lookup::Textures& icons, const engine::Assets<Image>& store, const std::string& key) {
    // An absent key and an unfinished load both give nullptr, so a caller can treat either as "not
    // yet" and try again on a later call.
    const auto* found = texture_lookup::find(icons, key);
    return found == nullptr ? nullptr : store.get(*found);
}

// How one missing icon is made. `result` is the key it is stored under, and the order of `sources`
// is the order in which `make` indexes its images.
struct Recipe {
    std::string result;
    std::vector<std::string> sources;  // all required unless `own_key_optional` (then the first may be absent)
    // Called with one image per source, none of them null, so it may index without checks. An
    // empty return leaves the icon unmade and it is tried again.
    std::function<std::optional<Image>(const std::vector<const Image*>&)> make;
    bool own_key_optional = false;
    bool stands_in = false;  // made only when the game files lack a texture of that name
};

std::vector<Recipe> recipes() {
    std::vector<Recipe> list;
    // The returned function captures the colour by value because it lives on in the table after
    // this builder has returned.
    const auto dye = [](item_icons::Rgb colour) {
        return [colour](const std::vector<const Image*>& in) {
            return item_icons::dye_with_overlay(*in[0], *in[1], colour);
        };
    };
    list.push_back({"class_tipped_arrow_icon",
                    {"class_texture_item_tipped_arrow_head", "class_texture_item_tipped_arrow_base"},
                    dye(LIQUID_BLUE)});
    // The tint is looked up when the icon is made, not when the table is built. Without a tint the
    // program stops instead of storing an untinted vine.
    list.push_back({"class_vine_icon", {"class_vine"}, [](const std::vector<const Image*>& in) -> std::optional<Image> {
                        const auto tint = class_models::constant_tint("class_vine");
                        if (!tint) support::stop("Original vine tint");
                        return item_icons::tint_image(*in[0], {tint->r, tint->g, tint->b});
                    }});
    list.push_back({"tnt_held", {"tnt", "tnt_top", "tnt_bottom"}, [](const std::vector<const Image*>& in) {
                        return held_items::icon_mesh(*in[0], *in[1], *in[2]);
                    }});
    // For "helmet" this makes leather_helmet_icon from leather_helmet and leather_helmet_overlay.
    for (const char* piece : {"helmet", "chestplate", "leggings", "boots"})
        list.push_back({std::string("leather_") + piece + "_icon",
                        {std::string("leather_") + piece, std::string("leather_") + piece + "_overlay"},
                        dye(LEATHER)});
    // The last flag makes this a fallback: the iron texture is dyed into leather_armor only while
    // the icon map has no entry of that name.
    list.push_back({"leather_armor", {"iron_armor", "leather_armor_overlay"}, dye(LEATHER), false, true});
    list.push_back({"leather_pants", {"iron_pants", "leather_pants_overlay"}, dye(LEATHER), false, true});
    list.push_back({"shield_icon", {"shield_base"}, [](const std::vector<const Image*>& in) {
                        return block_icons::render_mesh_icon(*in[0], geometry::shield_mesh(), glm::vec3(0.0f),
                                                             glm::vec3(0.45f, 0.2f, -1.0f), 35.0f);
                    }});
    list.push_back({"chest_icon", {"chest"}, [](const std::vector<const Image*>& in) {
                        return block_icons::render_mesh_icon(*in[0], geometry::chest_mesh(),
                                                             glm::vec3(0.0f, 0.4375f, 0.0f),
                                                             glm::vec3(3.0f, 2.5f, 4.0f), 48.0f);
                    }});
    list.push_back({"poison_icon", {"poison", "potion_overlay"}, [](const std::vector<const Image*>& in) {
                        return item_icons::compose_tinted_image(*in[0], *in[1], POISON_LIQUID);
                    }});
    // The potion's own texture comes first because `own_key_optional`, the closing true, refers to
    // the first source. So gear_potion may be absent, while potion_overlay is required.
    for (const char* potion : {"class_potion", "class_splash_potion", "class_lingering_potion", "gear_potion"})
        list.push_back({std::string(potion) + "_icon",
                        {potion, "potion_overlay"},
                        [](const std::vector<const Image*>& in) {
                            return item_icons::compose_tinted_image(*in[0], *in[1], LIQUID_BLUE_F);
                        },
                        true});
    const auto cube = [](const std::vector<const Image*>& in) { return block_icons::render_cube_icon(*in[0], *in[1]); };
    list.push_back({"tnt_icon", {"tnt", "tnt_top"}, cube});
    list.push_back({"cactus_icon", {"thorns", "cactus_top"}, cube});
    return list;
}

// Built on the first call and then shared. A function-local static is ready even when the first
// call comes from another object's static initialisation, which a namespace-level table would not
// guarantee.
const std::vector<Recipe>& recipe_table() {
    static const std::vector<Recipe> table = recipes();
    return table;
}

// The two images a style icon is dyed from: the bottom, then the overlay on top.
std::pair<std::string, std::string> style_sources(const ability_icons::Style& style) {
    const bool arrow = style.source == "class_tipped_arrow";
    if (arrow) return {"class_texture_item_tipped_arrow_head", "class_texture_item_tipped_arrow_base"};
    return {"potion_overlay", style.source};
}

}  // namespace

bool made_at_run_time(std::string_view key) {
    for (const Recipe& recipe : recipe_table())
        if (recipe.result == key && !recipe.stands_in) return true;
    if (ability_icons::find(key)) return true;
    const class_models::Entry* model = class_models::find(key);
    return model && model->needs_model_projection;
}

// The set merges repeats: potion_overlay serves several recipes but is listed once. The result
// comes out in sorted order.
std::vector<std::string> looked_up_textures() {
    std::set<std::string> keys;
    for (const Recipe& recipe : recipe_table()) {
        if (recipe.stands_in) continue;  // its result is the texture its users list
        // Starting at 1 leaves out an optional own texture, which `own_sources` declares
        // separately. For gear_potion_icon just potion_overlay is added here.
        for (std::size_t i = recipe.own_key_optional ? 1 : 0; i < recipe.sources.size(); ++i)
            keys.insert(recipe.sources[i]);
    }
    for (const auto& [key, style] : ability_icons::STYLES.get()) {
        auto [bottom, overlay] = style_sources(style);
        keys.insert({bottom, overlay});
    }
    // The catalogues' icons shown on the hotbar, the cards, the tooltips and the buff strip.
    std::vector<std::string> shown(class_progression::UPGRADE_ICONS.begin(), class_progression::UPGRADE_ICONS.end());
    for (const amulets::Definition& amulet : amulets::DEFINITIONS.get()) shown.push_back(amulet.icon);
    for (const equipment::Jewelry& jewel : equipment::JEWELRY.get()) shown.push_back(jewel.icon);
    // An icon composed at run time has no file under its own key, so listing it would ask for a
    // texture that is not there.
    for (const std::string& key : shown)
        if (!made_at_run_time(key)) keys.insert(key);
    return {keys.begin(), keys.end()};
}

// Its keys join the start-up check.
const texture_lookup::Declared icon_keys(&looked_up_textures);
// The modules below the HUD list an image it composes by its sources: they ask this rule.
const texture_lookup::Maker composer(&made_at_run_time);
// A potion's own texture is drawn under its overlay when the game files hold it.
const texture_lookup::Optional own_sources(+[] {
    texture_lookup::Keys keys;
    for (const Recipe& recipe : recipe_table())
        if (recipe.own_key_optional) keys.push_back(recipe.sources.front());
    return keys;
});

// Dyes each style icon once. The separate marker key records that it is done, because the style's
// own key could already hold another image and would not tell a dyed icon from an undyed one.
void compose_style_icons(texture_lookup::Textures& icons, engine::Assets<Image>& store) {
    for (const auto& [key, style] : ability_icons::STYLES.get()) {
        const std::string marker = key + "_composed";
        if (texture_lookup::has(icons, marker)) continue;
        const auto [base, overlay] = style_sources(style);
        const Image* top = loaded(icons, store, overlay);
        const Image* bottom = top ? loaded(icons, store, base) : nullptr;
        // Either image may still be loading. Nothing has been stored at this point, so the next
        // call starts this style afresh.
        if (!top || !bottom) continue;
        std::optional<Image> icon = item_icons::dye_with_overlay(*bottom, *top, style.tint);
        if (!icon) continue;
        const auto handle = store.add(std::move(*icon));
        icons.set(key, handle);
        // Set together with the icon and after the dyeing succeeded, so a style that could not be
        // dyed stays open for another try.
        icons.set(marker, handle);
    }
}

// Meant to be called repeatedly: each call makes what its sources allow and skips what is done.
// `cache.ready` latches, so render_icons is not called again once it has returned true.
void compose_icons(IconCache& cache, engine::Assets<Image>& store) {
    compose_style_icons(cache.images, store);
    if (!cache.ready) cache.ready = class_models::render_icons(cache.images, store);
    for (const Recipe& recipe : recipe_table()) {
        if (texture_lookup::has(cache.images, recipe.result)) continue;
        std::vector<const Image*> sources;
        bool all_loaded = true;
        for (std::size_t i = 0; i < recipe.sources.size(); ++i) {
            const std::string& key = recipe.sources[i];
            // Leaving here keeps the source list too short, so the size test below skips the
            // recipe and no result is stored for it.
            if (recipe.own_key_optional && i == 0 && !texture_lookup::has(cache.images, key)) break;
            const Image* image = store.get(texture_lookup::require(cache.images, key));
            // The loop goes on after an image that is not loaded yet, so the remaining keys still
            // pass through `require` in the same call.
            all_loaded = all_loaded && image != nullptr;
            sources.push_back(image);
        }
        if (sources.size() != recipe.sources.size() || !all_loaded) continue;
        std::optional<Image> icon = recipe.make(sources);
        if (!icon) {
            // Sources that will not fit each other are a fault of the game files;
            // say so once and keep trying, since a texture may still be replaced.
            if (cache.unfinished.insert(recipe.result).second)
                spdlog::warn("no image yet for icon {}: its source textures do not fit together", recipe.result);
            continue;
        }
        // The source pointers are gathered anew for each recipe and are not used after this add,
        // so a change in the store cannot leave a stale one in use.
        cache.images.set(recipe.result, store.add(std::move(*icon)));
    }
}

void compose_icons_system(engine::World& world) {
    auto* cache = world.get_resource<IconCache>();
    auto* store = world.get_resource<engine::Assets<Image>>();
    if (cache && store) compose_icons(*cache, *store);
}

}  // namespace hud
