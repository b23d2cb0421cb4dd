// The run-object models in the glade: the cost of one frame's synchronisation
// of many pickups (orbs and coins share one mesh and material each, so the
// renderer draws them instanced) and a capture of a busy glade beside the
// bench (run_world_objects.png) with chests, pickups, arrows, tridents and
// piercing shots, a boss hazard,
// pack wolves and every companion. Run with LP_NUM_THREADS=2.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "bench_frames.hpp"
#include "engine/assets/asset_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/window_plugin.hpp"
#include "run_world/forest_runtime_systems.hpp"
#include "world/forest_world.hpp"

using namespace engine;

namespace {

// Every texture of the generated game files, by its file name's stem.
texture_lookup::Textures load_textures(AssetServer& server) {
    texture_lookup::Textures textures;
    // Folders are listed through this path on disk, while the handles are loaded by paths that
    // begin at "tellwick/", because AssetPlugin in sync_frame already has game/assets as its root.
    // Loose files directly under the root are passed over; one level of subfolders is read.
    const std::filesystem::path root = bench_frames::bench_folder() / "../game/assets/tellwick";
    for (const auto& folder : std::filesystem::directory_iterator(root)) {
        if (!folder.is_directory()) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().extension() == ".png")
                textures.emplace(entry.path().stem().string(),
                                 server.load<Image>("tellwick/" + folder.path().filename().string() + "/" +
                                                    entry.path().filename().string()));
    }
    return textures;
}

// Fills the app's world with everything sync_run_objects works from, except the run state and the
// camera, which sync_frame adds afterwards. The plugins must already be in place, since the asset
// server and the mesh and material stores are taken from the world here.
void build_scene(App& app) {
    World& world = app.world();
    const auto textures = load_textures(world.resource_mut<AssetServer>());
    physics::BlockWorld collision;
    const forest_map::ForestLayout layout = forest_map::generate_forest_map(collision);
    CommandQueue queue;
    Commands commands(world, queue);
    forest_world::build_forest_world(commands, world.resource_mut<Assets<Mesh>>(),
                                     world.resource_mut<Assets<StandardMaterial>>(), textures, layout);
    // The build has only recorded its commands in the queue until this point; applying them puts
    // the glade's entities into the world.
    queue.apply(world);
    auto& materials = world.resource_mut<Assets<StandardMaterial>>();
    // The loop reaches only the materials that exist by now, those of the glade. The object models
    // are built after it and keep the lighting setting they are given there, so swapping the two
    // steps would turn them unlit as well.
    for (AssetId id : materials.ids()) materials.get_mut(id)->unlit = true;
    world.insert_resource(forest_runtime::build_object_models(materials, world.resource_mut<Assets<Mesh>>(), textures));
    hud::IconCache icons;
    icons.images = textures;
    // Set by hand, because the cache is filled here directly from the textures loaded above.
    icons.ready = true;
    world.insert_resource(std::move(icons));
    world.insert_resource(ClearColor{Color::srgb(0.55f, 0.73f, 1.0f)});
    // sync_frame reads the size of this cache back for its "objects" counter.
    world.init_resource<forest_runtime::ObjectCache>();
    world.init_resource<physics::PlayerMotion>();
    app.add_systems(Update, forest_runtime::sync_run_objects);
}

