// Held items and companions drawn offscreen from the generated game files:
// two rows of held items, and the five companions side by side. The first
// frame of each scene is saved into PREVIEW_MODELS_DIR (default artifacts/)
// as held-items.png and companions.png to look at; the benchmark then times
// frames of the same scene at 1280 x 720.

#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/assets/asset_store.hpp"
#include "engine/render/gl_renderer.hpp"
#include "engine/window/window.hpp"
#include "preview/class_models.hpp"
#include "preview/companion_models.hpp"
#include "preview/held_items.hpp"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Found from the running executable, not the working directory. The first parent_path drops the
// file name and the second its folder, so build/bench/preview_models leads to build/game/assets.
fs::path asset_folder() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "game" / "assets"; }

// The generated textures by key, as the import manifest lists them.
class TextureFolder {
public:
    // A manifest that is absent or doesn't parse leaves paths_ empty. Nothing fails here: get then
    // returns null for every key, and the scene builders report the first one they miss.
    TextureFolder() {
        std::ifstream in(asset_folder() / "tellwick/import_manifest.json");
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (auto manifest = support::json::parse(text))
            if (const support::json::Value* textures = manifest->find("textures"))
                for (const auto& member : textures->members())
                    if (const support::json::Value* path = member.value.find("path")) paths_[member.key] = path->text();
    }

    // Decodes an image on first use and keeps it. The returned pointer stays good while more
    // images load, because a std::map never moves its elements. Null means the key isn't in the
    // manifest or the file didn't decode; failures aren't remembered, so a later call tries again.
    const Image* get(std::string_view key) {
        if (auto found = loaded_.find(key); found != loaded_.end()) return &found->second;
        const auto path = paths_.find(key);
        if (path == paths_.end()) return nullptr;
        std::ifstream in(asset_folder() / path->second, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto image = decode_png(bytes);
        if (!image) return nullptr;
        // Nearest sampling keeps the texels as hard squares when they are drawn large.
        image->sampler = ImageSampler::with(SamplerDescriptor::nearest());
        return &loaded_.emplace(std::string(key), std::move(*image)).first->second;
    }

    // A block model's runtime atlas: one 16 x 16 tile per atlas key, in key order.
    const Image* atlas(std::string_view model_key) {
        const class_models::Entry* entry = class_models::find(model_key);
        if (!entry) return nullptr;
        const auto tiles = static_cast<std::uint32_t>(entry->atlas_keys.size());
        Image strip = Image::filled(16 * tiles, 16, {0, 0, 0, 0});
        strip.sampler = ImageSampler::with(SamplerDescriptor::nearest());
        std::uint32_t tile = 0;
        // The nth entry fills columns 16n to 16n + 15, so the third one lands in columns 32 to 47.
        // One absent texture gives up the whole atlas.
        for (const auto& [path, key] : entry->atlas_keys) {
            const Image* source = get(key);
            if (!source) return nullptr;
            // Scales the source to 16 x 16 by picking texels: with a 32 px wide source, x = 5
            // reads column 10. Rows are scaled by the width too, so a 16 x 64 source gives only
            // its top square. The source must be at least as tall as it is wide.
            for (std::uint32_t y = 0; y < 16; ++y)
                for (std::uint32_t x = 0; x < 16; ++x)
                    strip.set_pixel(16 * tile + x, y, source->pixel(x * source->width / 16, y * source->width / 16));
            ++tile;
        }
        // Filed beside the loaded textures, so get finds the strip under its runtime name from
        // here on. Calling again for the same model builds it anew and overwrites the old one in
        // place.
        return &loaded_.insert_or_assign(entry->runtime_atlas, std::move(strip)).first->second;
    }

private:
    // std::less<> lets both maps be searched with a string_view without building a std::string.
    std::map<std::string, std::string, std::less<>> paths_;
    std::map<std::string, Image, std::less<>> loaded_;
};

// Owns all that a scene draws. After finish_scene the frame points at the three stores in this
// same object, so it must not be moved or copied before the last render.
struct Lineup {
    Assets<Mesh> meshes;
    Assets<StandardMaterial> materials;
    Assets<Image> images;
    FrameInput frame;

