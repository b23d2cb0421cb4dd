/*
 * Switches the scene between a lit look and a flat, unlit one as the settings change, and prepares
 * the sun and block textures once they have loaded. The plugin at the end chains the systems in a
 * fixed order on every Update. Several keep what they last applied in engine::Local state and
 * compare it with the settings, so an unchanged frame costs little. The per-material record in
 * MaterialStyles is the shared part: restyle_materials fills it, and exclude_unlit_from_shadows,
 * last in the chain, reads it to learn which materials were unlit from the start.
 */
#include "world/graphics.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/phases.hpp"
#include "engine/app.hpp"
#include "engine/transform.hpp"
#include "run/forest_run.hpp"
#include "support/stop.hpp"
#include "world/texture_lookup.hpp"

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
// Each row becomes one ShaftVolume entity in apply_display_settings, with the first vector as its
// translation and the second as its scale.
constexpr std::array<ShaftPlacement, 2> SHAFTS{
    {{{-32.0f, 4.0f, -25.0f}, {30.0f, 8.0f, 28.0f}}, {{0.0f, 4.0f, 0.0f}, {28.0f, 8.0f, 28.0f}}}};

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

// Both looks set both values, since the result replaces the grading already on the camera.
// Exposure 0 and saturation 1 are the neutral values, so the flat look shows colours as they are.
engine::ColorGrading grading_for(bool shaders) {
    engine::ColorGrading grading;  // neutral sections, midtones 0.2 to 0.7
    grading.global.exposure = shaders ? -0.12f : 0.0f;
    grading.global.post_saturation = shaders ? 0.94f : 1.0f;
    return grading;
}

// The prefilter is zero, so no brightness threshold holds pixels back and the whole picture feeds
// the glow; the low intensity keeps that from washing it out.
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

// Ambient intensity is zero so that only lights brighten the fog, not a general haze.
engine::VolumetricFog shaft_camera_fog() {
    engine::VolumetricFog fog;
    fog.ambient_color = Color::linear_rgba(1, 1, 1, 1);
    fog.ambient_intensity = 0.0f;
    fog.jitter = 0.0f;
    fog.step_count = 32;
    return fog;
}

// Used for switching on and off alike: every optional component is either inserted or removed on
// each call, so nothing from the previous settings stays on the camera.
void apply_to_camera(engine::EntityCommands camera, const DisplayFlags& flags) {
    camera.insert(engine::Msaa::Sample4, flags.shaders ? engine::Tonemapping::AgX : engine::Tonemapping::None,
                  grading_for(flags.shaders));
    if (flags.shaders) camera.insert(engine::Hdr{});
    else camera.remove<engine::Hdr>();
    // These three go whatever the flags say, so a camera that was given them elsewhere loses them
    // at the next apply.
    camera.remove<engine::ScreenSpaceReflections>();
    camera.remove<engine::DeferredPrepass>();
    camera.remove<engine::Fxaa>();
    // The depth prepass comes and goes with the volumetric fog. Both need shaders as well as
    // light_shafts, the same condition that decides whether the sun and the volumes take part.
    if (flags.shaders && flags.light_shafts) {
        camera.insert(shaft_camera_fog(), engine::DepthPrepass{});
    } else {
        camera.remove<engine::VolumetricFog>();
        camera.remove<engine::DepthPrepass>();
    }
    if (flags.shaders && flags.bloom) camera.insert(soft_bloom());
    else camera.remove<engine::Bloom>();
}

// Returns a reference, so the empty map is static: it must outlive the call when there is no icon
// cache.
const texture_lookup::Textures& texture_map(const engine::OptionalRes<hud::IconCache>& icons) {
    static const texture_lookup::Textures none;
    return icons ? icons->images : none;
}

// Rounds first, then clamps, so 63.75 gives 64 and a value slightly above 255 stays 255 instead of
// overflowing the cast.
std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0)); }

}  // namespace

// --- display settings ----------------------------------------------------------