// A glade in the middle of a run: drops around the player, two chests, arrows
// in flight, a boss hazard, the wolf pack and one companion of each kind.
combat::RunState busy_run(std::size_t pickups) {
    combat::RunState state;
    state.mode = combat::RunMode::Forest;
    state.elapsed = 12.0f;
    for (std::uint32_t i = 0; i < pickups; ++i) {
        // Turning by the golden angle while the radius grows with the square root of i spreads the
        // pickups evenly without overlapping arms. Pickup 0 lies 1.5 from the centre at (0, 0,
        // -2), pickup 59 about 4.2 and pickup 599 about 10.1, so a larger count widens the disc
        // instead of packing it tighter.
        const float a = static_cast<float>(i) * 2.399963f, r = 1.5f + 0.35f * std::sqrt(static_cast<float>(i));
        // Every ninth pickup gets a last value from 1 to 5 in turn, the others 0: i = 0 gives 1, 9
        // gives 2, 36 gives 5 and 45 starts again at 1. With 60 pickups seven are not 0.
        state.pickups.push_back({i,
                                 {r * std::cos(a), 0.0f, r * std::sin(a) - 2.0f},
                                 1,
                                 static_cast<std::uint8_t>(i % 9 == 0 ? 1 + (i / 9) % 5 : 0)});
    }
    state.chests.push_back({1, {-2.5f, 0.0f, -1.0f}, 0});
    state.chests.push_back({2, {3.0f, 0.0f, -4.0f}, 1});
    for (std::uint32_t i = 0; i < 3; ++i)
        state.arrows.push_back({std::nullopt, i, {-1.0f + i, 1.3f, -6.0f + i}, {1.0f, 0.0f, 0.5f}, 1.0f, 1.0f});
    for (std::uint32_t i = 0; i < 4; ++i) {
        forest_run::Projectile shot;
        // Each shot has its own id, 50 to 53.
        shot.id = 50 + i;
        shot.row = i < 2 ? 6 : 7;  // tridents, then the piercing sprite
        shot.position = {-1.5f + 1.2f * i, 1.2f, -3.0f - 0.5f * i};
        shot.velocity = {0.3f, 0.1f, -1.0f};
        state.projectiles.push_back(shot);
    }
    // Filled by position, unlike the shots above, so these values must follow the member order of
    // the struct; the hazard below is written the same way.
    state.projectiles.push_back({{}, 4, 0, 60, {1.5f, 1.0f, -2.0f}, {1.0f, 0.2f, -1.0f}, 1.0f, 1.0f, false});
    state.boss_runtime.hazards.push_back({0, {4.0f, 0.05f, -7.0f}, 1.8f, 0.5f, 1.0f, 1.0f});
    for (int i = 0; i < 2; ++i) {
        forest_run::Wolf wolf;
        wolf.position = {-4.0f - 1.5f * i, 0.0f, -5.0f};
        wolf.yaw = 0.6f;
        wolf.motion = 1.0f;
        // The two wolves get different distances, 0 and 3, so they do not share one state.
        wolf.walked = 3.0f * i;
        state.wolves.push_back(wolf);
    }
    // One companion of each kind from 0 to 6 in a row at z = -9, from x = -4.5 to 4.5. The kind
    // doubles as the id, which keeps the ids distinct.
    for (std::uint32_t kind = 0; kind < 7; ++kind) {
        combat::Companion companion;
        companion.kind = kind;
        companion.id = kind;
        companion.position = {-4.5f + 1.5f * kind, 0.0f, -9.0f};
        companion.walk_phase = 0.7f * kind;
        companion.walk_blend = 0.6f;
        state.arsenal.companions.push_back(companion);
    }
    return state;
}

// Times the whole app update, drawing included, with the run state mirrored into models once per
// frame. The benchmark library may call this several times while it looks for an iteration count,
// and each call builds a new app and scene.
void sync_frame(benchmark::State& state) {
    App app;
    app.add_plugins(WindowPlugin{bench_frames::hidden_window("run world objects bench")},
                    AssetPlugin{(bench_frames::bench_folder() / "../game/assets").string()},
                    ImagePlugin::default_nearest(), RenderPlugin{});
    build_scene(app);
    // The run state has to be in the world before the first update, as the system added by
    // build_scene works from it.
    app.world().insert_resource(busy_run(static_cast<std::size_t>(state.range(0))));
    app.world().spawn(Camera3d{}, Camera{}, Projection{PerspectiveProjection{1.2217305f, 16.0f / 9.0f, 0.1f, 1000.0f}},
                      Transform::from_xyz(0.0f, 3.2f, 5.0f).looking_at({0.0f, 0.3f, -4.0f}, {0, 1, 0}), Msaa::Sample4,
                      Tonemapping::None);
    // Untimed frames, so that loading the textures and creating the models for the first time do
    // not count towards the result.
    for (int i = 0; i < 4; ++i) app.update();
    for (auto _ : state) {
        // The run's clock is moved by hand in fixed steps of a sixtieth of a second, so its value
        // depends on the number of frames and not on how long each one took.
        app.world().resource_mut<combat::RunState>().elapsed += 1.0f / 60.0f;
        app.update();
    }
    state.counters["objects"] =
        static_cast<double>(app.world().resource<forest_runtime::ObjectCache>().entities.size());
    state.counters["draw_calls"] = app.world().resource<RenderStats>().draw_calls;
    // Only the small size leaves a picture, taken after the timed loop so that the capture costs
    // the measurement nothing. The extra updates give the screenshot frames in which to be drawn
    // and saved.
    if (state.range(0) == 60) {
        app.world().spawn(
            Screenshot::primary_window().save_to_disk(bench_frames::bench_folder() / "run_world_objects.png"));
        for (int i = 0; i < 3; ++i) app.update();
    }
}

// Wall time is what counts here: software rendering works on threads of its own, which the main
// thread's processor time would leave out.
BENCHMARK(sync_frame)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
