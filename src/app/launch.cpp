#include "app/launch.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/config_files.hpp"
#include "app/loading.hpp"
#include "app/menu_layout.hpp"
#include "app/packed_assets.hpp"
#include "app/phases.hpp"
#include "app/probe_status.hpp"
#include "app/runtime.hpp"
#include "app/scene_setup.hpp"
#include "app/settings.hpp"
#include "app/startup_watchers.hpp"
#include "armory/armory.hpp"
#include "combat/combat_calls.hpp"
#include "effects/ability_visuals.hpp"
#include "effects/combat_particles.hpp"
#include "effects/damage_numbers.hpp"
#include "effects/vanilla_effects.hpp"
#include "engine/app.hpp"
#include "engine/assets/asset_plugin.hpp"
#include "engine/audio/audio_plugin.hpp"
#include "engine/input/input_plugin.hpp"
#include "engine/log.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/ui_plugin.hpp"
#include "engine/window/window_plugin.hpp"
#include "hud/hud.hpp"
#include "hud/inventory.hpp"
#include "hud/toasts.hpp"
#include "meta/meta_progress.hpp"
#include "meta/skins.hpp"
#include "preview/preview.hpp"
#include "run_world/forest_runtime.hpp"
#include "run_world/music.hpp"
#include "scene/combat_runtime.hpp"
#include "scene/gameplay.hpp"
#include "scene/simulation_hold.hpp"
#include "support/save_lock.hpp"
#include "updater/updater.hpp"
#include "updater/updater_native.hpp"
#include "world/graphics.hpp"
#include "world/texture_lookup.hpp"

namespace launch {

namespace {

// --- modes served by other parts of the program -----------------------------------
// Each answers nothing when its mode is not selected, else the exit code.

std::optional<int> apply_pending_update(const Arguments& args) { return updater_native::apply_pending_update(args); }

// An update killed half-way is finished or undone before anything else reads the installation.
void repair_interrupted_update() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) updater_native::repair_interrupted_updates(executable.parent_path());
}

std::optional<int> run_update_probe(const Arguments& args) { return updater_native::run_update_probe(args); }

// --- start-up steps ------------------------------------------------------------------

ImportedAssets checked_game_files() {
    auto manifest = verify_game_files();
    if (!manifest) runtime::fail_startup("Game files are not ready: " + manifest.error() + "\n" + INSTALL_HINT);
    return std::move(*manifest);
}

combat::CombatConfig loaded_combat_config() {
    auto config = config_files::load_combat_config();
    if (!config) runtime::fail_startup("Invalid combat configuration: " + config.error());
    return std::move(*config);
}

// The first run state; the loaded forest data replaces the built-in copy, so
// config/forest.json governs this run and, through the state's copy, later ones.
combat::RunState first_run_state(const combat::CombatConfig& config, const LaunchOptions& options) {
    combat::RunState state = combat::new_run_state(config, combat_calls::table());
    auto forest = config_files::load_forest_data();
    if (!forest) runtime::fail_startup("Forest data: " + forest.error());
    state.forest = std::move(*forest);
    // The smoke test and the benchmark run the simulation's arena mode.
    state.mode = options.smoke_test || options.benchmark ? combat::RunMode::Arena : combat::RunMode::Forest;
    state.seed = choose_seed(options, wall_clock_milliseconds());
    state.rng = random_state_for(state.seed);
    return state;
}

void create_capture_folder(const LaunchOptions& options) {
    std::error_code error;
    std::filesystem::create_directories(options.capture.parent_path(), error);
    if (error)
        runtime::fail_startup("Create screenshot directory: " + options.capture.parent_path().string() + ": " +
                              error.message());
}

// --- the application -----------------------------------------------------------------

// The file log of this process: a copy that only reads the saves keeps its own, so the
// running owner's latest.log keeps its start-up lines.
std::string log_file_name() {
    return save_lock::held_elsewhere() ? runtime::second_copy_log(::getpid()) : std::string(runtime::LATEST_LOG);
}

// Console output on standard error (plain under NO_COLOR) and the file log in logs/.
void configure_log() {
    spdlog::sink_ptr console;
    const char* no_color = std::getenv("NO_COLOR");
    if (no_color && *no_color) {
        console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    } else {
        console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    }
    std::vector<spdlog::sink_ptr> sinks{console};
    if (auto file = runtime::file_log_layer(log_file_name())) sinks.push_back(file);
    auto logger = std::make_shared<spdlog::logger>("tellwick", sinks.begin(), sinks.end());
    logger->flush_on(spdlog::level::info);
    spdlog::set_default_logger(logger);
}

engine::WindowLoopSettings loop_settings(const WindowPlan& plan) {
    return plan.continuous_when_unfocused ? engine::WindowLoopSettings::continuous()
                                          : engine::WindowLoopSettings::game();
}

engine::WindowSettings primary_window(const WindowPlan& plan) {
    engine::WindowSettings window;
    window.title = WINDOW_TITLE;
    window.resolution.width = static_cast<float>(plan.width);
    window.resolution.height = static_cast<float>(plan.height);
    if (plan.fixed_scale_factor) window.resolution.scale_factor_override = 1.0f;
    // A fixed size is measured or captured at exactly that size, display or not.
    window.fit_to_display = !plan.fixed_scale_factor;
    window.present_mode = plan.vsync ? engine::PresentMode::AutoVsync : engine::PresentMode::AutoNoVsync;
    return window;
}