    void add(Mesh mesh, const Image& texture, glm::mat4 world) {
        StandardMaterial material;
        material.base_color_texture = images.add(texture);
        // Texels with alpha below 0.1 are cut out and the rest drawn solid, so the items need no
        // sorting by depth.
        material.alpha_mode = AlphaMode::mask(0.1f);
        // No culling, so thin parts show from both sides.
        material.cull_mode = std::nullopt;
        material.perceptual_roughness = 1.0f;
        material.reflectance = 0.0f;
        DrawItem item;
        // Keys count up from 1 and are unique within the frame.
        item.key = frame.items.size() + 1;
        item.mesh = meshes.add(std::move(mesh)).id;
        item.material = materials.add(material).id;
        item.world = world;
        frame.items.push_back(item);
    }
};

constexpr const char* HELD_KEYS[] = {"class_iron_sword", "class_iron_pickaxe",
                                     "class_bow",        "shield",
                                     "trident",          "tnt",
                                     "class_anvil",      "class_potion",
                                     "class_glowstone",  "class_lightning_rod",
                                     "class_iron_axe",   "class_cactus"};

// Adds light and camera and ties the frame to its stores. Each builder calls it once, at its end;
// a second call would add a second view.
void finish_scene(Lineup& lineup, glm::vec3 eye, glm::vec3 target) {
    SunSetup sun;
    sun.direction = glm::normalize(glm::vec3(-0.4f, -0.8f, -0.5f));
    sun.light.illuminance = 9000.0f;
    sun.light.shadows_enabled = false;
    lineup.frame.sun = sun;
    lineup.frame.ambient.brightness = 1200.0f;
    ViewSetup view;
    // lookAt gives the world-to-view matrix, and the view setup wants the opposite, hence the
    // inverse.
    view.world_from_view = glm::inverse(glm::lookAt(eye, target, glm::vec3(0, 1, 0)));
    // The 16:9 aspect matches the 1280 x 720 window; change them together or the picture is
    // stretched.
    view.projection = PerspectiveProjection{0.7f, 16.0f / 9.0f, 0.1f, 100.0f};
    view.clear_color = Color::srgb(0.42f, 0.52f, 0.62f);
    view.msaa = Msaa::Off;
    lineup.frame.views.push_back(view);
    lineup.frame.meshes = &lineup.meshes;
    lineup.frame.materials = &lineup.materials;
    lineup.frame.images = &lineup.images;
}

// Stops at the first item without a texture or mesh, puts its key in `missing` and returns false.
// The lineup is then half filled, without a view, and not meant to be rendered.
bool held_item_lineup(Lineup& lineup, TextureFolder& textures, std::string& missing) {
    held_items::MeshCache cache;
    // The composed icons (class_potion_icon ...) are the interface's; their base sprites do here.
    const held_items::ImageLookup lookup = [&](std::string_view key) {
        const Image* image = textures.get(key);
        // Five characters are the length of "_icon", so class_potion_icon falls back to
        // class_potion. The fallback is tried only when the full key finds nothing.
        return image || !key.ends_with("_icon") ? image : textures.get(key.substr(0, key.size() - 5));
    };
    const std::size_t count = std::size(HELD_KEYS);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view key = HELD_KEYS[i];
        std::string texture_key = held_items::item_model(key);
        const Image* texture = nullptr;
        std::optional<Image> strip;
        if (texture_key.ends_with("_atlas")) {
            texture = textures.atlas(key);
        } else if (texture_key == "tnt_held") {
            // The held TNT has no single texture of its own, so one is composed from the three
            // block faces. It lives in `strip` for this pass only, which is enough because add
            // stores the image in the lineup.
            const Image *side = textures.get("tnt"), *top = textures.get("tnt_top"),
                        *bottom = textures.get("tnt_bottom");
            if (side && top && bottom) strip = held_items::icon_mesh(*side, *top, *bottom);
            texture = strip ? &*strip : nullptr;
        } else {
            texture = lookup(texture_key);
        }
        auto item = cache.get(key, lookup);
        if (!texture || !item) {
            missing = std::string(key);
            return false;
        }
        // Six columns centred on zero, from -3.75 to 3.75 in steps of 1.5, in two rows. The twelve
        // keys fill them exactly: a thirteenth would sit on top of the seventh.
        const float x = (static_cast<float>(i % 6) - 2.5f) * 1.5f;
        const float y = i < 6 ? 1.6f : 0.0f;
        glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(x, y, 0.0f));
        world = glm::rotate(world, -0.5f, glm::vec3(0, 1, 0));
        // Applied before the turn, in the item's own space. The turn is about the vertical axis,
        // so this still lifts the trident straight up.
        if (key == "trident") world = glm::translate(world, glm::vec3(0, 0.4f, 0));
        if (key == "shield") world = glm::scale(world, glm::vec3(1.4f));
        lineup.add((*item)->mesh, *texture, world);
    }
    finish_scene(lineup, glm::vec3(0, 1.6f, 9.0f), glm::vec3(0, 0.8f, 0));
    return true;
}

