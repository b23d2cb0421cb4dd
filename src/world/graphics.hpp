#pragma once
// How the glade is lit and drawn: the display settings put into the
// renderer (sun, cascades, light shafts, post-processing), the sun disc's
// transparent texture, the lit and unlit material looks, the baked face
// shade of landscape chunks and the block textures' mip chains.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/vec4.hpp>

#include "app/probe_status.hpp"
#include "app/settings_action.hpp"
#include "app/settings_state.hpp"
#include "engine/app.hpp"
#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "engine/commands.hpp"
#include "engine/name.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/components.hpp"
#include "engine/render/light.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/post_effects.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/window/window.hpp"
#include "hud/icon_cache.hpp"
#include "hud/ui_state.hpp"
#include "preview/preview_camera.hpp"
#include "run/combat.hpp"
#include "run/physics.hpp"
#include "scene/gameplay_state.hpp"
#include "support/json_writer.hpp"
#include "world/forest_world.hpp"
#include "world/render_modes.hpp"

namespace engine {
class App;
}

namespace graphics {

struct Sun {};
struct SunDisc {
    engine::Handle<engine::StandardMaterial> material;
};
struct ShaftVolume {};

// The five display flags, in the order they are logged and compared.
struct DisplayFlags {
    bool shaders = false;
    bool soft_shadows = true;
    bool extended_shadows = false;
    bool light_shafts = false;
    bool bloom = false;