// The start-up resources, before any plugin is added.
void insert_startup_resources(engine::App& app, Startup& startup) {
    app.insert_resource(loop_settings(startup.window));
    app.insert_resource(startup.options);
    app.insert_resource(std::move(startup.combat_config));
    app.insert_resource(startup.run_options);
    app.insert_resource(std::move(startup.profile));
    app.insert_resource(std::move(startup.run_state));
    app.insert_resource(std::move(startup.imported));
    app.insert_resource(ProbeStatus{});
    // The scene tests pose a frozen run; the menu tests play theirs (the armory walk fights in it).
    simulation_hold::SimulationHold hold;
    hold.set(simulation_hold::POSED_SCENE, startup.options.scene_test, false);
    app.insert_resource(hold);
    // Automated runs count frames, not the machine's speed: a slow software
    // renderer and a fast card reach the same states in the same frames.
    if (startup.options.any_test_flag())
        app.world().resource_mut<engine::Time<engine::Virtual>>().set_fixed_frame(
            engine::duration_from_secs(AUTOMATED_FRAME_SECONDS));
    // Test runs and --mute are silent; the audio plugin keeps what is inserted here.
    app.insert_resource(engine::GlobalVolume{engine::Volume::linear(startup.global_volume)});
    app.insert_resource(engine::SpatialScale{1.0f});
    app.insert_resource(engine::ClearColor{engine::Color::srgb(0.38f, 0.48f, 0.59f)});
    app.insert_resource(engine::AmbientLight{engine::Color::srgba(0.80f, 0.86f, 0.94f, 1.0f), 400.0f, true});
}

// The engine's own plugins, configured for this game.
void add_engine_plugins(engine::App& app, const Startup& startup) {
    configure_log();
    app.add_plugins(engine::WindowPlugin{primary_window(startup.window), loop_settings(startup.window)},
                    engine::InputPlugin{}, engine::AssetPlugin{(runtime::base_dir() / "assets").string()},
                    engine::ImagePlugin::default_nearest(), engine::RenderPlugin{}, engine::UiPlugin{},
                    engine::AudioPlugin{});
}

}  // namespace

void add_game_plugins(engine::App& app, const TestModes& tests) {
    phases::configure(app);
    app.add_plugins(gameplay::GameplayPlugin{}, combat_runtime::CombatPlugin{}, hud::HudPlugin{},
                    inventory::InventoryPlugin{}, vanilla_effects::VanillaEffectsPlugin{},
                    damage_numbers::DamageNumbersPlugin{}, forest_runtime::ForestRuntimePlugin{}, music::MusicPlugin{},
                    settings::SettingsPlugin{});
    tests.add_plugin(app);
    app.add_plugins(meta_progress::MetaPlugin{}, armory::ArmoryPlugin{}, preview::PreviewPlugin{}, skins::SkinPlugin{},
                    toasts::ToastPlugin{}, loading::LoadingPlugin{}, combat_particles::CombatParticlesPlugin{},
                    ability_visuals::AbilityVisualsPlugin{}, graphics::GraphicsPlugin{}, updater::UpdatePlugin{},
                    menu_layout::MenuLayoutPlugin{});
    tests.add_scene_tests(app);
}

namespace {

// Builds the engine application from the start-up decisions and runs it
// until it is asked to end; its exit code is the process's.
int run_application(Startup startup, const TestModes& tests) {
    engine::App app;
    app.insert_resource(engine::AssetSourceReader{packed_assets::PackedAssetReader{}});
    insert_startup_resources(app, startup);
    add_engine_plugins(app, startup);
    add_game_plugins(app, tests);
    add_scene_setup(app);
    add_startup_watchers(app);
    engine::module_log("launch")->info("Started with {} game textures, seed {}",
                                       app.world().resource<ImportedAssets>().textures.size(),
                                       app.world().resource<combat::RunState>().seed);
    app.insert_resource(LaunchOffset{});
    return app.run();
}

}  // namespace

int run(int argc, char** argv, const TestModes& tests) {
    Arguments args(argv, argv + argc);

    if (auto code = apply_pending_update(args)) return *code;
    repair_interrupted_update();
    if (auto code = run_update_probe(args)) return *code;
    if (has_option(args, "--build-info")) {
        std::printf("%s\n", VERSION);
        return 0;
    }
    if (has_option(args, "--validate-forest")) return tests.run_headless_forest(args) ? 0 : 1;

    Startup startup;
    startup.imported = checked_game_files();
    startup.options = read_launch_options(args, runtime::base_dir());
    // In a test mode a lookup that escaped the check is our bug: it stops at once.
    std::vector<std::string> shipped;
    for (const auto& [key, texture] : startup.imported.textures) shipped.push_back(key);
    texture_lookup::set_strict(startup.options.any_test_flag(), std::move(shipped));
    startup.combat_config = loaded_combat_config();
    startup.run_state = first_run_state(startup.combat_config, startup.options);
    create_capture_folder(startup.options);
    // Test modes get a fresh profile and never read save/profile.json; outside them
    // the first run takes the saved profile's last run options.
    if (!startup.options.any_test_flag()) save_lock::claim_save_folder();
    startup.profile = profile::startup_store(startup.options);
    startup.run_options =
        startup.options.simulation_test() ? run_rules::RunOptions{} : startup.profile.data.last_options;
    startup.global_volume = global_volume(startup.options, args);
    startup.window = window_plan(args);
    return run_application(std::move(startup), tests);
}

}  // namespace launch
