// The world effects and combat particles at about 1,000 live quads: two fire
// zones, four potion splashes, three blasts and the combat particles' full list of
// 256. `particle_update` times only the two effect systems (the request lists
// and the reconciliation; ns_per_particle is the figure to watch);
// `particle_frame` times whole frames drawn by the software rasterizer in a
// hidden window, and saves effects_particles.png beside the bench. Run with
// LP_NUM_THREADS=2.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench_frames.hpp"
#include "catalogues/classes/ability_presentation.hpp"
#include "effects/combat_particles.hpp"
#include "effects/vanilla_effects.hpp"
#include "engine/assets/asset_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/window_plugin.hpp"
#include "hud/hud.hpp"
#include "scene/gameplay.hpp"

using namespace engine;

namespace {

// Walks the folders one level below the asset root and files each PNG under its bare name, without
// folder or extension. Two files of the same name in different folders share one key: emplace
// keeps the first one met, and directory iteration has no fixed order.
hud::IconCache load_textures(AssetServer& server) {
    hud::IconCache icons;
    const std::filesystem::path root = bench_frames::bench_folder() / "../game/assets/tellwick";
    for (const auto& folder : std::filesystem::directory_iterator(root)) {
        if (!folder.is_directory()) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().extension() == ".png")
                icons.images.emplace(entry.path().stem().string(),
                                     server.load<Image>("tellwick/" + folder.path().filename().string() + "/" +
                                                        entry.path().filename().string()));
    }
    // Says that the list of handles is complete, not that the pixels are there; the warm-up loop
    // in scene waits for those.
    icons.ready = true;
    return icons;
}

// Builds the fixed run that both benches measure. Each group takes its ids from its own hundred
// (100, 200, 300, 400), so no two entries share one.
combat::RunState busy_run() {
    combat::RunState state;
    state.elapsed = 3.0f;
    // Climbs from slot 4 to the first one without a presentation profile. The loop has no upper
    // bound, so it relies on such a slot existing.
    std::uint64_t plain = 4;
    while (ability_presentation::profile(plain)) ++plain;
    for (std::uint32_t i = 0; i < 3; ++i) {
        combat::Zone zone;  // 96 combat particles each, cut to the list's 256
        zone.slot = plain;
        zone.id = 100 + i;
        // Centres at x = -5, 0 and 5. Three zones ask for 3 x 96 = 288 particles, which is enough
        // to fill the list of 256.
        zone.position = {-5.0f + 5.0f * i, 0.0f, -12.0f};
        zone.radius = 5.0f;
        zone.remaining = 60.0;
        state.arsenal.zones.push_back(zone);
    }
    for (std::uint32_t i = 0; i < 2; ++i) {
        combat::Zone fire;  // 64 cells of 4 quads each
        fire.slot = vanilla_effects::SLOT_FIRE_ZONE;
        fire.id = 200 + i;
        // Centres at x = -4.5 and 4.5. Two zones of 64 x 4 quads make 512, the largest share of
        // the total.
        fire.position = {-4.5f + 9.0f * i, 0.0f, -5.0f};
        fire.radius = 5.0f;
        fire.remaining = 60.0;
        state.arsenal.zones.push_back(fire);
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        forest_run::Field potion;
        potion.kind = vanilla_effects::FIELD_POTION;
        potion.id = 300 + i;
        // Four potions in a row, at x = -4.5, -1.5, 1.5 and 4.5.
        potion.position = {-4.5f + 3.0f * i, 0.0f, -1.0f};
        potion.radius = 2.0f;
        potion.life = 3.8;
        state.fields.push_back(potion);
    }
    state.explosions.push_back({400, {-2.0f, 0.0f, -8.0f}, 0.1f, 4.0f});
    state.explosions.push_back({401, {2.0f, 0.0f, -8.0f}, 0.2f, 4.0f});
    state.explosions.push_back({402, {0.0f, 0.0f, -3.0f}, 0.15f, 4.0f});
    return state;
}

