/*
 * Keeps the scene's effect entities in step with the run state. The meshes and materials are built
 * once, as soon as the awaited textures have pixels, and are kept in the EffectCache resource
 * beside a map from effect key to entity. Each later frame update_effects takes the requests
 * computed from the run state, despawns entities whose key is no longer asked for, updates those
 * that remain and spawns the new ones. Animation is done by handing an entity another frame's
 * material, not by changing a texture.
 */
#include "effects/vanilla_effects.hpp"

#include <cmath>
#include <numbers>
#include <unordered_set>

#include <fmt/format.h>

#include "app/phases.hpp"
#include "effects/effects_test.hpp"
#include "effects/tinted_images.hpp"
#include "engine/app.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/components.hpp"
#include "engine/render/light.hpp"
#include "engine/world.hpp"
#include "hud/icon_cache.hpp"
#include "preview/preview.hpp"
#include "support/stop.hpp"
#include "world/geometry.hpp"
#include "world/texture_lookup.hpp"

namespace vanilla_effects {

namespace {

constexpr float PI = std::numbers::pi_v<float>;
// Used both for the liquid in the bottle image and as the base colour of the splash particles, so
// the two match.
constexpr std::array<float, 3> POISON_TINT = {0.529f, 0.655f, 0.212f};

// A numbered run of textures, "stem_0" up to "stem_{count - 1}".
struct FrameRun {
    std::string_view stem;
    std::uint32_t count;
    std::string key(std::uint32_t n) const { return fmt::format("{}_{}", stem, n); }
};
// The request code caps its frame numbers at 7, 15 and 11 for these three runs, so a smaller count
// here would make it index past the material lists.
constexpr FrameRun EFFECT_FRAMES{"effect", 8};
constexpr FrameRun EXPLOSION_FRAMES{"explosion", 16};
constexpr FrameRun GUST_FRAMES{"gust", 12};
// The order matters: build_assets picks 0 for the sides, 1 for the top and 2 for the bottom.
constexpr std::array<std::string_view, 3> TNT_FACES = {"tnt", "tnt_top", "tnt_bottom"};

engine::StandardMaterial unlit(std::optional<engine::Handle<engine::Image>> texture, engine::AlphaMode alpha,
                               bool both_faces) {
    engine::StandardMaterial m;
    m.base_color_texture = std::move(texture);
    m.alpha_mode = alpha;
    m.unlit = true;
    // Without a cull mode both sides are drawn, so a flat quad does not vanish when seen from
    // behind or when its width is mirrored.
    if (both_faces) m.cull_mode = std::nullopt;
    return m;
}

MaterialHandle frame_material(engine::Assets<engine::StandardMaterial>& materials,
                              engine::Handle<engine::Image> image) {
    // The mask drops texels with alpha below 0.1 instead of blending them, so overlapping quads
    // need no sorting by depth.
    return materials.add(unlit(image, engine::AlphaMode::mask(0.1f), true));
}

// Cuts the strip into separate images with one material each, so that choosing a frame is only a
// matter of choosing a handle.
std::vector<MaterialHandle> strip_frame_materials(engine::Assets<engine::Image>& images,
                                                  engine::Assets<engine::StandardMaterial>& materials,
                                                  const engine::Image& strip, std::uint32_t count) {
    std::vector<MaterialHandle> out;
    for (std::uint32_t i = 0; i < count; ++i)
        out.push_back(frame_material(materials, images.add(strip_frame(strip, i))));
    return out;
}

// Makes one material per texture of the run, each a copy of `kind` that differs only in its
// texture.
std::vector<MaterialHandle> keyed_materials(const hud::IconCache& icons,
                                            engine::Assets<engine::StandardMaterial>& materials, FrameRun run,
                                            bool reversed, const engine::StandardMaterial& kind) {
    std::vector<MaterialHandle> out;
    for (std::uint32_t n = 0; n < run.count; ++n) {
        engine::StandardMaterial m = kind;
        // Reversed runs put the last texture first: with 8 frames, material 0 shows number 7 and
        // material 7 shows number 0.
        m.base_color_texture = hud::required_image(icons, run.key(reversed ? run.count - 1 - n : n));
        out.push_back(materials.add(std::move(m)));
    }
    return out;
}

MeshHandle mesh_of(engine::Assets<engine::Mesh>& meshes, geometry::MeshParts parts) {
    return meshes.add(geometry::build_mesh(std::move(parts)));
}

}  // namespace

engine::Image strip_frame(const engine::Image& image, std::uint32_t i) {
    const std::size_t side = image.width;
    const std::size_t bytes = side * side * 4;
    // A frame is width * width * 4 bytes. For a strip 16 wide that is 1024, so frame 2 covers
    // bytes 2048 to 3071 and needs at least 3072 bytes of data.
    if (image.data.empty() || (std::size_t{i} + 1) * bytes > image.data.size())
        support::stop(fmt::format("strip frame {} lies outside the image", i));
    engine::Image frame = image;
    frame.data.assign(image.data.begin() + static_cast<std::ptrdiff_t>(i * bytes),
                      image.data.begin() + static_cast<std::ptrdiff_t>((i + 1) * bytes));
    // The size must describe the pixels that were kept: one square, and only the base mip level,
    // because the header was copied from the whole strip.
    frame.height = image.width;
    frame.mip_level_count = 1;
    return frame;
}

std::vector<std::string> awaited_textures() {
    // These are the textures whose image the build itself reads or changes: the fire strips are
    // cut up, the two potion images are combined, and the wind image gets a new sampler. The other
    // keys are needed only as handles.
    return {"fire_0", "fire_1", "fx_soul_fire_0", "fx_soul_fire_1", "poison", "potion_overlay", "wind_entity"};
}

std::vector<std::string> looked_up_textures() {
    std::vector<std::string> keys = awaited_textures();
    for (FrameRun run : {EFFECT_FRAMES, EXPLOSION_FRAMES, GUST_FRAMES})
        for (std::uint32_t n = 0; n < run.count; ++n) keys.push_back(run.key(n));
    keys.insert(keys.end(), TNT_FACES.begin(), TNT_FACES.end());
    return keys;
}

// Its keys join the start-up check.
const texture_lookup::Declared effect_keys(&looked_up_textures);

// Two quads lean about the x axis and two about the z axis, each pair in opposite directions,
// which gives the crossed shape.
std::array<engine::Transform, 4> fire_part_transforms() {
    struct Row {
        glm::vec3 base;
        glm::vec3 axis;
        float angle;
        bool quarter;
    };
    const Row rows[4] = {{{0.0f, 0.7f, 0.05f}, {1, 0, 0}, -PI / 8, false},
                         {{0.0f, 0.7f, -0.05f}, {1, 0, 0}, PI / 8, false},
                         {{0.05f, 0.7f, 0.0f}, {0, 0, 1}, -PI / 8, true},
                         {{-0.05f, 0.7f, 0.0f}, {0, 0, 1}, PI / 8, true}};
    std::array<engine::Transform, 4> out;
    for (std::size_t p = 0; p < 4; ++p) {
        const Row& r = rows[p];
        // the quads lean inwards, stretched so their tops still reach 1.4
        const float k = 1.0f / std::cos(r.angle);
        glm::vec3 base = r.base;
        // The offset from the centre is stretched along the axis the quad faces, by the same
        // factor as its height.
        if (r.quarter) base.x *= k;
        else base.z *= k;
        // The lean pivots at height 0.5, so that is taken off before the rotation and added back
        // after it. For the first row k is about 1.082, v about (0, 0.216, 0.054) and the final
        // translation about (0, 0.721, -0.033).
        const glm::vec3 v(base.x, (base.y - 0.5f) * k, base.z);
        const glm::quat q = glm::angleAxis(r.angle, r.axis);
        const glm::quat turn = r.quarter ? glm::angleAxis(PI / 2, glm::vec3(0, 1, 0)) : glm::quat(1, 0, 0, 0);
        out[p].translation = q * v + glm::vec3(0.0f, 0.5f, 0.0f);
        // The rightmost rotation applies first: a quarter quad is turned to face along x and only
        // then leaned.
        out[p].rotation = q * turn;
        out[p].scale = glm::vec3(1.0f, k, 1.0f);
    }
    return out;
}

std::optional<EffectAssets> build_assets(const hud::IconCache& icons, engine::Assets<engine::Image>& images,
                                         engine::Assets<engine::Mesh>& meshes,
                                         engine::Assets<engine::StandardMaterial>& materials) {
    // All awaited images are checked before anything is added to the stores, so a call that
    // returns nothing leaves no partial assets behind and can be repeated every frame.
    for (const std::string& key : awaited_textures())
        if (images.get(hud::required_image(icons, key)) == nullptr) return std::nullopt;
    // The dereference relies on the loop above and holds only for awaited keys.
    auto loaded = [&](std::string_view key) -> const engine::Image& {
        return *images.get(hud::required_image(icons, key));
    };

    EffectAssets a;
    for (std::uint32_t n = 0; n < 2; ++n) {
        // This is a copy, not a reference, because cutting the strip adds images to the same store
        // the reference would point into.
        const engine::Image strip = loaded(fmt::format("fire_{}", n));
        // fire_frame returns frame numbers modulo 32, so each strip must hold 32 frames;
        // strip_frame stops the program on a shorter one.
        a.fire_frames[n] = strip_frame_materials(images, materials, strip, 32);
    }
    for (std::uint32_t n = 0; n < 2; ++n) {
        const engine::Image strip = loaded(fmt::format("fx_soul_fire_{}", n));
        a.soul_fire_frames[n] = strip_frame_materials(images, materials, strip, 32);
    }

    engine::Image bottle = tinted_images::compose_tinted_image(loaded("poison"), loaded("potion_overlay"), POISON_TINT);
    // The mesh is made from the bottle's pixels, so it has to come before the image is moved into
    // the store on the next line.
    a.potion_mesh = meshes.add(geometry::extrude_sprite_mesh(bottle.width, bottle.height, bottle.data));
    a.potion_material = frame_material(materials, images.add(std::move(bottle)));

    engine::StandardMaterial effect = unlit(std::nullopt, engine::AlphaMode::mask(0.1f), true);
    effect.base_color = engine::Color::srgb(POISON_TINT[0], POISON_TINT[1], POISON_TINT[2]);
    // Reversed, so that a particle's rising phase runs through the textures from the highest
    // number down to 0.
    a.effect_frames = keyed_materials(icons, materials, EFFECT_FRAMES, true, effect);

    const auto parts = fire_part_transforms();
    for (std::size_t p = 0; p < 4; ++p)
        a.fire_parts[p] = FirePart{meshes.add(engine::Mesh::rectangle(1.0f, 1.4f)), parts[p]};

    std::array<MaterialHandle, TNT_FACES.size()> tnt_materials;
    for (std::size_t i = 0; i < TNT_FACES.size(); ++i)
        tnt_materials[i] =
            materials.add(unlit(hud::required_image(icons, TNT_FACES[i]), engine::AlphaMode::opaque(), false));
    // Every face gets its own mesh because one entity carries one material. Face 4 takes the top
    // texture, face 5 the bottom one and the rest the side. The position in this list also becomes
    // part of the object's key.
    for (std::uint64_t face = 0; face < 6; ++face) {
        geometry::MeshParts box;
        geometry::push_block_face(box, glm::vec3(0.0f), glm::vec3(1.0f), face, geometry::WHOLE_TEXTURE);
        a.tnt_faces.push_back({mesh_of(meshes, std::move(box)), tnt_materials[face == 4 ? 1 : face == 5 ? 2 : 0]});
    }

    a.explosion_frames = keyed_materials(icons, materials, EXPLOSION_FRAMES, false,
                                         unlit(std::nullopt, engine::AlphaMode::blend(), true));

    // the wind texture scrolls sideways, so it has to wrap
    const auto wind = hud::required_image(icons, "wind_entity");
    if (engine::Image* image = images.get_mut(wind)) {
        engine::SamplerDescriptor sampler = engine::SamplerDescriptor::nearest();
        sampler.address_mode_u = sampler.address_mode_v = engine::AddressMode::Repeat;
        image->sampler = engine::ImageSampler::with(sampler);
    }
    a.wind_material = frame_material(materials, wind);
    a.gust_frames =
        keyed_materials(icons, materials, GUST_FRAMES, false, unlit(std::nullopt, engine::AlphaMode::mask(0.1f), true));

    // Core and rings are separate meshes because they are spun in opposite directions.
    geometry::MeshParts core;
    geometry::push_model_box(core, {-2, -2, -2}, {4, 4, 4}, 0, 0, 64, 32, glm::vec3(0.0f), false);
    geometry::MeshParts rings;
    geometry::push_model_box(rings, {-4, -1, -4}, {8, 2, 8}, 15, 20, 64, 32, glm::vec3(0.0f), false);
    geometry::push_model_box(rings, {-3, -2, -3}, {6, 4, 6}, 0, 9, 64, 32, glm::vec3(0.0f), false);
    a.wind_core_mesh = mesh_of(meshes, std::move(core));
    a.wind_ring_mesh = mesh_of(meshes, std::move(rings));

    a.quad = meshes.add(engine::Mesh::rectangle(1.0f, 1.0f));
    geometry::MeshParts shard;
    // Shards are drawn with the potion material, so this rectangle selects a small part of the
    // bottle image.
    geometry::push_box_face(shard, glm::vec3(0.0f), glm::vec3(1.0f, 1.0f, 0.0f), 0,
                            geometry::TextureRect{0.375f, 0.4375f, 0.1875f, 0.1875f});
    a.shard_mesh = mesh_of(meshes, std::move(shard));
    // Has no texture; it replaces the materials of all TNT faces while the block blinks.
    a.flash_material = materials.add(unlit(std::nullopt, engine::AlphaMode::opaque(), false));
    return a;
}

void update_effects(engine::World& world) {
    auto* cache = world.get_resource<EffectCache>();
    const auto* state = world.get_resource<combat::RunState>();
    const auto* icons = world.get_resource<hud::IconCache>();
    const auto* blocks = world.get_resource<physics::BlockWorld>();
    auto* images = world.get_resource<engine::Assets<engine::Image>>();
    auto* meshes = world.get_resource<engine::Assets<engine::Mesh>>();
    auto* materials = world.get_resource<engine::Assets<engine::StandardMaterial>>();
    // With a resource missing the frame is skipped, and the objects already in the scene stay as
    // they were.
    if (!cache || !state || !icons || !blocks || !images || !meshes || !materials) return;
    const engine::GlobalTransform* camera = preview::main_camera(world);
    if (!camera) return;

    if (!cache->assets) {
        cache->assets = build_assets(*icons, *images, *meshes, *materials);
        // An awaited texture is still loading, so the build is tried again on the next update.
        if (!cache->assets) return;
    }
    // Keys do not contain the epoch. Without this clearing, an object from the old epoch could be
    // taken over by a new request with the same kind and id.
    if (cache->area != state->epoch) {
        for (const auto& [key, entity] : cache->objects) world.despawn(entity);
        cache->objects.clear();
        cache->area = state->epoch;
    }
    const EffectAssets& assets = *cache->assets;
    if (engine::StandardMaterial* wind = materials->get_mut(assets.wind_material)) {
        glm::mat3 scroll(1.0f);
        // The third column of a 2D transform is its translation, so this shifts u and leaves v
        // alone.
        scroll[2] = glm::vec3(wind_scroll(state->elapsed), 0.0f, 1.0f);
        wind->uv_transform = scroll;
    }

    glm::mat3 basis(camera->matrix);
    // A quaternion can only be taken from a pure rotation, so any scale in the camera matrix is
    // divided out first.
    for (int axis = 0; axis < 3; ++axis) basis[axis] = glm::normalize(basis[axis]);
    const std::vector<EffectRequest> requests = effect_requests(assets, *state, *blocks, glm::quat_cast(basis));

    std::unordered_set<EffectKey, EffectKeyHash> wanted;
    wanted.reserve(requests.size());
    for (const EffectRequest& r : requests) wanted.insert(r.key);
    // Stale objects are removed before the new ones are spawned. Erasing returns the next
    // iterator, so only the branch that keeps an object advances by itself.
    for (auto it = cache->objects.begin(); it != cache->objects.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        world.despawn(it->second);
        it = cache->objects.erase(it);
    }
    for (const EffectRequest& r : requests) {
        // The mesh of a known key is never updated, so a key must stand for the same mesh as long
        // as it is in use.
        if (const auto found = cache->objects.find(r.key); found != cache->objects.end()) {
            engine::Transform* transform = world.get_mut<engine::Transform>(found->second);
            engine::MeshMaterial3d* material = world.get_mut<engine::MeshMaterial3d>(found->second);
            if (!transform || !material) continue;  // despawned elsewhere: wait for the key to lapse
            *transform = r.transform;
            // This is what advances the frame animations.
            material->handle = r.material;
            continue;
        }
        // effect quads are thin and see-through; their shadows would only smear the ground
        cache->objects[r.key] = world.spawn(EffectObject{}, engine::Mesh3d{r.mesh}, engine::MeshMaterial3d{r.material},
                                            r.transform, engine::NotShadowCaster{});
    }
}

void VanillaEffectsPlugin::build(engine::App& app) {
    // update_effects does nothing while the cache resource is absent, so it is created along with
    // the system.
    app.init_resource<EffectCache>();
    app.add_systems(engine::Update, engine::group(update_effects, effects_test::run_effects_test) |
                                        engine::in_set<phases::Presentation>());
}

}  // namespace vanilla_effects
