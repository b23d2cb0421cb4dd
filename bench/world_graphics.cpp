// Frame times of the glade at 1280 x 720 under each graphics preset, drawn
// through the app with the graphics plugin applying the display settings,
// from the player's start: the unlit default, the lit look with the sun's
// soft shadows, and each heavier effect added alone, then all together.
// Each case leaves a capture beside the bench (world_graphics_<case>.png).
// Run with LP_NUM_THREADS=2 for the README's figures.

#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "bench_frames.hpp"
#include "engine/assets/asset_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/window_plugin.hpp"
#include "run/physics.hpp"
#include "world/forest_map.hpp"
#include "world/forest_world.hpp"
#include "world/graphics.hpp"

using namespace engine;

namespace {

// Rows of PRESETS fill these fields by position, so their order matters: "light-shafts" with true,
// true, false, true, false turns on shaders, soft shadows and light shafts. A flag added here has
// no effect until build_scene copies it into the settings.
struct Preset {
    const char* name;
    bool shaders, soft_shadows, extended_shadows, light_shafts, bloom;
};
constexpr Preset PRESETS[] = {
    {"default", false, true, false, false, false},        {"lit", true, true, false, false, false},
    {"lit-no-shadows", true, false, false, false, false}, {"extended-shadows", true, true, true, false, false},
    {"light-shafts", true, true, false, true, false},     {"bloom", true, true, false, false, true},
    {"all-effects", true, true, true, true, true},
};

// Runs after the first plugins are added, because it fetches the asset server and the mesh and
// material stores from the world, and before GraphicsPlugin, so that the settings it inserts are
// already there.
void build_scene(App& app, const Preset& preset) {
    World& world = app.world();
    texture_lookup::Textures textures;
    hud::IconCache icons;
    auto& server = world.resource_mut<AssetServer>();
    for (const char* folder : {"block", "environment"})
        for (const auto& entry :
             std::filesystem::directory_iterator(bench_frames::bench_folder() / "../game/assets/tellwick" / folder)) {
            // The folder is walked on disk, but the server gets a path relative to the asset root
            // set in glade_preset: a file dirt.png in block loads as tellwick/block/dirt.png and
            // is stored under the key dirt.
            auto handle =
                server.load<Image>(std::string("tellwick/") + folder + "/" + entry.path().filename().string());
            textures.emplace(entry.path().stem().string(), handle);
            icons.images.emplace(entry.path().stem().string(), handle);
        }
    world.insert_resource(std::move(icons));
    physics::BlockWorld collision;
    const forest_map::ForestLayout layout = forest_map::generate_forest_map(collision);
    CommandQueue queue;
    Commands commands(world, queue);
    forest_world::build_forest_world(commands, world.resource_mut<Assets<Mesh>>(),
                                     world.resource_mut<Assets<StandardMaterial>>(), textures, layout);
    queue.apply(world);
    // A unit vector: 0.422 + 0.116 + 0.462 = 1. Its height of 0.34 puts the sun about 20 degrees
    // above the horizon; the light sits 100 units along it and looks back at the origin.
    const glm::vec3 towards_sun{-0.64983755f, 0.33991504f, -0.6798301f};
    world.spawn(graphics::Sun{}, DirectionalLight{Color::srgb(1.0f, 0.89f, 0.75f), 11000.0f, true, false, 0.02f, 1.8f},
                CascadeShadowConfigBuilder{2, 0.1f, 80.0f, 16.0f, 0.2f}.build(),
                Transform::from_translation(100.0f * towards_sun).looking_at({0, 0, 0}, {0, 1, 0}));
    // The camera rig's place behind the player at the start, turned towards the sun.
    world.spawn(Camera3d{}, Camera{}, Projection{PerspectiveProjection{1.2217305f, 16.0f / 9.0f, 0.1f, 1000.0f}},
                Transform::from_xyz(6.0f, 4.5f, 9.0f).looking_at({-4.0f, 1.8f, -2.0f}, {0, 1, 0}));
    settings::Settings s;
    s.shaders = preset.shaders;
    s.soft_shadows = preset.soft_shadows;
    s.extended_shadows = preset.extended_shadows;
    s.light_shafts = preset.light_shafts;
    s.bloom = preset.bloom;
    world.insert_resource(s);
    world.insert_resource(AmbientLight{Color::srgba(0.80f, 0.86f, 0.94f, 1.0f), 400.0f, true});  // the game's
}

void glade_preset(benchmark::State& state, const Preset& preset) {
    App app;
    app.add_plugins(WindowPlugin{bench_frames::hidden_window("world graphics bench")},
                    AssetPlugin{(bench_frames::bench_folder() / "../game/assets").string()},
                    ImagePlugin::default_nearest(), RenderPlugin{});
    build_scene(app, preset);
    app.add_plugins(graphics::GraphicsPlugin{});
    for (int i = 0; i < 4; ++i) app.update();  // textures load, settings apply, meshes upload
    const double cpu_before = bench_frames::process_cpu_ms();
    for (auto _ : state) {
        app.update();
        // Blocks until the GL commands issued so far have completed, so an iteration includes the
        // drawing and not just the handing over of commands.
        glFinish();
    }
    // The mean per frame: 3000 ms over 200 iterations gives 15. The first reading follows the four
    // warm-up updates, which keeps loading out of the figure.
    state.counters["process_cpu_ms"] =
        (bench_frames::process_cpu_ms() - cpu_before) / static_cast<double>(state.iterations());
    const RenderStats& stats = app.world().resource<RenderStats>();
    state.counters["triangles"] = static_cast<double>(stats.triangles);
    state.counters["draw_calls"] = stats.draw_calls;
    // Requested after the counters are read, so the capture adds nothing to the figures. The
    // updates below give it frames to finish in before the app is destroyed.
    app.world().spawn(Screenshot::primary_window().save_to_disk(
        bench_frames::bench_folder() / (std::string("world_graphics_") + preset.name + ".png")));
    for (int i = 0; i < 3; ++i) app.update();
}

// Initialising this constant registers the cases before main runs. Each lambda holds its own copy
// of its preset, and real time is used so that waiting in glFinish counts.
const int registered = [] {
    for (const Preset& preset : PRESETS)
        benchmark::RegisterBenchmark((std::string("glade_preset/") + preset.name).c_str(),
                                     [preset](benchmark::State& s) { glade_preset(s, preset); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
    return 0;
}();

}  // namespace

int main(int argc, char** argv) {
    // The final 0 keeps a driver already set in the environment. This has to come before any case
    // creates its window.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
