// The two one-shot finishing systems of the run-object look: the red collar
// of the wolves and the textures and sword that need the icon library.

#include <algorithm>
#include <cmath>

#include "preview/held_items.hpp"
#include "run_world/forest_runtime_systems.hpp"
#include "support/stop.hpp"
#include "world/texture_lookup.hpp"

namespace forest_runtime {

namespace {

// Completes the object textures and the sword mesh once the images they depend on have loaded.
// collar_companion_wolf paints a tinted collar over the wolf skin pixel by pixel and gives the
// result to the wolf's material; finish_object_models fills the other materials and builds the
// sword. Each system tries again on each run until it succeeds, then its own local flag ends the
// work, and neither waits for the other.
std::uint8_t blend(std::uint8_t collar, float tint, float alpha, std::uint8_t wolf) {
    const float value =
        std::round(static_cast<float>(collar) * tint * alpha + static_cast<float>(wolf) * (1.0f - alpha));
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

}  // namespace

engine::Image collared_wolf(const engine::Image& wolf, const engine::Image& collar) {
    engine::Image result = wolf;
    // Four bytes make a pixel. The smaller image limits the work, and the loop also checks both
    // data sizes, so an image holding less data than its stated size is not read past its end.
    const std::size_t pixels = std::min(wolf.level0_size(), collar.level0_size()) / 4;
    for (std::size_t i = 0; i < pixels && 4 * i + 3 < collar.data.size() && 4 * i + 3 < result.data.size(); ++i) {
        const std::uint8_t* c = &collar.data[4 * i];
        std::uint8_t* w = &result.data[4 * i];
        const float a = static_cast<float>(c[3]) / 255.0f;
        // The factors turn the collar red: at alpha 1 a value of 200 becomes 138, 36 and 30 in
        // red, green and blue. At alpha 0 the wolf's own colour stays.
        w[0] = blend(c[0], 0.69f, a, w[0]);
        w[1] = blend(c[1], 0.18f, a, w[1]);
        w[2] = blend(c[2], 0.15f, a, w[2]);
        w[3] = std::max(w[3], c[3]);
    }
    return result;
}

void collar_companion_wolf(engine::OptionalRes<hud::IconCache> cache, engine::OptionalRes<ObjectModels> models,
                           engine::ResMut<engine::Assets<engine::Image>> images,
                           engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                           engine::Local<bool> done) {
    if (*done || !cache || !models) return;
    // Both skins are start-up keys; only their loading is waited for.
    const engine::Image* wolf = images->get(texture_lookup::require(cache->images, "companion_wolf"));
    const engine::Image* collar = images->get(texture_lookup::require(cache->images, "wolf_collar"));
    if (wolf == nullptr || collar == nullptr) return;
    engine::Image result = collared_wolf(*wolf, *collar);
    engine::StandardMaterial* target =
        materials->get_mut(support::find_or_stop(models->materials, std::string_view("companion_wolf")));
    if (target == nullptr) return;
    target->base_color_texture = images->add(std::move(result));
    *done = true;
}

void finish_object_models(engine::OptionalRes<hud::IconCache> cache, engine::OptionalResMut<ObjectModels> models,
                          engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                          engine::Res<engine::Assets<engine::Image>> images,
                          engine::ResMut<engine::Assets<engine::Mesh>> meshes, engine::Local<bool> done) {
    if (*done || !cache || !cache->ready || !models) return;
    for (const auto& [name, handle] : models->materials) {
        // This material gets its collared picture from collar_companion_wolf; a plain texture set
        // here could replace it, depending on which system finished first.
        if (name == "companion_wolf") continue;
        const auto* found = texture_lookup::find(cache->images, held_items::item_model(name));
        if (found == nullptr) continue;
        if (engine::StandardMaterial* material = materials->get_mut(handle)) material->base_color_texture = *found;
    }
    const engine::Image* image = images->get(texture_lookup::require(cache->images, "companion_sword"));
    // Returning without setting done repeats the whole system on its next run; the texture
    // assignments above are then simply made again.
    if (image == nullptr) return;
    auto mesh = held_items::build_mesh("companion_sword", image);
    if (!mesh) return;
    models->sword_mesh = meshes->add(std::move(*mesh));
    *done = true;
}

}  // namespace forest_runtime
