/*
 * Builds the start scene in one start-up system and leaves the glade's meshes to a second system
 * that runs at the start of each frame. The start-up system first loads the texture table, from
 * which the materials, mob assets, run objects and HUD all take their handles. It also generates
 * the forest layout and queues a GladeToBuild resource holding a copy of that table. The second
 * system waits for both resources, builds the glade on its second such run and removes the
 * request.
 */
#include "app/scene_setup.hpp"

#include <spdlog/spdlog.h>

#include <glm/gtc/quaternion.hpp>

#include "app/game_files_check.hpp"
#include "app/loading.hpp"
#include "app/phases.hpp"
#include "app/runtime.hpp"
#include "engine/assets/asset_server.hpp"
#include "engine/prelude.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/text.hpp"
#include "hud/hud.hpp"
#include "meta/run_results.hpp"
#include "run/physics.hpp"
#include "run_world/forest_runtime.hpp"
#include "scene/combat_runtime.hpp"
#include "scene/gameplay.hpp"
#include "world/forest_map.hpp"
#include "world/forest_world.hpp"
#include "world/geometry.hpp"
#include "world/graphics.hpp"
#include "world/texture_lookup.hpp"

namespace launch {

// The sky's cloud layer and sun disc, the player's skin and sword.
const texture_lookup::Declared scene_textures{"clouds", "sun", "player", "sword"};

namespace {

constexpr const char* INTERFACE_FONT = "tellwick/font/vanilla.ttf";

using Materials = engine::Assets<engine::StandardMaterial>;
using Meshes = engine::Assets<engine::Mesh>;

// Starts a load for every imported texture and records the handles twice: by key in the returned
// table, and as a flat list in `imported`. The list is cleared first, so a repeated call does not
// add to old handles.
texture_lookup::Textures load_texture_table(engine::AssetServer& loader, ImportedAssets& imported) {
    texture_lookup::Textures table;
    for (const auto& [key, record] : imported.textures) table.set(key, loader.load<engine::Image>(record.path));
    imported.texture_handles.clear();
    for (const auto& [key, handle] : table) imported.texture_handles.push_back(handle);
    return table;
}

// Texture colour times white, both sides drawn.
engine::StandardMaterial textured(const texture_lookup::Textures& textures, const char* key) {
    engine::StandardMaterial material;
    material.base_color = engine::Color::white();
    material.base_color_texture = texture_lookup::require(textures, key);
    // An empty cull mode means neither side is culled, so flat shapes such as the cloud face show
    // from below and above.
    material.cull_mode.reset();
    return material;
}

// All four handles have the same type and scene_materials fills them by position, so reordering
// these members without its return statement still compiles and swaps the materials.
struct SceneMaterials {
    engine::Handle<engine::StandardMaterial> player_skin;
    engine::Handle<engine::StandardMaterial> held_sword;
    engine::Handle<engine::StandardMaterial> clouds;
    engine::Handle<engine::StandardMaterial> sun_disc;
};

// Skin, sword and clouds use a 0.5 alpha cutoff, so a texel is either drawn or dropped and needs
// no blending order. The sun disc is additive instead: its dark texels add nearly nothing to the
// sky behind. Clouds and sun also skip fog, which at their distance could hide them.
SceneMaterials scene_materials(Materials& materials, const texture_lookup::Textures& textures) {
    engine::StandardMaterial skin = textured(textures, "player");
    skin.perceptual_roughness = 1.0f;
    skin.reflectance = 0.0f;
    skin.alpha_mode = engine::AlphaMode::mask(0.5f);

    engine::StandardMaterial sword = textured(textures, "sword");
    sword.alpha_mode = engine::AlphaMode::mask(0.5f);
    sword.unlit = true;

    engine::StandardMaterial clouds = textured(textures, "clouds");
    clouds.alpha_mode = engine::AlphaMode::mask(0.5f);
    clouds.unlit = true;
    clouds.fog_enabled = false;

    engine::StandardMaterial sun = textured(textures, "sun");
    sun.emissive = engine::Color::linear_rgb(1.4f, 1.25f, 1.0f);
    sun.alpha_mode = engine::AlphaMode::add();
    sun.unlit = true;
    sun.fog_enabled = false;

    return {materials.add(std::move(skin)), materials.add(std::move(sword)), materials.add(std::move(clouds)),
            materials.add(std::move(sun))};
}

// The disc's material handle is given twice, to the mesh and to the SunDisc component, and both
// must name the same material for a change made through the component to show.
void spawn_sky(engine::Commands& commands, Meshes& meshes, const SceneMaterials& materials) {
    commands.spawn(engine::Name("Cloud layer"), engine::Mesh3d{meshes.add(cloud_layer_mesh())},
                   engine::MeshMaterial3d{materials.clouds}, engine::Transform::identity());
    commands.spawn(engine::Name("Sun disc"),
                   engine::Mesh3d{meshes.add(engine::Mesh::rectangle(SUN_DISC_SIZE, SUN_DISC_SIZE))},
                   engine::MeshMaterial3d{materials.sun_disc}, graphics::SunDisc{materials.sun_disc},
                   sun_transform(SUN_DISC_DISTANCE));
}

void spawn_sun_light(engine::Commands& commands) {
    engine::DirectionalLight light;
    light.color = engine::Color::srgb(1.0f, 0.89f, 0.75f);
    light.illuminance = 11000.0f;
    light.shadows_enabled = true;
    light.shadow_depth_bias = 0.02f;
    light.shadow_normal_bias = 1.8f;
    // Two cascades share the shadow range: the first reaches 16 units from the camera and the
    // second carries on to 80, past which the sun casts no shadows. Raising the maximum spreads
    // the second cascade's texels over more ground.
    engine::CascadeShadowConfigBuilder cascades;
    cascades.num_cascades = 2;
    cascades.minimum_distance = 0.1f;
    cascades.maximum_distance = 80.0f;
    cascades.first_cascade_far_bound = 16.0f;
    cascades.overlap_proportion = 0.2f;
    commands.spawn(engine::Name("Sun"), light, cascades.build(), graphics::Sun{}, sun_transform(SUN_LIGHT_DISTANCE));
}

void spawn_main_camera(engine::Commands& commands) {
    engine::PerspectiveProjection projection;
    // In radians: 70 degrees.
    projection.fov = 1.2217305f;
    projection.near = 0.1f;
    projection.far = 1000.0f;
    commands.spawn(engine::Name("Main camera"), engine::Camera3d{}, engine::Camera{}, engine::Hdr{},
                   engine::Projection{projection}, engine::Tonemapping::AgX, engine::DebandDither::Disabled,
                   engine::ShadowFilteringMethod::Gaussian,
                   engine::ColorGrading::with_exposure_and_saturation(-0.12f, 0.94f), engine::Transform::identity());
}

// The glade's chunk meshes are the heaviest part of the scene: they are built
// at the start of the second frame, so that the first one (the loading
// screen) is on the window at once. The screen covers the glade until then.
struct GladeToBuild {
    texture_lookup::Textures textures;
};

void build_glade_system(engine::Commands commands, engine::OptionalRes<GladeToBuild> pending,
                        engine::OptionalRes<forest_map::ForestLayout> layout, engine::ResMut<Meshes> meshes,
                        engine::ResMut<Materials> materials, engine::Local<std::uint32_t> frames) {
    // The order of the tests matters: the counter rises only in runs where both resources exist.
    // After start-up it reads 1 in the first frame, which returns, and 2 in the second, which
    // builds. It is never reset, so a GladeToBuild inserted later is served on the next run
    // without a wait.
    if (!pending || !layout || ++*frames < 2) return;
    forest_world::build_forest_world(commands, *meshes, *materials, pending->textures, *layout);
    // Without this removal the glade would be built again every frame.
    commands.remove_resource<GladeToBuild>();
}

// Runs once at start-up. Block world and image store are optional, so the scene can also be built
// in an app that has neither.
void scene_setup_system(engine::Commands commands, engine::ResMut<ImportedAssets> imported,
                        engine::ResMut<engine::AssetServer> loader, engine::ResMut<Meshes> meshes,
                        engine::ResMut<Materials> materials, engine::OptionalResMut<physics::BlockWorld> blocks,
                        engine::OptionalResMut<engine::Assets<engine::Image>> images) {
    // The textures and sounds decode on worker threads from here on, so the
    // loading screen is drawn at once and its bar moves as they arrive.
    loader->set_worker_threads(engine::default_load_worker_count());
    const texture_lookup::Textures textures = load_texture_table(*loader, *imported);

    physics::BlockWorld own_blocks;
    // The map is written into the app's block world when there is one, otherwise into the local
    // one, which becomes the resource near the end of this function.
    physics::BlockWorld& block_world = blocks ? *blocks : own_blocks;
    forest_map::ForestLayout layout = forest_map::generate_forest_map(block_world);
    // The table is copied here, as the calls below still read it.
    commands.insert_resource(GladeToBuild{textures});

    const SceneMaterials scene = scene_materials(*materials, textures);
    spawn_sky(commands, *meshes, scene);
    gameplay::spawn_player(commands, *meshes, scene.player_skin, scene.held_sword,
                           texture_lookup::require(textures, "sword"));
    commands.insert_resource(combat_runtime::build_enemy_assets(commands, *meshes, *materials, textures));

    auto loaded = forest_runtime::load_run_assets(*materials, *meshes, *loader, textures);
    // fail_startup never returns, so `loaded` holds a value from here on.
    if (!loaded) runtime::fail_startup(loaded.error());
    forest_runtime::ObjectModels models = std::move(*loaded);
    // The sound handles are copied out before `models` is moved into its resource; after the move
    // the map could no longer be relied on.
    imported->sound_handles.clear();
    for (const auto& [name, handle] : models.sounds) imported->sound_handles.push_back(handle);
    commands.insert_resource(std::move(models));

    const auto font = loader->load<engine::Font>(INTERFACE_FONT);
    imported->font = font;
    loading::spawn_loading_screen(commands, font);
    engine::Assets<engine::Image> no_store;  // tests without an image store
    hud::build_hud(commands, images ? *images : no_store, textures, font, run_results::spawn_results_screen);
    // Moved only now, when nothing below uses `block_world`, which may refer to this object.
    if (!blocks) commands.insert_resource(std::move(own_blocks));
    commands.insert_resource(std::move(layout));

    spawn_sun_light(commands);
    spawn_main_camera(commands);
    spdlog::info("FOREST_SCENE_CREATED: {} textures, {} sound mappings", imported->texture_handles.size(),
                 imported->sound_handles.size());
}

}  // namespace

// The direction has length 1, so `distance` is the true distance from the origin: the disc at 260
// stands about 88 units high, the light at 100 about 34. Disc and light share the direction, so
// shadows fall away from the visible sun. The up vector works because the direction is not
// vertical.
engine::Transform sun_transform(float distance) {
    const glm::vec3 direction(SUN_DIRECTION[0], SUN_DIRECTION[1], SUN_DIRECTION[2]);
    return engine::Transform::from_translation(direction * distance).looking_at(glm::vec3(0.0f), glm::vec3(0, 1, 0));
}

engine::Mesh cloud_layer_mesh() {
    geometry::MeshParts parts;
    geometry::push_box_face(parts, glm::vec3(0.0f, CLOUD_HEIGHT, 0.0f), glm::vec3(CLOUD_SPAN, 1.0f, CLOUD_SPAN), 5,
                            geometry::TextureRect{0.0f, 0.0f, 1.0f, 1.0f});
    // Only the colour channels are scaled; alpha stays as it was, so the material's cutoff is not
    // affected.
    for (glm::vec4& colour : parts.colours) colour = glm::vec4(glm::vec3(colour) * 1.05f, colour.a);
    return geometry::build_mesh(std::move(parts));
}

void add_scene_setup(engine::App& app) {
    app.add_systems(engine::Startup, scene_setup_system | engine::in_set<phases::Setup>());
    // Stays registered for the whole run and returns at once while no GladeToBuild exists.
    app.add_systems(engine::First, build_glade_system | engine::in_set<phases::Setup>());
}

}  // namespace launch