    static DisplayFlags of(const settings::Settings& s);
    friend bool operator==(const DisplayFlags&, const DisplayFlags&) = default;
};

// The sun's cascades for these flags: 2 to 80 units, or 3 to 128.
engine::CascadeShadowConfig sun_cascades(const DisplayFlags& flags);
// "GRAPHICS_APPLIED ..." for these flags.
std::string applied_line(const DisplayFlags& flags);

// The block textures that get mip chains, in the order they are handled.
extern const std::array<const char*, 35> BLOCK_TEXTURE_KEYS;

// The mip chain of a square power-of-two RGBA8 texture of side `width`:
// every level one after the other, each texel the alpha-weighted mean of
// four in linear light. `level0` must hold width x width x 4 bytes.
std::vector<std::uint8_t> mip_chain(std::span<const std::uint8_t> level0, std::uint32_t width);
// The sampler a texture with its own mip chain is drawn with.
engine::SamplerDescriptor block_texture_sampler();
// Texels whose red, green and blue are all 7 or less become transparent.
void clear_dark_background(std::vector<std::uint8_t>& rgba);
// The baked shade of a face with this normal in the unlit look.
float face_shade(glm::vec3 normal);

// The unshaded colours of landscape chunk meshes, remembered the first time
// each is seen, and the `shaders` value of the last run.
struct ChunkShading {
    std::optional<bool> previous;
    std::unordered_map<engine::AssetId, std::vector<glm::vec4>> unshaded;
};
struct ChunkRef {
    engine::AssetId mesh;
    bool shade_faces = false;
};
// Gives each chunk's mesh its colours for the look `shaders` chooses.
void shade_chunks(bool shaders, ChunkShading& state, engine::Assets<engine::Mesh>& meshes,
                  std::span<const ChunkRef> chunks);

struct RestyleState {
    std::optional<bool> previous;
    engine::AssetEventCursor cursor;
};

using MainCameras =
    engine::Query<engine::Entity, engine::With<engine::Camera3d>, engine::Without<preview::PreviewCamera>>;

// The graphics options test's progress through its fifteen presets.
struct GraphicsTestState {
    std::vector<double> samples;  // frame times of the current preset, milliseconds
    std::vector<support::json::Node> scenes;
    std::uint64_t preset = 0;  // 15 once all are done
    float clock = 0.0f;        // seconds into the preset; negative while pausing before one
    std::uint32_t frames = 0;  // frames drawn in the preset
    bool started = false;
};

struct GraphicsTestPreset {
    const char* name;
    bool shaders, extended_shadows, reflections, light_shafts, bloom, soft_shadows;
};
extern const std::array<GraphicsTestPreset, 15> GRAPHICS_TEST_PRESETS;
// The 95th percentile of the samples as the report gives it: the element at (count x 95) / 100 once sorted.
double frame_ms_p95(std::vector<double> samples);

using GraphicsTestCameras =
    engine::Query<const engine::Msaa*, const engine::Tonemapping*, const engine::ColorGrading*, const engine::Bloom*,
                  const engine::VolumetricFog*, const engine::ScreenSpaceReflections*, engine::With<engine::Camera3d>,
                  engine::Without<preview::PreviewCamera>>;
void run_graphics_test(
    engine::Res<engine::Time<engine::Real>> time, engine::OptionalRes<launch::ProbeStatus> probe,
    engine::ResMut<settings::Settings> settings, engine::OptionalResMut<settings::SettingsMenu> menu,
    engine::OptionalResMut<combat::RunState> run, engine::OptionalRes<combat::CombatConfig> config,
    engine::OptionalResMut<physics::PlayerMotion> motion, engine::OptionalResMut<hud::UiState> ui,
    engine::OptionalResMut<gameplay::Session> session,
    engine::Query<engine::WindowSettings&, engine::With<engine::PrimaryWindow>> windows, GraphicsTestCameras cameras,
    engine::Query<engine::Transform&, engine::With<engine::Camera3d>, engine::Without<preview::PreviewCamera>> views,
    engine::Query<const engine::DirectionalLight&, engine::With<Sun>> suns,
    engine::Query<engine::Entity, engine::With<ShaftVolume>> shafts,
    engine::Query<const settings::SettingsAction&> controls,
    engine::Query<const engine::Name&, const engine::MeshMaterial3d&> named,
    engine::Res<engine::Assets<engine::StandardMaterial>> materials, engine::MessageWriter<engine::AppExit> exit,
    engine::Commands commands, engine::Local<GraphicsTestState> state);
void apply_display_settings(engine::Res<settings::Settings> settings, engine::ResMut<engine::ClearColor> clear,
                            engine::Query<engine::Entity, engine::DirectionalLight&, engine::With<Sun>> suns,
                            MainCameras cameras, engine::Query<engine::Entity, engine::With<ShaftVolume>> shafts,
                            engine::Commands commands, engine::Local<std::optional<DisplayFlags>> snapshot);
void restyle_materials(engine::Res<settings::Settings> settings, engine::OptionalRes<hud::IconCache> icons,
                       engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                       engine::ResMut<render_modes::MaterialStyles> styles, engine::Local<RestyleState> state);
void shade_landscape_chunks(engine::Res<settings::Settings> settings,
                            engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                            engine::Query<const engine::Mesh3d&, const forest_world::LandscapeChunk&> chunks,
                            engine::Query<const engine::Mesh3d&, const forest_world::LandscapeChunk&,
                                          engine::Added<forest_world::LandscapeChunk>>
                                added,
                            engine::Local<ChunkShading> state);
void prepare_sun_disc(engine::OptionalRes<hud::IconCache> icons, engine::ResMut<engine::Assets<engine::Image>> images,
                      engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                      engine::Query<const SunDisc&> discs, engine::Local<bool> done);
void build_block_texture_mips(engine::OptionalRes<hud::IconCache> icons,
                              engine::ResMut<engine::Assets<engine::Image>> images,
                              engine::Local<std::unordered_set<engine::AssetId>> handled);
void exclude_unlit_from_shadows(
    engine::Query<engine::Entity, const engine::MeshMaterial3d&, engine::Added<engine::Mesh3d>> added,
    engine::Res<engine::Assets<engine::StandardMaterial>> materials, engine::Res<render_modes::MaterialStyles> styles,
    engine::Commands commands);

struct GraphicsPlugin {
    std::string name() const { return "GraphicsPlugin"; }
    void build(engine::App& app);
};

}  // namespace graphics
