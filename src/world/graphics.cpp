#include "world/graphics.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "engine/app.hpp"
#include "engine/transform.hpp"
#include "run/forest_run.hpp"
#include "support/stop.hpp"
#include "test_protocol/test_protocol.hpp"

namespace graphics {

using engine::AssetId;
using engine::Color;

namespace {

constexpr std::uint32_t SHADOW_MAP_SIZE = 2048;
constexpr float SUN_ILLUMINANCE = 11000.0f;

struct ShaftPlacement {
    glm::vec3 position;
    glm::vec3 scale;
};
constexpr std::array<ShaftPlacement, 2> SHAFTS{{{{-32.0f, 4.0f, -25.0f}, {30.0f, 8.0f, 28.0f}},
                                                {{0.0f, 4.0f, 0.0f}, {28.0f, 8.0f, 28.0f}}}};

engine::FogVolume shaft_fog() {
    engine::FogVolume fog;
    fog.fog_color = Color::linear_rgba(1, 1, 1, 1);
    fog.density_factor = 0.012f;
    fog.density_texture.reset();
    fog.density_texture_offset = glm::vec3(0.0f);
    fog.absorption = 0.025f;
    fog.scattering = 0.14f;
    fog.scattering_asymmetry = 0.35f;
    fog.light_tint = Color::linear_rgba(1, 1, 1, 1);
    fog.light_intensity = 0.25f;
    return fog;
}

engine::ColorGrading grading_for(bool shaders) {
    engine::ColorGrading grading;  // neutral sections, midtones 0.2 to 0.7
    grading.global.exposure = shaders ? -0.12f : 0.0f;
    grading.global.post_saturation = shaders ? 0.94f : 1.0f;
    return grading;
}

engine::Bloom soft_bloom() {
    engine::Bloom bloom;
    bloom.intensity = 0.025f;
    bloom.low_frequency_boost = 0.7f;
    bloom.low_frequency_boost_curvature = 0.95f;
    bloom.high_pass_frequency = 1.0f;
    bloom.prefilter = {0.0f, 0.0f};
    bloom.composite_mode = engine::BloomCompositeMode::EnergyConserving;
    bloom.max_mip_dimension = 512;
    bloom.scale = {1.0f, 1.0f};
    return bloom;
}

engine::VolumetricFog shaft_camera_fog() {
    engine::VolumetricFog fog;
    fog.ambient_color = Color::linear_rgba(1, 1, 1, 1);
    fog.ambient_intensity = 0.0f;
    fog.jitter = 0.0f;
    fog.step_count = 32;
    return fog;
}

void apply_to_camera(engine::EntityCommands camera, const DisplayFlags& flags) {
    camera.insert(engine::Msaa::Sample4, flags.shaders ? engine::Tonemapping::AgX : engine::Tonemapping::None,
                  grading_for(flags.shaders));
    if (flags.shaders)
        camera.insert(engine::Hdr{});
    else
        camera.remove<engine::Hdr>();
    camera.remove<engine::ScreenSpaceReflections>();
    camera.remove<engine::DeferredPrepass>();
    camera.remove<engine::Fxaa>();
    if (flags.shaders && flags.light_shafts) {
        camera.insert(shaft_camera_fog(), engine::DepthPrepass{});
    } else {
        camera.remove<engine::VolumetricFog>();
        camera.remove<engine::DepthPrepass>();
    }
    if (flags.shaders && flags.bloom)
        camera.insert(soft_bloom());
    else
        camera.remove<engine::Bloom>();
}

const render_modes::TextureMap& texture_map(const engine::OptionalRes<hud::IconCache>& icons) {
    static const render_modes::TextureMap none;
    return icons ? icons->images : none;
}

const engine::Handle<engine::Image>& required_texture(const hud::IconCache& icons, const char* key) {
    auto found = icons.images.find(key);
    if (found == icons.images.end()) support::stop(fmt::format("no entry found for key {:?}", key));
    return found->second;
}

std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0)); }

}  // namespace

// --- display settings ----------------------------------------------------------

DisplayFlags DisplayFlags::of(const settings::Settings& s) {
    return {s.shaders, s.soft_shadows, s.extended_shadows, s.light_shafts, s.bloom};
}