DisplayFlags DisplayFlags::of(const settings::Settings& s) {
    // The values are matched by position, so this order must follow the one DisplayFlags declares.
    // A setting not listed here cannot trigger apply_display_settings.
    return {s.shaders, s.soft_shadows, s.extended_shadows, s.light_shafts, s.bloom};
}

// Two cascades reach 80 units, or three reach 128 with extended shadows; the nearest one ends at
// 16 in both cases, so close shadows keep their share of the map. The distances are repeated in
// applied_line and have to change together.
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
    // Prints the settings as chosen, not their combined effect: with shaders off, light_shafts and
    // bloom can still read true although apply_to_camera leaves both out.
    return fmt::format("GRAPHICS_APPLIED soft_shadows={} range={} light_shafts={} bloom={}", flags.soft_shadows,
                       flags.extended_shadows ? 128 : 80, flags.light_shafts, flags.bloom);
}

// Compares the flags with those of the last apply and returns if they are equal. Otherwise it
// rewrites the background, suns, fog volumes and cameras in full, so no step needs to know which
// flag changed. A sun or camera that appears after an apply is not touched until a flag changes.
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
        // Light shafts need the sun's shadow map to know where the fog is in shade, so they keep
        // shadows on even when soft shadows are off.
        light.shadows_enabled = flags.shaders && (flags.soft_shadows || flags.light_shafts);
        // The flat look draws its materials unlit, so the sun is turned down to zero rather than
        // removed.
        light.illuminance = flags.shaders ? SUN_ILLUMINANCE : 0.0f;
        auto sun = commands.entity(entity);
        sun.insert(sun_cascades(flags));
        if (lit_shafts) sun.insert(engine::VolumetricLight{});
        else sun.remove<engine::VolumetricLight>();
    }
    // Old volumes go before new ones are spawned; otherwise each apply with shafts on, such as a
    // bloom change, would stack another pair and thicken the fog.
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
    // The first run has no previous value and counts as a switch, so it brings the materials into
    // line with the setting as it stands.
    const bool now = settings->shaders;
    const std::optional<bool> before = state->previous;
    state->previous = now;
    const bool switched = !before || *before != now;
    const texture_lookup::Textures& textures = texture_map(icons);

    // A set, because one material can have several events in a frame and may also be added by a
    // switch, yet should be handled once.
    std::unordered_set<AssetId> to_style;
    // A removed material loses its record here. If an earlier event in the same batch had already
    // queued its id, the null check in the loop below drops it.
    for (const engine::AssetEvent& event : materials->read_events(state->cursor)) {
        if (event.kind == engine::AssetEventKind::Removed) styles->entries.erase(event.id);
        else to_style.insert(event.id);
    }
    // A switch has to reach materials without an event of their own, so all the recorded ones are
    // queued.
    if (switched)
        for (const auto& [id, style] : styles->entries) to_style.insert(id);

    for (AssetId id : to_style) {
        const engine::StandardMaterial* current = materials->get(id);
        if (!current) continue;
        // On first sight the material still has its own colour and unlit flag, so this is the
        // moment to record them. Later the flag may only reflect the current look.
        auto [entry, fresh] = styles->entries.try_emplace(id);
        render_modes::MaterialStyle& style = entry->second;
        if (fresh) style = {current->base_color, render_modes::style_color(*current, textures), current->unlit};
        // A material that was unlit when first seen is left alone in both looks.
        if (style.own_unlit) continue;
        Color target;
        // On a switch the recorded pair decides, and the current colour is not read back: it still
        // belongs to the look being left.
        if (switched) {
            target = now ? style.lit_color : style.unlit_color;
        } else if (!now) {
            // Another system recoloured an untinted material: keep its colour in both looks.
            if (style.unlit_color == style.lit_color) style.lit_color = style.unlit_color = current->base_color;
            // For a tinted material, whose two colours differ, a recolour made during the flat
            // look is overwritten here with the recorded flat colour.
            target = style.unlit_color;
        } else {
            // Only a material that is lit now can supply a new lit colour, from which the flat one
            // is worked out again. One found unlit may be showing its flat colour, so the recorded
            // pair stands.
            if (!current->unlit) {
                style.lit_color = current->base_color;
                style.unlit_color = render_modes::style_color(*current, textures);
            }
            target = style.lit_color;
        }
        // Writes only on a difference. When a later event names the same material, its values
        // already match and get_mut is not called, so the system does not keep triggering itself.
        if (current->unlit != !now || !(current->base_color == target)) {
            engine::StandardMaterial* material = materials->get_mut(id);
            material->unlit = !now;
            material->base_color = target;
        }
    }
}

