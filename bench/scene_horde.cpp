// Frame cost of the horde over the empty glade at 1280 x 720 in software
// rendering: 0, 100, 250 and 500 zombie models mirrored by the combat scene
// from a run state, seen from behind the player. Run with LP_NUM_THREADS=2
// for the README's figures. The draw-call counter must stay flat across the
// sizes: every mob part shares its family's meshes and materials, so the
// renderer draws them instanced. Leaves scene_horde_<n>.png beside the bench.
// In view, each size also runs with true 4x multisampling on the software
// rasteriser first ("in_view_true_msaa"); the case then reports its wall time
// as `vs_true_msaa`, and `vs_empty` (the ratio), `added_ms` and `us_per_mob`
// against the empty glade of the same path. `busy_share`: how busy the cores
// the bench may use were (processor time over wall time times cores);
// `page_faults`, the pages a frame takes fresh from the kernel.

#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "app/config_files.hpp"
#include "bench_frames.hpp"
#include "combat/combat_calls.hpp"
#include "engine/assets/asset_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/window_plugin.hpp"
#include "hud/hud.hpp"
#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "scene/combat_runtime.hpp"
#include "scene/gameplay.hpp"
#include "world/forest_map.hpp"
#include "world/forest_world.hpp"

using namespace engine;

namespace {

const std::filesystem::path ASSETS = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "../game/assets";

constexpr glm::vec3 TOWARDS_HORDE{0.0f, 1.2f, 0.0f};

// Every picture of these folders by its file name without the extension.
texture_lookup::Textures load_textures(AssetServer& server) {
    texture_lookup::Textures textures;
    for (const char* folder : {"block", "entity", "particle", "item"})
        for (const auto& entry : std::filesystem::directory_iterator(ASSETS / "tellwick" / folder))
            if (entry.path().extension() == ".png")
                textures.emplace(
                    entry.path().stem().string(),
                    server.load<Image>(std::string("tellwick/") + folder + "/" + entry.path().filename().string()));
    return textures;
}

void build_scene(App& app, std::size_t mobs, glm::vec3 look_at) {
    World& world = app.world();
    const auto textures = load_textures(world.resource_mut<AssetServer>());
    physics::BlockWorld blocks;
    const forest_map::ForestLayout layout = forest_map::generate_forest_map(blocks);
    blocks.rebuild();
    CommandQueue queue;
    Commands commands(world, queue);
    auto& meshes = world.resource_mut<Assets<Mesh>>();
    auto& materials = world.resource_mut<Assets<StandardMaterial>>();
    forest_world::build_forest_world(commands, meshes, materials, textures, layout);
    combat_runtime::EnemyAssets assets = combat_runtime::build_enemy_assets(commands, meshes, materials, textures);
    assets.ready = true;  // the carried weapons are not needed for zombies
    queue.apply(world);
    for (AssetId id : materials.ids()) materials.get_mut(id)->unlit = true;  // the default unlit look

    const combat::CombatConfig config = *config_files::load_combat_config();
    combat::RunState state = combat::new_run_state(config, combat_calls::table());
    combat_runtime::spawn_horde(state, config, blocks, mobs);
    world.insert_resource(std::move(assets));
    world.insert_resource(std::move(state));
    world.insert_resource(std::move(blocks));
    world.insert_resource(combat_runtime::EnemyVisuals{});
    world.insert_resource(hud::UiState{.started = true});
    world.insert_resource(ClearColor{Color::srgb(0.55f, 0.73f, 1.0f)});
    world.spawn(Camera3d{}, Camera{}, Projection{PerspectiveProjection{1.2217305f, 16.0f / 9.0f, 0.1f, 1000.0f}},
                Transform::from_translation({0.0f, 4.5f, 9.0f}).looking_at(look_at, {0, 1, 0}), Msaa::Sample4,
                Tonemapping::None, DebandDither::Disabled);
    app.add_systems(Update, combat_runtime::sync_combat_scene);
}

void add_window(App& app) {
    WindowSettings window;
    window.title = "horde bench";
    window.resolution.width = 1280;
    window.resolution.height = 720;
    window.resolution.scale_factor_override = 1.0f;
    window.present_mode = PresentMode::AutoNoVsync;
    window.visible = false;
    app.add_plugins(WindowPlugin{window}, AssetPlugin{ASSETS.string()}, ImagePlugin::default_nearest(), RenderPlugin{});
}

void save_capture(App& app, const std::string& name) {
    app.world().spawn(Screenshot::primary_window().save_to_disk(ASSETS / ".." / ".." / "bench" / (name + ".png")));
    for (int i = 0; i < 3; ++i) app.update();
}

void horde_frame(benchmark::State& state, glm::vec3 look_at, bool reference = false) {
    const auto mobs = static_cast<std::size_t>(state.range(0));
    const bench_frames::TrueMultisampling true_msaa(reference);
    App app;
    add_window(app);
    build_scene(app, mobs, look_at);
    for (int i = 0; i < 5; ++i) app.update();  // textures load, models spawn, meshes upload
    const double cpu_before = bench_frames::process_cpu_ms();
    const double main_before = bench_frames::thread_cpu_ms();
    const double faults_before = bench_frames::page_faults();
    const bench_frames::WallClock wall;
    // As the game runs: each frame's render presents the one before, so the
    // next frame's work overlaps the rasteriser; the last one is waited for.
    for (auto _ : state) app.update();
    glFinish();
    const double frame_ms = wall.elapsed_ms() / static_cast<double>(state.iterations());
    if (look_at == TOWARDS_HORDE) {
        auto& known = bench_frames::reference_ms();
        const std::string path = reference ? "true_msaa/" : "";
        known[path + std::to_string(mobs)] = frame_ms;
        if (auto empty = known.find(path + "0"); mobs > 0 && empty != known.end()) {
            state.counters["added_ms"] = frame_ms - empty->second;
            state.counters["vs_empty"] = frame_ms / empty->second;
            state.counters["us_per_mob"] = (frame_ms - empty->second) * 1000.0 / static_cast<double>(mobs);
        }
        if (auto ref = known.find("true_msaa/" + std::to_string(mobs)); !reference && ref != known.end())
            state.counters["vs_true_msaa"] = frame_ms / ref->second;
    }
    const double cpu_ms = (bench_frames::process_cpu_ms() - cpu_before) / static_cast<double>(state.iterations());
    state.counters["process_cpu_ms"] = cpu_ms;
    state.counters["main_thread_ms"] =
        (bench_frames::thread_cpu_ms() - main_before) / static_cast<double>(state.iterations());
    state.counters["busy_share"] = bench_frames::busy_share(cpu_ms, frame_ms);
    state.counters["page_faults"] =
        (bench_frames::page_faults() - faults_before) / static_cast<double>(state.iterations());
    const RenderStats& stats = app.world().resource<RenderStats>();
    state.counters["draw_calls"] = stats.draw_calls;
    state.counters["drawn"] = stats.drawn_objects;
    state.counters["triangles"] = static_cast<double>(stats.triangles);
    state.counters["renderer_cpu_ms"] = stats.cpu_frame_ms;
    if (look_at == TOWARDS_HORDE)
        save_capture(app, "scene_horde_" + std::to_string(mobs) + (reference ? "_true_msaa" : ""));
}

// The five bosses with their weapons and one mob of every row behind them,
// close up; the carried weapons and hurt skins come from present_held_weapon.
void boss_frame(benchmark::State& state) {
    App app;
    add_window(app);
    build_scene(app, 0, {0.0f, 1.0f, -4.0f});
    World& world = app.world();
    auto& run = world.resource_mut<combat::RunState>();
    for (std::uint64_t row = 0; row < 5; ++row)
        forest_run::spawn_boss(run, row, {static_cast<float>(row) * 3.0f - 6.0f, 0.0f, -3.0f});
    for (std::uint64_t row = 0; row < combat::MOB_ROWS; ++row)
        forest_run::spawn_enemy(run, row, combat::KIND_NORMAL, {static_cast<float>(row) * 1.2f - 6.6f, 0.0f, -7.0f});
    for (auto& e : run.enemies) e.yaw = 3.1415927f;  // facing the camera
    hud::IconCache icons;
    for (const auto& entry : std::filesystem::directory_iterator(ASSETS / "tellwick" / "item"))
        icons.images.emplace(entry.path().stem().string(), world.resource_mut<AssetServer>().load<Image>(
                                                               "tellwick/item/" + entry.path().filename().string()));
    world.insert_resource(std::move(icons));
    world.resource_mut<combat_runtime::EnemyAssets>().ready = false;
    app.add_systems(Update, combat_runtime::present_held_weapon, gameplay::build_held_meshes);
    for (auto& camera : world.query<Transform&, With<Camera3d>>())
        camera = Transform::from_translation({0.0f, 2.6f, 4.0f}).looking_at({0.0f, 1.2f, -4.0f}, {0, 1, 0});
    for (int i = 0; i < 8; ++i) app.update();
    for (auto _ : state) {
        app.update();
        glFinish();
    }
    save_capture(app, "scene_bosses");
}
BENCHMARK(boss_frame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// From behind the player towards the horde; and turned away, where every mob
// is culled, which leaves the scene's own cost of mirroring the run state.
BENCHMARK_CAPTURE(horde_frame, in_view_true_msaa, TOWARDS_HORDE, true)
    ->Arg(0)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK_CAPTURE(horde_frame, in_view, TOWARDS_HORDE)
    ->Arg(0)
    ->Arg(100)
    ->Arg(250)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK_CAPTURE(horde_frame, culled, glm::vec3(0.0f, 4.5f, 20.0f))
    ->Arg(0)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