engine::CascadeShadowConfig sun_cascades(const DisplayFlags& flags) {
    engine::CascadeShadowConfigBuilder builder;
    builder.num_cascades = flags.extended_shadows ? 3 : 2;
    builder.minimum_distance = 0.1f;
    builder.maximum_distance = flags.extended_shadows ? 128.0f : 80.0f;
    builder.first_cascade_far_bound = 16.0f;
    builder.overlap_proportion = 0.2f;
    return builder.build();
}

std::string applied_line(const DisplayFlags& flags) {
    return fmt::format("GRAPHICS_APPLIED soft_shadows={} range={} light_shafts={} bloom={}", flags.soft_shadows,
                       flags.extended_shadows ? 128 : 80, flags.light_shafts, flags.bloom);
}

void apply_display_settings(engine::Res<settings::Settings> settings, engine::ResMut<engine::ClearColor> clear,
                            engine::Query<engine::Entity, engine::DirectionalLight&, engine::With<Sun>> suns,
                            MainCameras cameras, engine::Query<engine::Entity, engine::With<ShaftVolume>> shafts,
                            engine::Commands commands, engine::Local<std::optional<DisplayFlags>> snapshot) {
    DisplayFlags flags = DisplayFlags::of(*settings);
    if (*snapshot && **snapshot == flags) return;
    // Until both exist the snapshot stays empty, so the settings apply as soon as they do.
    if (cameras.begin() == cameras.end() || suns.begin() == suns.end()) return;
    *snapshot = flags;

    clear->color = flags.shaders ? Color::srgb(0.38f, 0.48f, 0.59f) : Color::srgb(0.55f, 0.73f, 1.0f);
    bool lit_shafts = flags.shaders && flags.light_shafts;
    for (auto [entity, light] : suns) {
        light.shadows_enabled = flags.shaders && (flags.soft_shadows || flags.light_shafts);
        light.illuminance = flags.shaders ? SUN_ILLUMINANCE : 0.0f;
        auto sun = commands.entity(entity);
        sun.insert(sun_cascades(flags));
        if (lit_shafts)
            sun.insert(engine::VolumetricLight{});
        else
            sun.remove<engine::VolumetricLight>();
    }
    for (engine::Entity shaft : shafts) commands.despawn(shaft);
    if (lit_shafts) {
        for (const ShaftPlacement& at : SHAFTS) {
            engine::Transform placement = engine::Transform::from_translation(at.position);
            placement.scale = at.scale;
            commands.spawn(ShaftVolume{}, shaft_fog(), placement);
        }
    }
    for (engine::Entity camera : cameras) apply_to_camera(commands.entity(camera), flags);
    spdlog::info("{}", applied_line(flags));
}

// --- material styles -------------------------------------------------------------

void restyle_materials(engine::Res<settings::Settings> settings, engine::OptionalRes<hud::IconCache> icons,
                       engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                       engine::ResMut<render_modes::MaterialStyles> styles, engine::Local<RestyleState> state) {
    const bool now = settings->shaders;
    const std::optional<bool> before = state->previous;
    state->previous = now;
    const bool switched = !before || *before != now;
    const render_modes::TextureMap& textures = texture_map(icons);

    std::unordered_set<AssetId> to_style;
    for (const engine::AssetEvent& event : materials->read_events(state->cursor)) {
        if (event.kind == engine::AssetEventKind::Removed)
            styles->entries.erase(event.id);
        else
            to_style.insert(event.id);
    }
    if (switched)
        for (const auto& [id, style] : styles->entries) to_style.insert(id);

    for (AssetId id : to_style) {
        const engine::StandardMaterial* current = materials->get(id);
        if (!current) continue;
        auto [entry, fresh] = styles->entries.try_emplace(id);
        render_modes::MaterialStyle& style = entry->second;
        if (fresh) style = {current->base_color, render_modes::style_color(*current, textures), current->unlit};
        if (style.own_unlit) continue;
        Color target;
        if (switched) {
            target = now ? style.lit_color : style.unlit_color;
        } else if (!now) {
            // Another system recoloured an untinted material: keep its colour in both looks.
            if (style.unlit_color == style.lit_color) style.lit_color = style.unlit_color = current->base_color;
            target = style.unlit_color;
        } else {
            if (!current->unlit) {
                style.lit_color = current->base_color;
                style.unlit_color = render_modes::style_color(*current, textures);
            }
            target = style.lit_color;
        }
        if (current->unlit != !now || !(current->base_color == target)) {
            engine::StandardMaterial* material = materials->get_mut(id);
            material->unlit = !now;
            material->base_color = target;
        }
    }
}

