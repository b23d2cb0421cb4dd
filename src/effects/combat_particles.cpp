/*
 * Keeps one world entity for each combat particle currently wanted, by comparing a freshly built
 * request list with the entities left from the previous run. update_particles has emit_all fill
 * the requests, then moves entities whose key is known, spawns those whose key is new and despawns
 * those whose key was not requested. Cache carries the state between runs: the key-to-entity map,
 * the epoch it belongs to, and the quad and materials built on first use. The same name constants
 * feed both the materials and the declared texture list, so the two stay in step.
 */
#include "effects/combat_particles.hpp"

#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "app/phases.hpp"
#include "engine/app.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/components.hpp"
#include "engine/render/light.hpp"
#include "engine/world.hpp"
#include "hud/icon_cache.hpp"
#include "hud/ui_state.hpp"
#include "preview/preview.hpp"
#include "scene/gameplay_state.hpp"
#include "world/texture_lookup.hpp"

namespace combat_particles {

namespace {

MaterialHandle particle_material(const hud::IconCache& icons, engine::Assets<engine::StandardMaterial>& materials,
                                 std::string_view key) {
    engine::StandardMaterial m;
    m.base_color_texture = hud::required_image(icons, key);
    // Texels with alpha under 0.1 are dropped and the rest are drawn opaque, so overlapping
    // particles need no back-to-front sorting.
    m.alpha_mode = engine::AlphaMode::mask(0.1f);
    // No culling: the quad shows from both sides.
    m.cull_mode = std::nullopt;
    m.unlit = true;
    return materials.add(std::move(m));
}

// Frames are numbered from 0, so each stem needs images "_0" to "_7".
constexpr int FRAME_COUNT = 8;
constexpr std::string_view POOF = "poof";
constexpr std::string_view SWEEP = "sweep";
// The single-image particles, in the order of `ParticleAssets`' fields.
constexpr std::array<std::string_view, 7> SINGLE_KEYS = {
    "critical_particle",    "magic_particle",        "flame_particle",     "dirt",
    "class_light_particle", "class_nature_particle", "class_soul_particle"};

// For example, stem "poof" with n = 3 gives "poof_3".
std::string frame_key(std::string_view stem, int n) { return fmt::format("{}_{}", stem, n); }

std::vector<MaterialHandle> frames(const hud::IconCache& icons, engine::Assets<engine::StandardMaterial>& materials,
                                   std::string_view stem) {
    std::vector<MaterialHandle> out;
    for (int n = 0; n < FRAME_COUNT; ++n) out.push_back(particle_material(icons, materials, frame_key(stem, n)));
    return out;
}

}  // namespace

// Yields 23 keys: two stems of 8 frames each, plus the 7 single images.
std::vector<std::string> looked_up_textures() {
    std::vector<std::string> keys;
    for (std::string_view stem : {POOF, SWEEP})
        for (int n = 0; n < FRAME_COUNT; ++n) keys.push_back(frame_key(stem, n));
    keys.insert(keys.end(), SINGLE_KEYS.begin(), SINGLE_KEYS.end());
    return keys;
}

// Its keys join the start-up check.
const texture_lookup::Declared particle_keys(&looked_up_textures);

ParticleAssets build_assets(const hud::IconCache& icons, engine::Assets<engine::Mesh>& meshes,
                            engine::Assets<engine::StandardMaterial>& materials) {
    ParticleAssets a;
    a.quad = meshes.add(engine::Mesh::rectangle(1.0f, 1.0f));
    a.poof_frames = frames(icons, materials, POOF);
    a.sweep_frames = frames(icons, materials, SWEEP);
    // Must follow the order of SINGLE_KEYS, since the loop pairs them by index: entry 3 puts
    // "dirt" in a.dirt. The assertion compares only the counts, so two swapped entries would still
    // compile and show the wrong images.
    MaterialHandle* singles[] = {&a.critical, &a.magic, &a.flame, &a.dirt, &a.light, &a.nature, &a.soul};
    static_assert(std::size(singles) == SINGLE_KEYS.size());
    for (std::size_t i = 0; i < SINGLE_KEYS.size(); ++i)
        *singles[i] = particle_material(icons, materials, SINGLE_KEYS[i]);
    return a;
}

void update_particles(engine::World& world) {
    auto* cache = world.get_resource<Cache>();
    const auto* state = world.get_resource<combat::RunState>();
    const auto* icons = world.get_resource<hud::IconCache>();
    auto* meshes = world.get_resource<engine::Assets<engine::Mesh>>();
    auto* materials = world.get_resource<engine::Assets<engine::StandardMaterial>>();
    // Leaving here or at the next check changes nothing: existing particles stay as they were last
    // placed.
    if (!cache || !state || !icons || !meshes || !materials) return;

    const engine::Transform* player = gameplay::single_player(world);
    const engine::GlobalTransform* camera = preview::main_camera(world);
    if (!player || !camera) return;

    // A changed epoch drops every entity at once, so a key that turns up again gets a new entity
    // instead of taking over an old one. The assets are kept.
    if (cache->area != state->epoch) {
        for (const auto& [key, entity] : cache->entities) world.despawn(entity);
        cache->entities.clear();
        cache->area = state->epoch;
    }
    // Has to come before the emitters run, because EmitterFrame dereferences the assets.
    if (!cache->assets) cache->assets = build_assets(*icons, *meshes, *materials);

    // The 3x3 part drops the camera's translation, and normalising the axes removes its scale;
    // quat_cast needs a pure rotation.
    glm::mat3 basis(camera->matrix);
    for (int axis = 0; axis < 3; ++axis) basis[axis] = glm::normalize(basis[axis]);
    const auto* ui = world.get_resource<hud::UiState>();
    const auto* rig = world.get_resource<gameplay::ViewRig>();
    Requests requests;
    requests.list.reserve(MAX_REQUESTS);
    // When this fails the request list stays empty, so the last loop below clears all particles.
    if (ui && ui->started && !state->dead && !state->won) {
        const EmitterFrame frame{*state, *cache->assets, glm::quat_cast(basis), player->translation,
                                 rig ? rig->yaw : 0.0f};
        emit_all(frame, requests);
    }

    std::unordered_set<ParticleKey, ParticleKeyHash> seen;
    std::unordered_set<ParticleKey, ParticleKeyHash> spawned;
    for (const ParticleRequest& r : requests.list) {
        seen.insert(r.key);
        if (const auto found = cache->entities.find(r.key); found != cache->entities.end()) {
            // Repeated keys resolve differently by age. If a key is requested as A and then B, an
            // entity from an earlier run ends up with B, while one spawned in this loop keeps A.
            if (spawned.contains(r.key)) continue;  // a new key keeps its first request of the frame
            engine::Transform* transform = world.get_mut<engine::Transform>(found->second);
            engine::MeshMaterial3d* material = world.get_mut<engine::MeshMaterial3d>(found->second);
            // The key is already in seen, so an entity lacking either component stays in the cache
            // and is not spawned again.
            if (!transform || !material) continue;
            *transform = r.transform;
            material->handle = r.material;
            continue;
        }
        spawned.insert(r.key);
        // see-through squares: a shadow would only show their outline on the ground
        cache->entities[r.key] =
            world.spawn(CombatParticle{}, engine::Mesh3d{cache->assets->quad}, engine::MeshMaterial3d{r.material},
                        r.transform, engine::NotShadowCaster{});
    }
    // Erasing invalidates the current iterator, so the loop continues from the one erase returns
    // and advances by hand only for kept entries.
    for (auto it = cache->entities.begin(); it != cache->entities.end();) {
        if (seen.contains(it->first)) {
            ++it;
            continue;
        }
        world.despawn(it->second);
        it = cache->entities.erase(it);
    }
}

void CombatParticlesPlugin::build(engine::App& app) {
    // Without this resource update_particles returns at its first check.
    app.init_resource<Cache>();
    app.add_systems(engine::Update, update_particles | engine::in_set<phases::AfterInterface>());
}

}  // namespace combat_particles