// Adds up the entries of both effect caches. The sum decides when the warm-up in scene may stop
// and is the divisor of ns_per_particle.
std::size_t live_quads(World& world) {
    return world.resource<vanilla_effects::EffectCache>().objects.size() +
           world.resource<combat_particles::Cache>().entities.size();
}

// Sets up the app in place and hands the same reference back, so a bench can chain from it. On
// return the effects are normally built; the warm-up gives up after 60 frames, so live_quads is
// worth a look before trusting a figure.
App& scene(App& app) {
    app.add_plugins(WindowPlugin{bench_frames::hidden_window("effects bench")},
                    AssetPlugin{(bench_frames::bench_folder() / "../game/assets").string()},
                    ImagePlugin::default_nearest(), RenderPlugin{});
    World& world = app.world();
    // Comes after add_plugins because load_textures needs the AssetServer resource, which nothing
    // else here inserts.
    world.insert_resource(load_textures(world.resource_mut<AssetServer>()));
    world.insert_resource(busy_run());
    world.insert_resource(physics::BlockWorld{});
    world.insert_resource(gameplay::ViewRig{});
    hud::UiState ui;
    ui.started = true;
    world.insert_resource(ui);
    world.insert_resource(ClearColor{Color::srgb(0.32f, 0.45f, 0.3f)});
    world.init_resource<vanilla_effects::EffectCache>();
    world.init_resource<combat_particles::Cache>();
    world.spawn(gameplay::PlayerRoot{}, Transform::from_xyz(0.0f, 0.0f, 2.0f));
    world.spawn(Camera3d{}, Camera{}, Projection{PerspectiveProjection{1.2217305f, 16.0f / 9.0f, 0.1f, 1000.0f}},
                Transform::from_xyz(0.0f, 6.0f, 6.0f).looking_at({0.0f, 0.0f, -6.0f}, {0, 1, 0}), Tonemapping::None);
    // Registered for the warm-up and for particle_frame, which run them through app.update;
    // particle_update calls the two functions itself.
    app.add_systems(Update, vanilla_effects::update_effects, combat_particles::update_particles);
    // textures load over the first frames; the effects build once they have
    for (int i = 0; i < 60 && live_quads(world) < 900; ++i) app.update();
    return app;
}

// Calls the two systems straight on the world, so neither the schedule nor any drawing enters the
// time.
void particle_update(benchmark::State& state) {
    App app;
    World& world = scene(app).world();
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Moves the run on by a sixtieth of a second each pass, so the effects are worked out for
        // a new moment every time.
        world.resource_mut<combat::RunState>().elapsed += 1.0f / 60.0f;
        vanilla_effects::update_effects(world);
        combat_particles::update_particles(world);
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
    // Counted once, after the loop, and taken to hold for every pass.
    const double quads = static_cast<double>(live_quads(world));
    state.counters["live_quads"] = quads;
    // Total time over quads times passes: 60,000 ns a pass with 1,000 quads gives 60.
    state.counters["ns_per_particle"] = ns / (quads * static_cast<double>(state.iterations()));
}

void particle_frame(benchmark::State& state) {
    App app;
    World& world = scene(app).world();
    // Read after scene has returned, so texture loading and the warm-up stay out of the processor
    // time.
    const double cpu_before = bench_frames::process_cpu_ms();
    for (auto _ : state) {
        world.resource_mut<combat::RunState>().elapsed += 1.0f / 60.0f;
        app.update();
    }
    state.counters["live_quads"] = static_cast<double>(live_quads(world));
    state.counters["draw_calls"] = world.resource<RenderStats>().draw_calls;
    state.counters["cpu_ms_per_frame"] =
        (bench_frames::process_cpu_ms() - cpu_before) / static_cast<double>(state.iterations());
    // The screenshot is only a request put into the world; the three untimed updates below give it
    // frames in which to be taken and saved.
    world.spawn(Screenshot::primary_window().save_to_disk(bench_frames::bench_folder() / "effects_particles.png"));
    for (int i = 0; i < 3; ++i) app.update();
}

BENCHMARK(particle_update)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
// Real time matters here because the rasterizer's threads do much of the work, and the main
// thread's processor time would miss it.
BENCHMARK(particle_frame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