void exclude_unlit_from_shadows(
    engine::Query<engine::Entity, const engine::MeshMaterial3d&, engine::Added<engine::Mesh3d>> added,
    engine::Res<engine::Assets<engine::StandardMaterial>> materials, engine::Res<render_modes::MaterialStyles> styles,
    engine::Commands commands) {
    for (auto [entity, material] : added) {
        bool exclude;
        if (auto style = styles->entries.find(material.handle.id); style != styles->entries.end()) {
            exclude = style->second.own_unlit;
        } else {
            const engine::StandardMaterial* m = materials->get(material.handle);
            exclude = m && m->unlit;
        }
        if (exclude) commands.entity(entity).insert(engine::NotShadowCaster{});
    }
}

// --- landscape chunk shading -------------------------------------------------------

float face_shade(glm::vec3 n) {
    if (n.y > 0.5f) return 1.0f;
    if (n.y < -0.5f) return 0.5f;
    if (std::abs(n.x) > 0.5f) return 0.6f;
    return 0.8f;
}

void shade_chunks(bool shaders, ChunkShading& state, engine::Assets<engine::Mesh>& meshes, std::span<const ChunkRef> chunks) {
    for (const ChunkRef& chunk : chunks) {
        const engine::Mesh* mesh = meshes.get(chunk.mesh);
        if (!mesh || !mesh->colors()) continue;
        auto [stored, fresh] = state.unshaded.try_emplace(chunk.mesh);
        if (fresh) stored->second = *mesh->colors();
        std::vector<glm::vec4> colours = stored->second;
        if (!shaders && chunk.shade_faces) {
            const std::vector<glm::vec3>* normals = mesh->normals();
            if (!normals) continue;
            std::size_t count = std::min(colours.size(), normals->size());
            for (std::size_t i = 0; i < count; ++i) {
                float shade = face_shade((*normals)[i]);
                colours[i] = glm::vec4(glm::vec3(colours[i]) * shade, colours[i].a);
            }
        }
        meshes.get_mut(chunk.mesh)->insert_attribute(engine::VertexAttribute::Color, std::move(colours));
    }
}

void shade_landscape_chunks(
    engine::Res<settings::Settings> settings, engine::ResMut<engine::Assets<engine::Mesh>> meshes,
    engine::Query<const engine::Mesh3d&, const forest_world::LandscapeChunk&> chunks,
    engine::Query<const engine::Mesh3d&, const forest_world::LandscapeChunk&, engine::Added<forest_world::LandscapeChunk>> added,
    engine::Local<ChunkShading> state) {
    const bool now = settings->shaders;
    const bool switched = !state->previous || *state->previous != now;
    state->previous = now;
    std::vector<ChunkRef> list;
    auto collect = [&](auto& query) {
        for (auto [mesh, chunk] : query) list.push_back({mesh.handle.id, chunk.shade_faces});
    };
    if (switched)
        collect(chunks);
    else
        collect(added);
    if (!list.empty()) shade_chunks(now, *state, *meshes, list);
}

// --- the sun disc --------------------------------------------------------------------

void clear_dark_background(std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4)
        if (std::max({rgba[i], rgba[i + 1], rgba[i + 2]}) <= 7) rgba[i + 3] = 0;
}

void prepare_sun_disc(engine::OptionalRes<hud::IconCache> icons, engine::ResMut<engine::Assets<engine::Image>> images,
                      engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                      engine::Query<const SunDisc&> discs, engine::Local<bool> done) {
    if (*done || discs.begin() == discs.end() || !icons) return;
    const engine::Image* sun = images->get(required_texture(*icons, "sun"));
    if (!sun) return;
    engine::Image copy = *sun;
    clear_dark_background(copy.data);
    engine::Handle<engine::Image> cleared = images->add(std::move(copy));
    for (const SunDisc& disc : discs)
        if (materials->contains(disc.material.id)) materials->get_mut(disc.material)->base_color_texture = cleared;
    *done = true;
}

// --- block texture mip chains ----------------------------------------------------------

