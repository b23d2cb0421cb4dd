// Frame times of the glade at 1280 x 720 in software rendering: the whole
// forest world build drawn through the app from the player's start and from
// a few other places. Run with LP_NUM_THREADS=2 for the figure in the README.
// Each case also leaves a capture of its view beside the bench
// (world_frame_<view>.png) to look at.
//
// The graphics plugin applies the display settings as in the game. With the
// defaults that is the unlit look: the sun gives no light and casts no
// shadow, every styled material is unlit, 4x multisampling, no tonemapping.
// The "lit" case turns `shaders` on: the sun's light and shadows.
// "sky" looks away from everything: the renderer's floor (clear, resolve,
// post-processing, present). WORLD_FRAME_NO_MSAA=1 drops the multisampling.
// Each view runs first as "<view>/true_msaa", with true 4x multisampling on
// the software rasteriser, and the view's own case reports its wall time as
// `vs_true_msaa`, the ratio to that. `busy_share` is how busy the cores the
// bench may use were during the frames (processor time over wall time times
// cores): below 1, the main thread and the rasteriser threads waited on each
// other. `page_faults`: pages a frame takes fresh from the kernel.

#include <benchmark/benchmark.h>

#include <epoxy/gl.h>
#include <unistd.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/settings.hpp"
#include "bench_frames.hpp"
#include "engine/assets/asset_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/window_plugin.hpp"
#include "hud/hud.hpp"
#include "run/physics.hpp"
#include "world/forest_map.hpp"
#include "world/forest_world.hpp"
#include "world/graphics.hpp"

using namespace engine;

