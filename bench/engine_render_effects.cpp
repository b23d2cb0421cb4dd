// Frame times of the renderer's effects at 1280 x 720 on a small glade of
// boxes: trees, walls, a still pond and a lantern, under the low sun with
// two light-shaft fog boxes. One case draws the unlit look with no effects,
// one every effect, and one each effect left out, so the difference is the
// effect's cost. With EFFECT_SHOTS=<folder> each case also saves a PNG.

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <filesystem>

#include <glm/gtc/matrix_transform.hpp>

#include "bench_frames.hpp"
#include "engine/assets/asset_store.hpp"
#include "engine/render/gl_renderer.hpp"
#include "engine/window/window.hpp"

using namespace engine;

namespace {

// A small integer hash that serves as repeatable randomness: the same inputs give the same glade
// in every run, so cases and runs stay comparable. It relies on unsigned arithmetic wrapping
// around, so the types must stay unsigned.
std::uint32_t mix(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Shifts all three channels of a pixel by the same amount, so the speckles vary in brightness and
// hardly in hue. With a spread of 16 the hash modulo 33 gives 0 to 32, less 16 is -16 to 16, and a
// base of 96 lands between 80 and 112. The spread must not be negative.
Image speckled(std::array<std::uint8_t, 3> base, std::uint32_t seed, int spread) {
    Image image = Image::filled(16, 16, {base[0], base[1], base[2], 255});
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) {
            int d = static_cast<int>(mix(x, y, seed) % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
            auto at = [&](int c) {
                // Without the clamp, a sum such as 260 would wrap round to 4 in eight bits.
                return static_cast<std::uint8_t>(std::clamp(static_cast<int>(base[c]) + d, 0, 255));
            };
            image.set_pixel(x, y, {at(0), at(1), at(2), 255});
        }
    // The materials scale texture coordinates beyond 1, which shows a repeated pattern only with
    // this address mode.
    SamplerDescriptor tiled = SamplerDescriptor::nearest();
    tiled.address_mode_u = tiled.address_mode_v = AddressMode::Repeat;
    image.sampler = ImageSampler::with(tiled);
    return image;
}

// The values double as benchmark arguments and as indices into CASE_NAMES. A new case goes before
// CASES, with its name at the same position below; a forgotten name leaves a null pointer at the
// end of the array.
enum Case : int { UnlitDefault, AllEffects, NoShadows, NoShafts, NoBloom, NoReflections, NoGrading, LitDefault, CASES };
const char* const CASE_NAMES[CASES] = {"unlit-default", "all-effects",    "no-shadows", "no-shafts",
                                       "no-bloom",      "no-reflections", "no-grading", "lit-default"};

// Owns the stores and the frame that points into them, so a copied or moved Scene would have a
// frame still pointing at the old one. The constructor builds the geometry once; set_case adds sun
// and view and has to run before the first render.
struct Scene {
    Assets<Mesh> meshes;
    Assets<StandardMaterial> materials;
    Assets<Image> images;
    FrameInput frame;

    Handle<StandardMaterial> material(Color color, std::optional<Image> texture, float roughness,
                                      glm::vec2 tiles = {1, 1}) {
        StandardMaterial m;
        m.base_color = color;
        if (texture) m.base_color_texture = images.add(std::move(*texture));
        m.perceptual_roughness = roughness;
        // Multiplies u and v by the number of tiles: for the ground, (1, 1) becomes (96, 96).
        m.uv_transform = glm::mat3(glm::vec3(tiles.x, 0, 0), glm::vec3(0, tiles.y, 0), glm::vec3(0, 0, 1));
        return materials.add(m);
    }
    // Draws everything from one unit cube, so size is the full edge length and centre the middle
    // of the box. The key follows from the item count and stays unique as long as items are only
    // appended.
    void box(AssetId mesh, AssetId material, glm::vec3 centre, glm::vec3 size) {
        DrawItem item;
        item.key = frame.items.size() + 1;
        item.mesh = mesh;
        item.material = material;
        // The scale applies first and the move second; the other way round the centre would be
        // scaled too.
        item.world = glm::scale(glm::translate(glm::mat4(1.0f), centre), size);
        frame.items.push_back(item);
    }

    Scene() {
        frame.meshes = &meshes;
        frame.materials = &materials;
        frame.images = &images;
        AssetId cube = meshes.add(Mesh::cuboid({1, 1, 1})).id;
        AssetId ground = material(Color::white(), speckled({96, 140, 62}, 1, 16), 1.0f, {96, 96}).id;
        AssetId bark = material(Color::white(), speckled({104, 80, 50}, 2, 12), 1.0f, {1, 4}).id;
        AssetId leaves = material(Color::white(), speckled({70, 118, 42}, 3, 24), 1.0f, {3, 3}).id;
        AssetId stone = material(Color::white(), speckled({128, 126, 120}, 4, 10), 0.9f, {4, 1}).id;
        AssetId pond = material(Color::srgb(0.10f, 0.16f, 0.20f), std::nullopt, 0.04f).id;
        StandardMaterial lantern;
        lantern.base_color = Color::srgb(1.0f, 0.85f, 0.5f);
        // Besides making it glow, a colour other than black is how set_case recognises the
        // lantern.
        lantern.emissive = Color::linear_rgb(30000.0f, 22000.0f, 9000.0f);
        AssetId light = materials.add(lantern).id;

        // One unit thick and centred at -0.5, so the top of the ground lies at y = 0.
        box(cube, ground, {0, -0.5f, 0}, {144, 1, 144});
        // The top comes to 0.01 + 0.02 = 0.03, just above the ground, so the two surfaces do not
        // fight for the same depth.
        box(cube, pond, {2, 0.01f, 17}, {14, 0.04f, 9});
        for (int i = 0; i < 48; ++i) {
            // Gives x from -55 to 34. The subtraction comes after the conversion to float, since
            // an unsigned value cannot go below zero. The second argument of mix, 0 to 2, gives
            // each tree separate values for x, z and height.
            float x = static_cast<float>(mix(i, 0, 7) % 90) - 55.0f;
            float z = static_cast<float>(mix(i, 1, 7) % 80) - 50.0f;
            float h = 5.0f + static_cast<float>(mix(i, 2, 7) % 4);
            box(cube, bark, {x, h / 2, z}, {1, h, 1});
            // The crown parts overlap trunk and each other by half a unit: with h = 5 the trunk
            // ends at 5, this part spans 4.5 to 7.5 and the upper one 7 to 9.
            box(cube, leaves, {x, h + 1.0f, z}, {5, 3, 5});
            box(cube, leaves, {x, h + 3.0f, z}, {3, 2, 3});
        }
        // Blocks two units wide at steps of two join into one wall from x = -13 to 11.
        for (int i = 0; i < 12; ++i) box(cube, stone, {-12.0f + i * 2.0f, 0.75f, 10.0f}, {2, 1.5f, 1});
        // Spans y from 1.5 to 2.3 and so stands on top of the wall.
        box(cube, light, {0, 1.9f, 10}, {0.6f, 0.8f, 0.6f});
        for (int i = 0; i < 2; ++i) {
            FogVolumeSetup v;
            glm::vec3 at = i == 0 ? glm::vec3(-32, 4, -25) : glm::vec3(0, 4, 0);
            glm::vec3 size = i == 0 ? glm::vec3(30, 8, 28) : glm::vec3(28, 8, 28);
            // A unit box scaled and then moved, as in box; the two volumes reach from the ground
            // up to y = 8.
            v.world_from_local = glm::scale(glm::translate(glm::mat4(1.0f), at), size);
            v.volume.density_factor = 0.012f;
            v.volume.absorption = 0.025f;
            v.volume.scattering = 0.14f;
            v.volume.scattering_asymmetry = 0.35f;
            v.volume.light_intensity = 0.25f;
            frame.fog_volumes.push_back(v);
        }
        frame.ambient = AmbientLight{Color::srgba(0.80f, 0.86f, 0.94f, 1.0f), 400.0f, true};
    }

    // Sets up one case on the finished geometry. It assigns the unlit flags, sun and views afresh,
    // so it can be called again for another case.
    void set_case(Case c) {
        bool lit = c != UnlitDefault;
        // True for the full look and for the cases that leave one effect out; false for both
        // default cases.
        bool all = c != LitDefault && lit;
        // Without sunlight the materials show their plain colour instead, except the lantern,
        // which keeps its emissive light.
        for (AssetId id : materials.ids())
            materials.get_mut(id)->unlit = !lit && materials.get(id)->emissive == Color::black();
        SunSetup sun;
        sun.direction = -glm::normalize(glm::vec3(-0.64983755f, 0.33991504f, -0.6798301f));
        sun.light.color = Color::srgb(1.0f, 0.89f, 0.75f);
        sun.light.illuminance = lit ? 11000.0f : 0.0f;
        sun.light.shadows_enabled = lit && c != NoShadows;
        // The full look also shadows a longer range than lit-default, so the gap between those two
        // cases includes that cost.
        sun.cascades = CascadeShadowConfigBuilder{all ? 3u : 2u, 0.1f, all ? 128.0f : 80.0f, 16.0f, 0.2f}.build();
        // Shafts need this flag and the view's volumetric fog below; no-shafts drops both, while
        // the fog boxes stay in the frame.
        sun.lights_fog = all && c != NoShafts;
        frame.sun = sun;

        ViewSetup view;
        view.world_from_view =
            glm::inverse(glm::lookAt(glm::vec3(14, 3.2f, 30), glm::vec3(-12, 3.0f, 2), glm::vec3(0, 1, 0)));
        view.projection = PerspectiveProjection{1.2217305f, 16.0f / 9.0f, 0.1f, 1000.0f};
        view.clear_color = lit ? Color::srgb(0.38f, 0.48f, 0.59f) : Color::srgb(0.55f, 0.73f, 1.0f);
        view.msaa = Msaa::Sample4;
        // Depends on lit, not on all, so lit-default is tone mapped and graded as well.
        bool graded = lit && c != NoGrading;
        view.tonemapping = graded ? Tonemapping::AgX : Tonemapping::None;
        if (graded) view.grading = ColorGrading::with_exposure_and_saturation(-0.12f, 0.94f);
        if (all && c != NoShafts) view.volumetric_fog = VolumetricFog{Color::white(), 0.0f, 0.0f, 32};
        if (all && c != NoBloom) {
            Bloom bloom;
            bloom.intensity = 0.025f;
            view.bloom = bloom;
        }
        if (all && c != NoReflections) view.reflections = ScreenSpaceReflections{};
        // Replaces the list, so a second call still leaves a single view.
        frame.views = {view};
    }
};

// Opens a window and builds the scene anew in each call, then times frames of the one case its
// argument selects.
void render_effects(benchmark::State& state) {
    auto window = SdlWindow::open(bench_frames::hidden_window("render effects bench"));
    if (!window) {
        state.SkipWithError(window.error().c_str());
        return;
    }
    SdlWindow* w = window->get();
    GlRenderer renderer([w] { return w->drawable_size(); });
    Scene scene;
    auto c = static_cast<Case>(state.range(0));
    scene.set_case(c);
    renderer.render(scene.frame);  // uploads and shader variants outside the timing
    glFinish();
    // Done ahead of the timed loop, so reading back and writing the PNG cost the case nothing. A
    // failed read just leaves the picture out.
    if (const char* folder = std::getenv("EFFECT_SHOTS")) {
        renderer.render(scene.frame);
        if (auto image = renderer.read_window()) {
            std::filesystem::create_directories(folder);
            (void)save_png(*image, std::filesystem::path(folder) / (std::string("effects-") + CASE_NAMES[c] + ".png"));
        }
    }
    for (auto _ : state) {
        renderer.render(scene.frame);
        // Drawing calls may return before the pixels are done; waiting here puts the whole frame
        // inside its own iteration.
        glFinish();
        w->swap_buffers();
    }
    state.SetLabel(CASE_NAMES[c]);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// DenseRange includes both ends, so the last argument is CASES - 1, and CASES itself never reaches
// CASE_NAMES.
BENCHMARK(render_effects)->DenseRange(0, CASES - 1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv) {
    // The final 0 leaves a driver already set by the caller in place.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