// Looks at each entity once, when its mesh is added, and only ever inserts the marker. The
// decision must therefore hold for both looks: the flat look sets unlit on ordinary materials too,
// and judging by that flag would leave them without shadows after a switch to shaders.
void exclude_unlit_from_shadows(
    engine::Query<engine::Entity, const engine::MeshMaterial3d&, engine::Added<engine::Mesh3d>> added,
    engine::Res<engine::Assets<engine::StandardMaterial>> materials, engine::Res<render_modes::MaterialStyles> styles,
    engine::Commands commands) {
    for (auto [entity, material] : added) {
        bool exclude;
        if (auto style = styles->entries.find(material.handle.id); style != styles->entries.end()) {
            exclude = style->second.own_unlit;
        } else {
            // Without a record the material's own flag is all there is to go by; if the material
            // is not in the store, the entity keeps casting.
            const engine::StandardMaterial* m = materials->get(material.handle);
            exclude = m && m->unlit;
        }
        if (exclude) commands.entity(entity).insert(engine::NotShadowCaster{});
    }
}

// --- landscape chunk shading -------------------------------------------------------

float face_shade(glm::vec3 n) {
    // Picks by normal the shades that geometry::FACE_SHADES lists by face number. The vertical
    // axis is tested first, so a slanted normal such as (0.7, 0.7, 0) counts as top and gets 1.0,
    // not 0.6.
    if (n.y > 0.5f) return 1.0f;
    if (n.y < -0.5f) return 0.5f;
    if (std::abs(n.x) > 0.5f) return 0.6f;
    return 0.8f;
}

// Works from a kept copy of each mesh's unshaded colours, never from what the mesh shows now.
// Meshes that are absent or have no colours are skipped.
void shade_chunks(bool shaders, ChunkShading& state, engine::Assets<engine::Mesh>& meshes,
                  std::span<const ChunkRef> chunks) {
    for (const ChunkRef& chunk : chunks) {
        const engine::Mesh* mesh = meshes.get(chunk.mesh);
        if (!mesh || !mesh->colors()) continue;
        // Stored on the first visit only. Without the copy, a white x face would go from 0.6 to
        // 0.36 the second time the flat look came on. It also means colours changed elsewhere
        // after that visit are replaced by the stored ones.
        auto [stored, fresh] = state.unshaded.try_emplace(chunk.mesh);
        if (fresh) stored->second = *mesh->colors();
        std::vector<glm::vec4> colours = stored->second;
        if (!shaders && chunk.shade_faces) {
            const std::vector<glm::vec3>* normals = mesh->normals();
            if (!normals) continue;
            // The shorter list sets the limit, so a mismatch in lengths cannot read past the end;
            // colours beyond it stay unshaded.
            std::size_t count = std::min(colours.size(), normals->size());
            for (std::size_t i = 0; i < count; ++i) {
                float shade = face_shade((*normals)[i]);
                colours[i] = glm::vec4(glm::vec3(colours[i]) * shade, colours[i].a);
            }
        }
        // With shaders on, or for a chunk that does not shade its faces, this writes the untouched
        // copy back, which is how a switch undoes the baked shades.
        meshes.get_mut(chunk.mesh)->insert_attribute(engine::VertexAttribute::Color, std::move(colours));
    }
}