namespace {

struct Viewpoint {
    const char* name;
    glm::vec3 eye;
    glm::vec3 target;
};

// The camera rig's start: 4 units behind the player's eyes (1.62 above the
// feet at (0, 0, 2)), raised by the pitch 0.28, looking at the eyes.
constexpr Viewpoint START{"start", {0.0f, 2.7254f, 5.8442f}, {0.0f, 1.62f, 2.0f}};
constexpr Viewpoint VIEWS[] = {
    START,
    {"rim", {0.0f, 3.0f, 40.0f}, {0.0f, 8.0f, 80.0f}},
    {"grove", {-20.0f, 12.0f, 20.0f}, {-35.0f, 0.0f, -15.0f}},
    {"above", {0.0f, 120.0f, 60.0f}, {0.0f, 0.0f, 0.0f}},
    {"sky", {0.0f, 150.0f, 0.0f}, {0.0f, 300.0f, 1.0f}},
};

void build_glade(App& app, bool lit) {
    World& world = app.world();
    texture_lookup::Textures textures;
    auto& server = world.resource_mut<AssetServer>();
    const std::filesystem::path blocks = bench_frames::bench_folder() / "../game/assets/tellwick/block";
    for (const auto& entry : std::filesystem::directory_iterator(blocks))
        textures.emplace(entry.path().stem().string(),
                         server.load<Image>("tellwick/block/" + entry.path().filename().string()));
    physics::BlockWorld collision;
    const forest_map::ForestLayout layout = forest_map::generate_forest_map(collision);
    CommandQueue queue;
    Commands commands(world, queue);
    forest_world::build_forest_world(commands, world.resource_mut<Assets<Mesh>>(),
                                     world.resource_mut<Assets<StandardMaterial>>(), textures, layout);
    queue.apply(world);
    hud::IconCache icons;
    icons.images = textures;
    world.insert_resource(std::move(icons));
    settings::Settings display;
    display.shaders = lit;
    world.insert_resource(display);
    world.insert_resource(AmbientLight{Color::srgba(0.80f, 0.86f, 0.94f, 1.0f), 400.0f, true});
    const glm::vec3 towards_sun{-0.64983755f, 0.33991504f, -0.6798301f};
    world.spawn(graphics::Sun{}, DirectionalLight{Color::srgb(1.0f, 0.89f, 0.75f), 11000.0f, true, false, 0.02f, 1.8f},
                CascadeShadowConfigBuilder{2, 0.1f, 80.0f, 16.0f, 0.2f}.build(),
                Transform::from_translation(100.0f * towards_sun).looking_at({0, 0, 0}, {0, 1, 0}));
}

Entity spawn_camera(App& app, const Viewpoint& view) {
    // The game's main camera draws without debanding.
    return app.world().spawn(
        Camera3d{}, Camera{}, Projection{PerspectiveProjection{1.2217305f, 16.0f / 9.0f, 0.1f, 1000.0f}},
        DebandDither::Disabled, Transform::from_translation(view.eye).looking_at(view.target, {0, 1, 0}));
}

// The plugin gives every main camera 4x multisampling; the switch shows what that costs.
void drop_multisampling(App& app) {
    if (!std::getenv("WORLD_FRAME_NO_MSAA")) return;
    for (Msaa& msaa : app.world().query<Msaa&>()) msaa = Msaa::Off;
}

void capture(App& app, const std::string& name) {
    app.world().spawn(
        Screenshot::primary_window().save_to_disk(bench_frames::bench_folder() / ("world_frame_" + name + ".png")));
    for (int i = 0; i < 3; ++i) app.update();
}

void glade_frame(benchmark::State& state, const Viewpoint& view, bool lit, bool reference) {
    const bench_frames::TrueMultisampling true_msaa(reference);
    App app;
    app.add_plugins(WindowPlugin{bench_frames::hidden_window("world frame bench")},
                    AssetPlugin{(bench_frames::bench_folder() / "../game/assets").string()},
                    ImagePlugin::default_nearest(), RenderPlugin{}, graphics::GraphicsPlugin{});
    build_glade(app, lit);
    spawn_camera(app, view);
    for (int i = 0; i < 4; ++i) app.update();  // textures load, settings apply, meshes upload
    drop_multisampling(app);
    app.update();
    const double cpu_before = bench_frames::process_cpu_ms();
    const double main_before = bench_frames::thread_cpu_ms();
    const double faults_before = bench_frames::page_faults();
    const bench_frames::WallClock wall;
    // As the game runs: each frame's render presents the one before, so the
    // next frame's work overlaps the rasteriser; the last one is waited for.
    for (auto _ : state) app.update();
    glFinish();
    const double frame_ms = wall.elapsed_ms() / static_cast<double>(state.iterations());
    const std::string name = std::string(view.name) + (lit ? "_lit" : "");
    if (reference) bench_frames::reference_ms()[name] = frame_ms;
    else if (auto found = bench_frames::reference_ms().find(name); found != bench_frames::reference_ms().end())
        state.counters["vs_true_msaa"] = frame_ms / found->second;
    const double cpu_ms = (bench_frames::process_cpu_ms() - cpu_before) / static_cast<double>(state.iterations());
    state.counters["process_cpu_ms"] = cpu_ms;
    state.counters["main_thread_ms"] =
        (bench_frames::thread_cpu_ms() - main_before) / static_cast<double>(state.iterations());
    state.counters["busy_share"] = bench_frames::busy_share(cpu_ms, frame_ms);
    state.counters["page_faults"] =
        (bench_frames::page_faults() - faults_before) / static_cast<double>(state.iterations());
    // The fragments one frame shades as the driver counts them (llvmpipe:
    // whole 4 x 4 blocks), against the 921,600 pixels of the window.
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
    app.update();
    glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
    GLuint64 fragments = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &fragments);
    glDeleteQueries(1, &query);
    state.counters["fragments"] = static_cast<double>(fragments);
    const RenderStats& stats = app.world().resource<RenderStats>();
    state.counters["triangles"] = static_cast<double>(stats.triangles);
    state.counters["draw_calls"] = stats.draw_calls;
    state.counters["drawn"] = stats.drawn_objects;
    state.counters["culled"] = stats.culled_objects;
    capture(app, name + (reference ? "_true_msaa" : ""));
}

// The world build alone, headless: meshing the layout into chunk entities.
void forest_world_build(benchmark::State& state) {
    physics::BlockWorld collision;
    const forest_map::ForestLayout layout = forest_map::generate_forest_map(collision);
    texture_lookup::Textures textures;
    for (const auto& entry :
         std::filesystem::directory_iterator(bench_frames::bench_folder() / "../game/assets/tellwick/block"))
        textures.emplace(entry.path().stem().string(), Handle<Image>{AssetId::next()});
    std::size_t chunks = 0;
    for (auto _ : state) {
        World world;
        CommandQueue queue;
        Commands commands(world, queue);
        Assets<Mesh> meshes;
        Assets<StandardMaterial> materials;
        forest_world::build_forest_world(commands, meshes, materials, textures, layout);
        queue.apply(world);
        chunks = meshes.size();
    }
    state.counters["chunks"] = static_cast<double>(chunks);
}

void register_view(const Viewpoint& view, bool lit) {
    const std::string name = std::string("glade_frame/") + view.name + (lit ? "_lit" : "");
    for (bool reference : {true, false})
        benchmark::RegisterBenchmark(
            (name + (reference ? "/true_msaa" : "")).c_str(),
            [view, lit, reference](benchmark::State& s) { glade_frame(s, view, lit, reference); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
}

void register_views() {
    for (const Viewpoint& view : VIEWS) register_view(view, false);
    register_view(START, true);
}

const int registered = (register_views(), 0);

BENCHMARK(forest_world_build)->Unit(benchmark::kMillisecond);

}  // namespace