const std::array<const char*, 35> BLOCK_TEXTURE_KEYS{
    "grass_top",     "dirt",          "path_top",       "log_side",          "log_top",           "leaves",
    "birch_side",    "birch_top",     "birch_leaves",   "planks",            "stone",             "moss",
    "sand",          "coarse_dirt",   "gravel",         "farmland",          "cliff_stone",       "cliff_andesite",
    "hay_side",      "hay_top",       "short_grass",    "flower",            "dandelion",         "daisy",
    "wheat_crop",    "rooted_dirt",   "podzol",         "moss_ground",       "forest_granite",    "forest_litter",
    "forest_azalea", "forest_azalea_top", "forest_azalea_side", "forest_dead_bush", "fern"};

std::vector<std::uint8_t> mip_chain(std::span<const std::uint8_t> level0, std::uint32_t width) {
    std::vector<std::uint8_t> out(level0.begin(), level0.end());
    std::size_t above = 0;  // where the level being reduced starts in `out`
    for (std::uint32_t n = width; n >= 2; n /= 2) {
        std::uint32_t half = n / 2;
        std::size_t next = out.size();
        out.resize(next + std::size_t{half} * half * 4);
        for (std::uint32_t y = 0; y < half; ++y) {
            for (std::uint32_t x = 0; x < half; ++x) {
                double colour[3] = {0, 0, 0};
                double weight = 0.0;
                for (std::uint32_t dy = 0; dy < 2; ++dy) {
                    for (std::uint32_t dx = 0; dx < 2; ++dx) {
                        const std::uint8_t* t = &out[above + ((std::size_t{2 * y + dy} * n) + 2 * x + dx) * 4];
                        double alpha = t[3] / 255.0;
                        for (int c = 0; c < 3; ++c) colour[c] += std::pow(t[c] / 255.0, 2.2) * alpha;
                        weight += alpha;
                    }
                }
                std::uint8_t* texel = &out[next + (std::size_t{y} * half + x) * 4];
                for (int c = 0; c < 3; ++c)
                    texel[c] = weight > 0.0 ? to_byte(std::pow(colour[c] / weight, 0.45454544) * 255.0) : 0;
                texel[3] = to_byte(weight * 255.0 * 0.25);
            }
        }
        above = next;
    }
    return out;
}

engine::SamplerDescriptor block_texture_sampler() {
    engine::SamplerDescriptor d;
    d.label.reset();
    d.address_mode_u = d.address_mode_v = d.address_mode_w = engine::AddressMode::ClampToEdge;
    d.mag_filter = engine::FilterMode::Nearest;
    d.min_filter = engine::FilterMode::Linear;
    d.mipmap_filter = engine::FilterMode::Linear;
    d.lod_min_clamp = 0.0f;
    d.lod_max_clamp = 32.0f;
    d.anisotropy_clamp = 1;
    d.compare.reset();
    d.border_color.reset();
    return d;
}

void build_block_texture_mips(engine::OptionalRes<hud::IconCache> icons,
                              engine::ResMut<engine::Assets<engine::Image>> images,
                              engine::Local<std::unordered_set<engine::AssetId>> handled) {
    if (!icons) return;
    for (const char* key : BLOCK_TEXTURE_KEYS) {
        const engine::Handle<engine::Image>& handle = required_texture(*icons, key);
        if (handled->contains(handle.id)) continue;
        const engine::Image* image = images->get(handle);
        if (!image) continue;
        if (image->width != image->height || !std::has_single_bit(image->width)) {
            handled->insert(handle.id);
            continue;
        }
        if (image->data.size() != image->level0_size()) continue;
        std::vector<std::uint8_t> chain = mip_chain(image->data, image->width);
        engine::Image* target = images->get_mut(handle);
        target->data = std::move(chain);
        target->mip_level_count = static_cast<std::uint32_t>(std::bit_width(target->width));
        target->sampler = engine::ImageSampler::with(block_texture_sampler());
        handled->insert(handle.id);
    }
}

// --- the graphics options test ---------------------------------------------------------