void shade_landscape_chunks(engine::Res<settings::Settings> settings,
                            engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                            engine::Query<const engine::Mesh3d&, const forest_world::LandscapeChunk&> chunks,
                            engine::Query<const engine::Mesh3d&, const forest_world::LandscapeChunk&,
                                          engine::Added<forest_world::LandscapeChunk>>
                                added,
                            engine::Local<ChunkShading> state) {
    const bool now = settings->shaders;
    const bool switched = !state->previous || *state->previous != now;
    state->previous = now;
    std::vector<ChunkRef> list;
    auto collect = [&](auto& query) {
        for (auto [mesh, chunk] : query) list.push_back({mesh.handle.id, chunk.shade_faces});
    };
    // A switch, which includes the first run, redoes every chunk, and chunks added in that frame
    // are in the full query too. Otherwise only new chunks need work.
    if (switched) collect(chunks);
    else collect(added);
    if (!list.empty()) shade_chunks(now, *state, *meshes, list);
}

// --- the sun disc --------------------------------------------------------------------

// The sun disc's picture, cleared of its dark background below.
const texture_lookup::Declared sun_texture{"sun"};

// A pixel counts as background only if all three channels are 7 or less: (7, 7, 7) turns
// transparent, (8, 0, 0) stays. Only alpha is changed. The data must be four bytes per pixel; a
// cut-off last pixel is ignored.
void clear_dark_background(std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4)
        if (std::max({rgba[i], rgba[i + 1], rgba[i + 2]}) <= 7) rgba[i + 3] = 0;
}

void prepare_sun_disc(engine::OptionalRes<hud::IconCache> icons, engine::ResMut<engine::Assets<engine::Image>> images,
                      engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                      engine::Query<const SunDisc&> discs, engine::Local<bool> done) {
    // Tries again each frame until a disc, the icon cache and the loaded picture are all there,
    // then runs once. Discs spawned after that keep the texture they came with.
    if (*done || discs.begin() == discs.end() || !icons) return;
    const engine::Image* sun = images->get(texture_lookup::require(icons->images, "sun"));
    if (!sun) return;
    // The clearing is done on a copy, so other users of the "sun" picture keep its background. The
    // copy is taken before images->add, after which the pointer into the store may no longer hold.
    engine::Image copy = *sun;
    clear_dark_background(copy.data);
    engine::Handle<engine::Image> cleared = images->add(std::move(copy));
    for (const SunDisc& disc : discs)
        if (materials->contains(disc.material.id)) materials->get_mut(disc.material)->base_color_texture = cleared;
    *done = true;
}

// --- block texture mip chains ----------------------------------------------------------

const std::array<const char*, 35> BLOCK_TEXTURE_KEYS{"grass_top",
                                                     "dirt",
                                                     "path_top",
                                                     "log_side",
                                                     "log_top",
                                                     "leaves",
                                                     "birch_side",
                                                     "birch_top",
                                                     "birch_leaves",
                                                     "planks",
                                                     "stone",
                                                     "moss",
                                                     "sand",
                                                     "coarse_dirt",
                                                     "gravel",
                                                     "farmland",
                                                     "cliff_stone",
                                                     "cliff_andesite",
                                                     "hay_side",
                                                     "hay_top",
                                                     "short_grass",
                                                     "flower",
                                                     "dandelion",
                                                     "daisy",
                                                     "wheat_crop",
                                                     "rooted_dirt",
                                                     "podzol",
                                                     "moss_ground",
                                                     "forest_granite",
                                                     "forest_litter",
                                                     "forest_azalea",
                                                     "forest_azalea_top",
                                                     "forest_azalea_side",
                                                     "forest_dead_bush",
                                                     "fern"};

