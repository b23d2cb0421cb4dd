/*
 * Checks the start of the game, from the scene set-up through asset readiness to the moment the
 * loading screen goes. Most tests build a small headless App, insert the resources the systems
 * read, and drive it by calling update once per frame; two others run the real program on a copied
 * installation and read its log and exit code. ProbeStatus links the stages: note_asset_progress
 * sets its progress and ready, the loading bar follows them, and presented turns true once the
 * screen has been up for twelve ready frames.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/game_files_check.hpp"
#include "app/loading.hpp"
#include "app/packed_assets.hpp"
#include "app/probe_status.hpp"
#include "app/runtime.hpp"
#include "app/scene_setup.hpp"
#include "app/startup_watchers.hpp"
#include "app_fixtures.hpp"
#include "engine/assets/asset_plugin.hpp"
#include "engine/assets/asset_server.hpp"
#include "engine/prelude.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/text.hpp"
#include "hud/hud.hpp"
#include "run_world/forest_runtime.hpp"
#include "world/forest_map.hpp"
#include "world/graphics.hpp"

namespace {

using namespace app_fixtures;
using nlohmann::json;

// --- the scene set-up inside a headless application ----------------------------------------------

// Every texture the scene and its builders look up, at a made-up path: the
// images are only requested, and fail to load without a loader.
launch::ImportedAssets fixture_manifest() {
    launch::ImportedAssets imported;
    for (auto key : launch::REQUIRED_TEXTURES)
        imported.textures[std::string(key)] = {"tellwick/" + std::string(key) + ".png", 16, 16};
    // A key found in both lists is written twice with the same record, so the overlap does no
    // harm.
    for (const auto& key : launch::looked_up_textures())
        imported.textures[std::string(key)] = {"tellwick/" + std::string(key) + ".png", 16, 16};
    return imported;
}

// An app that has already run its first frame when the constructor returns, so tests can look up
// the spawned entities at once. The asset stores and the manifest go in before that update because
// the set-up works on them.
struct SceneApp {
    engine::App app;
    SceneApp() {
        // The run world reads the audio manifest from the base folder, which is
        // the test program's: lend it the built game's assets.
        std::error_code ignored;
        // Several tests make a SceneApp, and the link from an earlier one may still be there. The
        // error is dropped for that reason.
        fs::create_directory_symlink(fs::path(GAME_BASE_DIR) / "assets", runtime::base_dir() / "assets", ignored);
        app.init_resource<engine::AssetServer>();
        app.init_resource<engine::Assets<engine::Mesh>>();
        app.init_resource<engine::Assets<engine::StandardMaterial>>();
        app.insert_resource(fixture_manifest());
        launch::add_scene_setup(app);
        app.update();
    }
    // Returns the first entity with that name. ASSERT macros need a void function, so a missing
    // name is reported with ADD_FAILURE and a default Entity is returned.
    engine::Entity named(const std::string& name) {
        for (auto [entity, label] : app.world().query<engine::Entity, const engine::Name&>())
            if (label.value == name) return entity;
        ADD_FAILURE() << "no entity named " << name;
        return {};
    }
};

TEST(scene_setup, spawns_sky_loading_screen_sun_and_camera_in_that_order) {
    SceneApp scene;
    const engine::Entity clouds = scene.named("Cloud layer");
    const engine::Entity disc = scene.named("Sun disc");
    const engine::Entity loading_root = scene.named("Loading screen");
    const engine::Entity sun = scene.named("Sun");
    const engine::Entity camera = scene.named("Main camera");
    // Commands spawn in the order they were queued.
    EXPECT_LT(clouds.index, disc.index);
    // Neighbours are compared in turn, and together the four comparisons fix the whole order.
    EXPECT_LT(disc.index, loading_root.index);
    EXPECT_LT(loading_root.index, sun.index);
    EXPECT_LT(sun.index, camera.index);

    engine::World& world = scene.app.world();
    EXPECT_TRUE(world.contains_resource<forest_map::ForestLayout>());
    EXPECT_TRUE(world.contains_resource<hud::IconCache>());
    const auto& imported = world.resource<launch::ImportedAssets>();
    // One handle for each texture shows that all were requested, though none of the made-up paths
    // can load.
    EXPECT_EQ(imported.texture_handles.size(), imported.textures.size());
    EXPECT_TRUE(imported.font.has_value());
    EXPECT_TRUE(world.has<graphics::Sun>(sun));
    EXPECT_TRUE(world.has<graphics::SunDisc>(disc));
}

TEST(scene_setup, places_the_sun_disc_and_the_cloud_layer) {
    SceneApp scene;
    engine::World& world = scene.app.world();
    const engine::Transform& disc = *world.get<engine::Transform>(scene.named("Sun disc"));
    // The height over the distance is 88.378 / 260 = 0.34, which puts the sun about 20 degrees
    // above the horizon.
    EXPECT_NEAR(glm::length(disc.translation), 260.0f, 1e-3f);
    EXPECT_NEAR(disc.translation.y, 88.378f, 1e-2f);
    // The disc faces the origin: its local +z (the rectangle's front) points away from it, -z at it.
    const glm::vec3 facing = disc.rotation * glm::vec3(0, 0, -1);
    // Both vectors have length 1, so their dot product is 1 only when they point the same way.
    EXPECT_NEAR(glm::dot(facing, -glm::normalize(disc.translation)), 1.0f, 1e-4f);
    // 14 across, seen from 260 away: about three degrees of sky.
    const auto& disc_mesh =
        *world.resource<engine::Assets<engine::Mesh>>().get(world.get<engine::Mesh3d>(scene.named("Sun disc"))->handle);
    ASSERT_EQ(disc_mesh.positions()->size(), 4u);
    // The corners lie at plus or minus 7 around the centre. Taking absolute values leaves the
    // order of the corners free.
    for (const glm::vec3& p : *disc_mesh.positions()) {
        EXPECT_FLOAT_EQ(std::abs(p.x), 7.0f);
        EXPECT_FLOAT_EQ(std::abs(p.y), 7.0f);
        EXPECT_FLOAT_EQ(p.z, 0.0f);
    }

    const engine::Mesh cloud = launch::cloud_layer_mesh();
    ASSERT_EQ(cloud.positions()->size(), 4u);
    // A flat square 256 on a side, centred over the origin at height 127.5.
    for (const glm::vec3& p : *cloud.positions()) {
        EXPECT_FLOAT_EQ(p.y, 127.5f);
        EXPECT_FLOAT_EQ(std::abs(p.x), 128.0f);
        EXPECT_FLOAT_EQ(std::abs(p.z), 128.0f);
    }
    ASSERT_EQ(cloud.normals()->size(), 4u);
    ASSERT_EQ(cloud.colors()->size(), 4u);
    // The layer is seen from below, so its normals point down.
    for (const glm::vec3& n : *cloud.normals()) EXPECT_EQ(n, glm::vec3(0, -1, 0));
    for (const glm::vec4& c : *cloud.colors()) EXPECT_FLOAT_EQ(c.r, 0.5f * 1.05f);

    const engine::DirectionalLight& light = *world.get<engine::DirectionalLight>(scene.named("Sun"));
    EXPECT_FLOAT_EQ(light.illuminance, 11000.0f);
    const engine::CascadeShadowConfig& cascades = *world.get<engine::CascadeShadowConfig>(scene.named("Sun"));
    // Each bound is the far end of a shadow cascade: the first reaches 16, and the second goes on
    // from there to 80.
    ASSERT_EQ(cascades.bounds.size(), 2u);
    EXPECT_FLOAT_EQ(cascades.bounds.front(), 16.0f);
    EXPECT_FLOAT_EQ(cascades.bounds.back(), 80.0f);
}

// --- asset readiness and the loading bar ---------------------------------------------------------

TEST(asset_watch, readiness_waits_for_every_asset_and_the_minimum_time) {
    // One call of note_asset_progress: the counts and elapsed seconds put in, then the ready flag
    // and progress expected back.
    struct Case {
        std::size_t total, loaded;
        float real_seconds;
        bool ready;
        float progress;
    };
    // With all 11 loaded, 2.49 s is too early and 2.5 s is enough, so the limit itself counts.
    // With 10 of 11, even 30 s does not help. With nothing to load the time alone decides, and
    // progress is 0 instead of the undefined 0 / 0.
    for (const Case& c :
         {Case{11, 11, 1.0f, false, 1.0f}, Case{11, 11, 2.49f, false, 1.0f}, Case{11, 11, 2.5f, true, 1.0f},
          Case{11, 10, 30.0f, false, 10.0f / 11.0f}, Case{0, 0, 3.0f, true, 0.0f}}) {
        // The status is new for each case, so "is ready" and "became ready in this call" must
        // agree.
        launch::ProbeStatus status;
        const bool became_ready = launch::note_asset_progress(status, {c.total, c.loaded, {}}, c.real_seconds);
        EXPECT_EQ(status.ready, c.ready) << c.loaded << "/" << c.total << " at " << c.real_seconds;
        EXPECT_EQ(became_ready, c.ready);
        EXPECT_FLOAT_EQ(status.progress, c.progress);
    }
}

TEST(asset_watch, the_reference_capture_waits_for_frames_seconds_and_the_scenario) {
    // Starts from a status where 180 frames and 10 s are just enough, then takes away one
    // condition at a time: the scenario, one frame, and finally the fact that nothing was captured
    // yet.
    launch::ProbeStatus status;
    status.ready = true;
    status.frames = 180;
    status.seconds = 10.0f;
    EXPECT_TRUE(launch::capture_due(status, true));
    EXPECT_FALSE(launch::capture_due(status, false));
    status.frames = 179;
    EXPECT_FALSE(launch::capture_due(status, true));
    // Puts the frame count back, so the captured flag alone is what stops the next call.
    status.frames = 180;
    status.captured = true;
    EXPECT_FALSE(launch::capture_due(status, true));
}

TEST(loading_screen, the_bar_fills_its_last_five_percent_over_twelve_ready_frames) {
    // Until ready the bar shows 95 times the progress: 0.5 gives 47.5. After that it is 95 + 5 * n
    // / 12 for ready frame n, so n = 1 gives 95.4167 and n = 12 gives 100, where it stays. The
    // progress argument no longer matters then.
    EXPECT_FLOAT_EQ(loading::bar_percent(false, 0, 0.5f), 47.5f);
    EXPECT_NEAR(loading::bar_percent(true, 1, 0.0f), 95.4167f, 1e-3f);
    EXPECT_NEAR(loading::bar_percent(true, 2, 0.0f), 95.8333f, 1e-3f);
    EXPECT_FLOAT_EQ(loading::bar_percent(true, 12, 0.0f), 100.0f);
    EXPECT_FLOAT_EQ(loading::bar_percent(true, 40, 0.0f), 100.0f);
    EXPECT_EQ(loading::label_text(false, 0.5f), "Loading resources... 50%");
    EXPECT_EQ(loading::label_text(false, 0.42f), "Loading resources... 42%");
    EXPECT_EQ(loading::label_text(true, 0.42f), "Preparing menu...");
}

// A normal start on the game's own files, read at most one per frame: the
// loads must reach the store over the frames, not all before the first, so
// the bar shows them arriving.
TEST(loading_screen, the_bar_moves_as_the_assets_arrive) {
    // Shared by the test's thread and whichever thread reads files, with permits guarded by the
    // mutex. The one condition variable serves both directions: a reader waits for a permit, and
    // the test waits until the permits are used up.
    struct Pace {
        std::mutex mutex;
        std::condition_variable changed;
        int permits = 0;
    };
    // The reader holds its own share of the Pace, so it stays valid for as long as any copy of the
    // reader exists.
    auto pace = std::make_shared<Pace>();
    // A read waits for its frame; a loader that reads in the frame itself
    // would wait in vain, so the wait is short and the read goes on.
    engine::AssetReader paced =
        [pace, files = engine::disk_asset_reader(fs::path(GAME_BASE_DIR) / "assets")](std::string_view path) {
            {
                // The lock covers only the taking of a permit. The file itself is read after this
                // block, so a slow read does not hold up the frame loop.
                std::unique_lock lock(pace->mutex);
                if (pace->changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return pace->permits > 0; }))
                    --pace->permits;
                // Wakes the test's thread, which may be waiting for the permits to reach zero.
                pace->changed.notify_all();
            }
            return files(path);
        };
    std::error_code ignored;
    fs::create_directory_symlink(fs::path(GAME_BASE_DIR) / "assets", runtime::base_dir() / "assets", ignored);
    auto imported = launch::verify_game_files_in(GAME_BASE_DIR, packed_assets::PackageState{});
    // The manifest is moved out of this result further down, so the test has to stop here if there
    // is none.
    ASSERT_TRUE(imported.has_value()) << imported.error();

    engine::App app;
    // Inserted ahead of AssetPlugin, so the paced reader is already in place when the plugin is
    // added.
    app.insert_resource(engine::AssetSourceReader{paced});
    app.add_plugins(engine::AssetPlugin{});
    engine::register_asset_type<engine::Font>(app);
    // Readiness waits for every asset, the font included, and a font cannot load without a loader
    // for its ending.
    app.world().resource_mut<engine::AssetServer>().register_loader<engine::Font>(
        {"ttf"}, [](std::span<const std::uint8_t> bytes, std::string_view) {
            return engine::Font::from_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        });
    app.insert_resource(launch::LaunchOptions{});
    app.insert_resource(launch::ProbeStatus{});
    app.insert_resource(std::move(*imported));
    app.add_plugins(loading::LoadingPlugin{});
    launch::add_scene_setup(app);
    launch::add_startup_watchers(app);

    // A set keeps each width once, so frames in which the bar stands still add nothing.
    std::set<float> widths;
    // A load that never finishes fails the checks below after a minute instead of hanging the test
    // run.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!app.world().resource<launch::ProbeStatus>().ready && std::chrono::steady_clock::now() < give_up) {
        app.update();
        // Widths count only while the status is not ready. The last five percent move by frame
        // count and would say nothing about assets arriving.
        for (const engine::Node& bar : app.world().query<const engine::Node&, engine::With<loading::LoadingBar>>())
            if (!app.world().resource<launch::ProbeStatus>().ready) widths.insert(bar.width.value);
        // After each frame one more read is let through, and the loop waits for it to be taken.
        // When no reader wants the permit, the wait ends after 50 ms and the frames go on, so the
        // minimum loading time can pass.
        std::unique_lock lock(pace->mutex);
        ++pace->permits;
        pace->changed.notify_all();
        pace->changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return pace->permits == 0; });
    }
    EXPECT_TRUE(app.world().resource<launch::ProbeStatus>().ready);
    // An empty and a full bar would already make two widths; a third one needs a step in between.
    EXPECT_GE(widths.size(), 3u) << "bar widths before ready: " << ::testing::PrintToString(widths);
}

// --- the real game on a copied installation ------------------------------------------------------

// An audio manifest of exactly 90 mappings, the last of them a missing file:
// the scene line names both counts, then the watcher ends the run.
TEST(scene_setup, logs_its_counts_and_a_broken_sound_ends_the_run) {
    Installation game;
    const fs::path audio = game.base() / "assets/tellwick/audio_manifest.json";
    json manifest = json::parse(read_file(audio));
    // Effect sounds go first: the voices, steps and music must stay for the start-up check.
    json sounds = manifest["sounds"];
    // The loop walks the manifest's own list but erases from the copy, which keeps the iterator
    // valid. It stops at 89 entries so that the missing file makes exactly 90.
    for (auto it = manifest["sounds"].begin(); it != manifest["sounds"].end() && sounds.size() > 89; ++it)
        if (it.key().starts_with("fx_")) sounds.erase(it.key());
    sounds["zz_missing"] = {{"path", "tellwick/sounds/zz_missing.ogg"}};
    manifest["sounds"] = sounds;
    write_file(audio, manifest.dump(2));
    // The count is taken from the installation's manifest, so the expected log line follows the
    // game's real textures.
    const std::size_t textures =
        json::parse(read_file(game.base() / "assets/tellwick/import_manifest.json"))["textures"].size();

    auto result = run_program(game.executable(), {"--menus-test"});
    EXPECT_NE(result.err.find("FOREST_SCENE_CREATED: " + std::to_string(textures) + " textures, 90 sound mappings"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("Failed to load sound: "), std::string::npos);
    EXPECT_EQ(result.exit_code, 1);
    // The run must end before the assets are reported as ready.
    EXPECT_EQ(result.err.find("FOREST_ASSETS_READY"), std::string::npos);
}

TEST(scene_setup, a_texture_that_cannot_be_decoded_ends_the_run_with_its_line) {
    Installation game;
    // The file begins with the PNG signature and has no valid image data after it, so it exists
    // and looks like a PNG but cannot be decoded.
    write_file(game.base() / "assets/tellwick/item/extra_broken.png", "\x89PNG\r\n\x1a\nbroken");
    const fs::path path = game.base() / "assets/tellwick/import_manifest.json";
    json manifest = json::parse(read_file(path));
    // Only textures listed in the manifest are requested, so the broken file needs an entry of its
    // own.
    manifest["textures"]["extra_broken"] = {{"path", "tellwick/item/extra_broken.png"}, {"width", 16}, {"height", 16}};
    write_file(path, manifest.dump(2));
    auto result = run_program(game.executable(), {"--menus-test"});
    EXPECT_NE(result.err.find("Failed to load texture: tellwick/item/extra_broken.png: "), std::string::npos)
        << result.err;
    EXPECT_EQ(result.exit_code, 1);
}

}  // namespace

#include "armory/armory.hpp"

namespace {

// The loading plugin without any scene or real assets. The status is ready from the start, so
// every update is a ready frame and the tests can count frames exactly.
struct LoadingApp {
    engine::App app;
    explicit LoadingApp(launch::LaunchOptions options, bool with_armory) {
        launch::ProbeStatus status;
        status.ready = true;
        app.insert_resource(status);
        app.insert_resource(options);
        app.init_resource<engine::Assets<engine::Font>>();
        if (with_armory) app.init_resource<armory::Armory>();
        app.add_plugins(loading::LoadingPlugin{});
        // The font handle has a fresh id with no font stored behind it, which is enough to spawn
        // the screen.
        app.add_systems(engine::Startup, [](engine::Commands commands) {
            loading::spawn_loading_screen(commands, engine::Handle<engine::Font>(engine::AssetId::next()));
        });
    }
    bool presented() const { return app.world().resource<launch::ProbeStatus>().presented; }
    // Counts the loading screens still in the world: 1 while it is shown, 0 once it has been
    // removed.
    std::size_t roots() {
        std::size_t count = 0;
        for (auto entity : app.world().query<engine::Entity, engine::With<loading::LoadingRoot>>()) {
            (void)entity;
            ++count;
        }
        return count;
    }
};

TEST(loading_screen, goes_in_the_twelfth_ready_frame) {
    LoadingApp loading({}, false);
    // Eleven updates leave the screen up, and the twelfth removes it, the same frame in which
    // bar_percent reaches 100.
    for (int frame = 1; frame <= 11; ++frame) loading.app.update();
    EXPECT_FALSE(loading.presented());
    EXPECT_EQ(loading.roots(), 1u);
    loading.app.update();
    EXPECT_TRUE(loading.presented());
    EXPECT_EQ(loading.roots(), 0u);
}

TEST(loading_screen, waits_for_the_armory_menu_only_in_runs_that_show_it) {
    LoadingApp ordinary({}, true);
    // Twenty frames are well past the usual twelve, so what holds the screen is the armory without
    // a root.
    for (int frame = 0; frame < 20; ++frame) ordinary.app.update();
    EXPECT_FALSE(ordinary.presented());
    // An empty entity is enough, since the wait only asks whether the menu has a root.
    ordinary.app.world().resource_mut<armory::Armory>().root = ordinary.app.world().spawn_empty();
    for (int frame = 0; frame < 12; ++frame) ordinary.app.update();
    EXPECT_TRUE(ordinary.presented());

    // A benchmark run has the same armory without a root, yet its screen goes after the usual
    // twelve frames.
    launch::LaunchOptions benchmark;
    benchmark.benchmark = true;
    LoadingApp bench(benchmark, true);
    for (int frame = 0; frame < 12; ++frame) bench.app.update();
    EXPECT_TRUE(bench.presented());
}

}  // namespace