const std::array<GraphicsTestPreset, 15> GRAPHICS_TEST_PRESETS{{
    // name, shaders, extended shadows, reflections, light shafts, bloom, soft shadows
    {"fancy-default", false, false, false, false, false, true},
    {"extended-shadows", true, true, false, false, false, true},
    {"legacy-reflections-ignored", false, false, true, false, false, true},
    {"light-shafts", true, false, false, true, false, true},
    {"bloom", true, false, false, false, true, true},
    {"all-effects", true, true, true, true, true, true},
    {"shadows-off", true, false, false, false, false, false},
    {"options-wide", false, false, false, false, false, true},
    {"options-compact", false, false, false, false, false, true},
    {"motion-default-1", false, false, false, false, false, true},
    {"motion-default-2", false, false, false, false, false, true},
    {"motion-default-3", false, false, false, false, false, true},
    {"motion-shadows-1", true, true, false, false, false, true},
    {"motion-shadows-2", true, true, false, false, false, true},
    {"motion-shadows-3", true, true, false, false, false, true},
}};

double frame_ms_p95(std::vector<double> samples) {
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() * 95 / 100];
}

namespace {

constexpr float GRAPHICS_TEST_SECONDS = 1.6f;
constexpr float GRAPHICS_TEST_SAMPLES_FROM = 0.65f;
constexpr float GRAPHICS_TEST_PAUSE = -0.25f;
// A preset's settings take effect in its first frame; one frame slower than the whole settling
// time must not bring its check forward to that frame.
constexpr std::uint32_t GRAPHICS_TEST_MIN_FRAMES = 3;
constexpr glm::vec3 GRAPHICS_TEST_SPOT{-25.0f, 0.0f, 31.0f};

// The default record's values, leaving the file status alone.
void write_base_settings(settings::Settings& record) {
    settings::Settings base;
    base.status = record.status;
    base.writable = record.writable;
    record = base;
}

void write_preset(settings::Settings& record, const GraphicsTestPreset& preset) {
    write_base_settings(record);
    record.shaders = preset.shaders;
    record.extended_shadows = preset.extended_shadows;
    record.reflections = preset.reflections;
    record.light_shafts = preset.light_shafts;
    record.bloom = preset.bloom;
    record.soft_shadows = preset.soft_shadows;
}

// Until the camera rig reads a view record, the test puts the camera where
// the rig would: behind the player at the yaw, raised by the pitch.
void place_view(engine::Query<engine::Transform&, engine::With<engine::Camera3d>, engine::Without<preview::PreviewCamera>>& views,
                glm::vec3 feet, float yaw, float pitch, float distance) {
    glm::vec3 target = feet + glm::vec3(0.0f, 1.6f, 0.0f);
    glm::vec3 back{std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    for (engine::Transform& view : views)
        view = engine::Transform::from_translation(target + back * distance).looking_at(target, {0.0f, 1.0f, 0.0f});
}

void set_window(engine::Query<engine::WindowSettings&, engine::With<engine::PrimaryWindow>>& windows, std::uint32_t w,
                std::uint32_t h) {
    for (engine::WindowSettings& window : windows) window.resolution.set_physical_resolution(w, h);
}

void check_world_materials(engine::Query<const engine::Name&, const engine::MeshMaterial3d&>& named,
                           const engine::Assets<engine::StandardMaterial>& materials, bool shaders) {
    for (auto [name, handle] : named) {
        bool rim = name.value == "Mountain rim";
        if (!rim && !name.value.starts_with("Forest ")) continue;
        const engine::StandardMaterial* material = materials.get(handle.handle);
        TEST_CHECK(material != nullptr);
        TEST_CHECK_MSG(material->unlit == !shaders, "World lighting mode must follow the master shader switch");
        if (rim) TEST_CHECK_EQ(material->reflectance, 0.0f);
    }
}

void check_graphics_controls(engine::Query<const settings::SettingsAction&>& controls) {
    for (int key = 15; key <= 19; ++key) {
        bool found = false;
        for (const settings::SettingsAction& action : controls)
            found = found || (action.kind == settings::SettingsAction::Kind::Toggle && static_cast<int>(action.key) == key);
        TEST_CHECK_MSG(found, fmt::format("Missing graphics control {}", key));
    }
}

// Checks that the renderer's state follows the preset's switches.
void check_preset(std::uint64_t index, GraphicsTestCameras& cameras, engine::Query<const engine::DirectionalLight&, engine::With<Sun>>& suns,
                  engine::Query<engine::Entity, engine::With<ShaftVolume>>& shafts,
                  engine::Query<const settings::SettingsAction&>& controls,
                  engine::Query<const engine::Name&, const engine::MeshMaterial3d&>& named,
                  const engine::Assets<engine::StandardMaterial>& materials) {
    const GraphicsTestPreset& preset = GRAPHICS_TEST_PRESETS[index];
    const bool shaders = preset.shaders;
    std::size_t camera_count = 0;
    for (auto [msaa, tonemapping, grading, bloom, fog, ssr] : cameras) {
        ++camera_count;
        TEST_CHECK_MSG(ssr == nullptr, "Water and its screen-space reflection pass were removed");
        TEST_CHECK(tonemapping != nullptr);
        if (shaders) {
            TEST_CHECK_EQ(fog != nullptr, preset.light_shafts);
            TEST_CHECK_EQ(bloom != nullptr, preset.bloom);
            TEST_CHECK(*tonemapping == engine::Tonemapping::AgX);
        } else {
            TEST_CHECK(fog == nullptr && bloom == nullptr);
            TEST_CHECK(*tonemapping == engine::Tonemapping::None);
        }
        TEST_CHECK(msaa != nullptr && *msaa == engine::Msaa::Sample4);
        TEST_CHECK(grading != nullptr);
        TEST_CHECK_EQ(grading->global.exposure, shaders ? -0.12f : 0.0f);
        TEST_CHECK_EQ(grading->global.post_saturation, shaders ? 0.94f : 1.0f);
        TEST_CHECK(grading->global.temperature == 0.0f && grading->global.tint == 0.0f && grading->global.hue == 0.0f);
        TEST_CHECK(grading->global.midtones_range_start == 0.2f && grading->global.midtones_range_end == 0.7f);
        for (const engine::ColorGradingSection* section : {&grading->shadows, &grading->midtones, &grading->highlights})
            TEST_CHECK(*section == engine::ColorGradingSection{});
    }
    TEST_CHECK_EQ(camera_count, std::size_t{1});
    std::size_t sun_count = 0;
    for (const engine::DirectionalLight& light : suns) {
        ++sun_count;
        bool expected = shaders && (preset.soft_shadows || preset.light_shafts);
        TEST_CHECK_EQ(light.shadows_enabled, expected);
    }
    TEST_CHECK_EQ(sun_count, std::size_t{1});
    std::size_t shaft_count = 0;
    for (engine::Entity shaft : shafts) {
        (void)shaft;
        ++shaft_count;
    }
    TEST_CHECK_EQ(shaft_count, std::size_t{shaders && preset.light_shafts ? 2u : 0u});
    check_world_materials(named, materials, shaders);
    if (index == 7 || index == 8) check_graphics_controls(controls);
}

support::json::Node graphics_report(const std::vector<support::json::Node>& scenes) {
    support::json::Node list = support::json::Node::array();
    for (const support::json::Node& scene : scenes) list.push(scene);
    support::json::Node report = support::json::Node::object();
    report.set("defaults_heavy_effects_off", true)
        .set("graphics_controls_wide_compact", true)
        .set("hardware", "Native local GPU; not a browser/laptop performance guarantee")
        .set("independent_effects_and_cleanup", true)
        .set("matte_mountains", true)
        .set("moving_forest_scenes", 6u)
        .set("passed", true)
        .set("scenes", std::move(list))
        .set("water_and_ssr_removed", true)
        .set("world_grading_preserved", true);
    report.sort_keys();
    return report;
}

}  // namespace

void run_graphics_test(engine::Res<engine::Time<engine::Real>> time, engine::OptionalRes<launch::ProbeStatus> probe,
                       engine::ResMut<settings::Settings> settings, engine::OptionalResMut<settings::SettingsMenu> menu,
                       engine::OptionalResMut<combat::RunState> run, engine::OptionalRes<combat::CombatConfig> config,
                       engine::OptionalResMut<physics::PlayerMotion> motion, engine::OptionalResMut<hud::UiState> ui,
                       engine::OptionalResMut<gameplay::Session> session,
                       engine::Query<engine::WindowSettings&, engine::With<engine::PrimaryWindow>> windows,
                       GraphicsTestCameras cameras,
                       engine::Query<engine::Transform&, engine::With<engine::Camera3d>, engine::Without<preview::PreviewCamera>> views,
                       engine::Query<const engine::DirectionalLight&, engine::With<Sun>> suns,
                       engine::Query<engine::Entity, engine::With<ShaftVolume>> shafts,
                       engine::Query<const settings::SettingsAction&> controls,
                       engine::Query<const engine::Name&, const engine::MeshMaterial3d&> named,
                       engine::Res<engine::Assets<engine::StandardMaterial>> materials,
                       engine::MessageWriter<engine::AppExit> exit, engine::Commands commands,
                       engine::Local<GraphicsTestState> state) {
    // Not behind the loading screen: every preset is photographed over the glade.
    if (!test_protocol::selected(test_protocol::Driver::Graphics) || !probe || !probe->ready || !probe->presented) return;
    const float dt = time->delta_secs();
    if (state->clock < 0.0f) {
        state->clock = std::min(state->clock + dt, 0.0f);
        return;
    }
    if (state->preset >= GRAPHICS_TEST_PRESETS.size()) {
        test_protocol::end_run(exit, test_protocol::Outcome::Passed);
        return;
    }
    glm::vec3 spot = motion ? motion->position : GRAPHICS_TEST_SPOT;
    if (!state->started) {
        write_base_settings(*settings);
        if (run && config) {
            combat::reset_run(*run, *config, 42);
            run->mode = combat::RunMode::Forest;
            run->opening_spawned = true;
            run->spawning = false;
            run->auto_attack = false;
            run->enemy_attacks = false;
            run->progress.class_of = 1;
            run->hp = forest_run::max_health(*run, *config);
        }
        // A run under way, frozen for captures: no start menu, no pause screen over the presets.
        if (ui) ui->started = ui->muted = true;
        if (session) session->paused = session->auto_paused = true;
        spot = {GRAPHICS_TEST_SPOT.x, spot.y, GRAPHICS_TEST_SPOT.z};
        if (motion) motion->position = motion->previous_position = spot;
        set_window(windows, 1920, 1080);
        state->started = true;
    }
    const std::uint64_t index = state->preset;
    if (state->clock == 0.0f) {
        write_preset(*settings, GRAPHICS_TEST_PRESETS[index]);
        if (menu && (index == 7 || index == 8)) {
            menu->open = true;
            menu->tab = 3;
        }
        if (index == 8) set_window(windows, 1024, 720);
        if (index >= 9) {
            if (menu) menu->open = false;
            set_window(windows, 1920, 1080);
        }
    }
    state->clock += dt;
    ++state->frames;
    if (run) run->elapsed += dt;
    float yaw = 0.0f;
    if (index >= 9) {
        float t = static_cast<float>(index - 9) * 1.85f + state->clock;
        spot = {0.7f * std::sin(t) - 25.0f, 0.0f, 0.4f * std::cos(t) + 31.0f};
        if (motion) motion->position = motion->previous_position = spot;
        yaw = 0.1f * std::sin(t);
    }
    place_view(views, spot, yaw, 0.18f, 8.0f);
    if (state->clock > GRAPHICS_TEST_SAMPLES_FROM) state->samples.push_back(static_cast<double>(dt) * 1000.0);
    if (state->clock < GRAPHICS_TEST_SECONDS || state->frames < GRAPHICS_TEST_MIN_FRAMES) return;

    check_preset(index, cameras, suns, shafts, controls, named, *materials);
    test_protocol::capture(commands, std::string("graphics-") + GRAPHICS_TEST_PRESETS[index].name + ".png");
    support::json::Node scene = support::json::Node::object();
    scene.set("active_components_verified", true)
        .set("frame_ms_p95", frame_ms_p95(state->samples))
        .set("scene", GRAPHICS_TEST_PRESETS[index].name);
    state->scenes.push_back(std::move(scene));
    state->preset += 1;
    state->clock = GRAPHICS_TEST_PAUSE;
    state->frames = 0;
    state->samples.clear();
    if (state->preset == GRAPHICS_TEST_PRESETS.size()) {
        support::json::Node report = graphics_report(state->scenes);
        test_protocol::write_report("graphics-test.json", report, "Graphics test report");
        test_protocol::log_pass("GRAPHICS_OPTIONS_NATIVE", test_protocol::compact(report));
    }
}

void GraphicsPlugin::build(engine::App& app) {
    app.insert_resource(engine::DirectionalLightShadowMap{SHADOW_MAP_SIZE});
    app.insert_resource(render_modes::MaterialStyles{});
    app.add_systems(engine::Update, engine::chain(run_graphics_test, apply_display_settings, restyle_materials,
                                                  shade_landscape_chunks, prepare_sun_disc, build_block_texture_mips, exclude_unlit_from_shadows));
}

}  // namespace graphics