// Returns level 0 followed by each smaller level down to 1 x 1, packed without gaps. The input
// must be square, four bytes per pixel, with a power-of-two width. A width of 16 gives 256 + 64 +
// 16 + 4 + 1 = 341 texels, or 1364 bytes; a width of 1 comes back unchanged.
std::vector<std::uint8_t> mip_chain(std::span<const std::uint8_t> level0, std::uint32_t width) {
    std::vector<std::uint8_t> out(level0.begin(), level0.end());
    std::size_t above = 0;  // where the level being reduced starts in `out`
    for (std::uint32_t n = width; n >= 2; n /= 2) {
        std::uint32_t half = n / 2;
        std::size_t next = out.size();
        // Growing the vector can move it, so texel pointers are taken only after this, inside the
        // loops.
        out.resize(next + std::size_t{half} * half * 4);
        for (std::uint32_t y = 0; y < half; ++y) {
            for (std::uint32_t x = 0; x < half; ++x) {
                // Colours are averaged in linear light and weighted by alpha. Two white and two
                // black opaque texels give 0.5, which encodes to 186 rather than 128. One opaque
                // white texel among three transparent ones stays white, so hidden colours do not
                // bleed into leaf edges.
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
                // Four fully transparent texels have no weight; they give black instead of a
                // division by zero.
                for (int c = 0; c < 3; ++c)
                    texel[c] = weight > 0.0 ? to_byte(std::pow(colour[c] / weight, 0.45454544) * 255.0) : 0;
                // Alpha is the plain mean of the four: one opaque texel among transparent ones
                // gives 63.75, stored as 64.
                texel[3] = to_byte(weight * 255.0 * 0.25);
            }
        }
        // The level just written becomes the source of the next one.
        above = next;
    }
    return out;
}

// Its keys join the start-up check.
const texture_lookup::Declared block_keys(+[] {
    // The unary plus turns the lambda into a plain function pointer, so the key list is built when
    // that function is called.
    return texture_lookup::Keys(BLOCK_TEXTURE_KEYS.begin(), BLOCK_TEXTURE_KEYS.end());
});

// Nearest magnification keeps texels sharp up close, while linear filtering within and between
// levels calms distant blocks. Clamping stops one edge of a texture from blending into the
// opposite one. The upper level limit of 32 is beyond any chain a 32-bit width can have, so it
// shuts no level out.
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

// Runs every frame because textures arrive at different times: one that is not loaded yet is
// skipped and tried again. Ids already dealt with are remembered, so a texture shared by two keys
// is built once.
void build_block_texture_mips(engine::OptionalRes<hud::IconCache> icons,
                              engine::ResMut<engine::Assets<engine::Image>> images,
                              engine::Local<std::unordered_set<engine::AssetId>> handled) {
    if (!icons) return;
    for (const char* key : BLOCK_TEXTURE_KEYS) {
        const engine::Handle<engine::Image>& handle = texture_lookup::require(icons->images, key);
        if (handled->contains(handle.id)) continue;
        const engine::Image* image = images->get(handle);
        if (!image) continue;
        // mip_chain can only halve square power-of-two images. Others, including a width of 0, are
        // marked as handled and keep their single level.
        if (image->width != image->height || !std::has_single_bit(image->width)) {
            handled->insert(handle.id);
            continue;
        }
        // Data that is not exactly level 0 is passed over, so a chain is never built from an image
        // that already has further levels. It is not marked, and so is checked again on the next
        // run.
        if (image->data.size() != image->level0_size()) continue;
        std::vector<std::uint8_t> chain = mip_chain(image->data, image->width);
        engine::Image* target = images->get_mut(handle);
        target->data = std::move(chain);
        // Must equal the number of levels mip_chain wrote: bit_width(16) is 5, for 16, 8, 4, 2 and
        // 1.
        target->mip_level_count = static_cast<std::uint32_t>(std::bit_width(target->width));
        target->sampler = engine::ImageSampler::with(block_texture_sampler());
        handled->insert(handle.id);
    }
}

void GraphicsPlugin::build(engine::App& app) {
    app.insert_resource(engine::DirectionalLightShadowMap{SHADOW_MAP_SIZE});
    // Has to exist before the systems run, as restyle_materials and exclude_unlit_from_shadows
    // both take it as a required resource.
    app.insert_resource(render_modes::MaterialStyles{});
    app.add_systems(engine::Update,
                    engine::chain(run_graphics_test, apply_display_settings, restyle_materials, shade_landscape_chunks,
                                  prepare_sun_disc, build_block_texture_mips, exclude_unlit_from_shadows) |
                        engine::in_set<phases::AfterInterface>());
}

}  // namespace graphics