bool companion_lineup(Lineup& lineup, TextureFolder& textures, std::string& missing) {
    const std::pair<const char*, const char*> companions[] = {{"blaze", "companion_blaze"},
                                                              {"iron_golem", "companion_iron_golem"},
                                                              {"cat", "companion_cat"},
                                                              {"polar_bear", "form_polar_bear"},
                                                              {"bee", "fx_bee"}};
    // Five models 2.6 apart run from -5.2 to 5.2 with the third at zero. Adding one means moving
    // the start to keep the row centred.
    float x = -5.2f;
    for (const auto& [name, texture_key] : companions) {
        const Image* texture = textures.get(texture_key);
        if (!texture) {
            missing = texture_key;
            return false;
        }
        const float lift = std::string_view(name) == "bee" ? 0.8f : 0.0f;
        // Shared by all parts of one companion: each part is first set in its model by its own
        // transform, then the whole model is turned about 149 degrees and moved to its place.
        const glm::mat4 place =
            glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(x, lift, 0.0f)), 2.6f, glm::vec3(0, 1, 0));
        for (companion_models::PartMesh& part : companion_models::build_model(name))
            lineup.add(std::move(part.mesh), *texture, place * part.transform.compute_matrix());
        x += 2.6f;
    }
    finish_scene(lineup, glm::vec3(0, 2.6f, 10.0f), glm::vec3(0, 0.9f, 0));
    return true;
}

void render_preview_models(benchmark::State& state) {
    WindowSettings settings;
    settings.title = "preview models";
    settings.resolution.width = 1280;
    settings.resolution.height = 720;
    settings.resolution.scale_factor_override = 1.0f;
    // Without vsync swap_buffers doesn't wait for the display, which would otherwise cap the
    // measured rate.
    settings.present_mode = PresentMode::AutoNoVsync;
    settings.visible = false;
    auto window = SdlWindow::open(settings);
    if (!window) {
        state.SkipWithError(window.error().c_str());
        return;
    }
    SdlWindow* w = window->get();
    // Declared after the window, so it is destroyed before it; the lambda's raw pointer stays
    // valid for the renderer's whole life.
    GlRenderer renderer([w] { return w->drawable_size(); });
    TextureFolder textures;
    Lineup lineup;
    std::string missing;
    const bool companions = state.range(0) != 0;
    if (!(companions ? companion_lineup(lineup, textures, missing) : held_item_lineup(lineup, textures, missing))) {
        state.SkipWithError(("no texture or mesh for " + missing + " (build the game files first)").c_str());
        return;
    }
    // Drawn outside the timed loop, so first-use work stays out of the figures. It is read back
    // before any swap, since a swap leaves the back buffer's contents undefined.
    RenderStats stats = renderer.render(lineup.frame).stats;
    if (auto picture = renderer.read_window()) {
        const char* folder = std::getenv("PREVIEW_MODELS_DIR");
        // The default folder is relative to the working directory. A failed save is ignored, and
        // the timing goes ahead without the picture.
        const fs::path path =
            fs::path(folder ? folder : "artifacts") / (companions ? "companions.png" : "held-items.png");
        fs::create_directories(path.parent_path());
        (void)save_png(*picture, path);
    }
    for (auto _ : state) {
        stats = renderer.render(lineup.frame).stats;
        // Waits until the GPU is done, so an iteration covers the drawing and not just the handing
        // over of commands.
        glFinish();
        w->swap_buffers();
    }
    state.counters["drawn"] = stats.drawn_objects;
    state.counters["draw_calls"] = stats.draw_calls;
    // kIsRate divides the count by the elapsed time: 300 frames in 2 seconds show as 150.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// 0: the held items, 1: the companions.
BENCHMARK(render_preview_models)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
