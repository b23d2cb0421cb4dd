/*
 * Draws the player's abilities by rebuilding a list of wanted visuals each frame and matching the
 * world's entities to it. The emitters read the run state and push keyed requests into a batch,
 * which enforces the limits on models and particles; reconciling then spawns new keys, updates
 * known ones and despawns those no longer asked for. Meshes and materials come from a cache that
 * is built once, when the textures are ready. The texture names declared for the start-up check
 * come from the same profiles and key lists as the cache, so the two must change together.
 */
#include "effects/ability_visuals.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "app/phases.hpp"
#include "app/probe_status.hpp"
#include "catalogues/classes/ability_presentation.hpp"
#include "effects/combat_particles.hpp"
#include "effects/tinted_images.hpp"
#include "engine/app.hpp"
#include "engine/query.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/components.hpp"
#include "engine/render/light.hpp"
#include "engine/render/visibility.hpp"
#include "engine/schedule.hpp"
#include "engine/world.hpp"
#include "hud/icon_cache.hpp"
#include "hud/ui_state.hpp"
#include "preview/class_models.hpp"
#include "preview/companion_models.hpp"
#include "preview/held_items.hpp"
#include "preview/preview.hpp"
#include "scene/gameplay_state.hpp"
#include "support/stop.hpp"
#include "world/geometry.hpp"
#include "world/texture_lookup.hpp"

namespace ability_visuals {

// --- shared helpers ---------------------------------------------------------------------------

std::uint32_t noise_seed(std::uint32_t id, std::uint32_t index) { return id * 747796405u + index * 1664525u; }

// Folds the upper and lower 16 bits together and scales the result to 0 to 1, both ends included.
// For 0x00010003 this is 1 xor 3, so 2 / 65535.
float noise_unit(std::uint32_t h) { return static_cast<float>((h >> 16) ^ (h & 65535u)) / 65535.0f; }

// Cuts towards zero, so the sign is kept: 1.25 gives 0.25 and -1.25 gives -0.25.
float frac(float x) { return x - std::trunc(x); }

std::vector<std::uint64_t> active_slots(const combat::RunState& run) {
    // Timed weapon effects of the player are its buffs, one per slot. Absorb shields (kind 7) show
    // for as long as they last, like every other buff: their shell models would otherwise never
    // appear, since nothing in a run channels them.
    const combat::Channel& channel = run.channel;
    // A channel counts only with time left and a slot set; without the second test a stale or
    // default slot could be shown.
    const bool channelling = channel.remaining > 0.0f && channel.slot_set;
    std::vector<std::uint64_t> slots;
    for (const combat::Buff& buff : run.arsenal.buffs) {
        // A buff that has run out may still be in the list and must not show.
        if (buff.seconds_left <= 0.0f) continue;
        slots.push_back(buff.slot);
    }
    if (run.orbit_timer > 0.0f) slots.push_back(14);
    if (channelling) slots.push_back(channel.slot);
    // Sorting comes first because unique only drops equal neighbours: 14, 3, 14 becomes 3, 14. A
    // slot that is both buffed and channelled is therefore listed once.
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    return slots;
}

// --- the batch --------------------------------------------------------------------------------

bool Batch::room_for_models(std::size_t count) const {
    // Lets a caller ask for a whole group at once, so that a visual made of several models is not
    // cut off halfway. It is also false while no models are cached.
    return models + count <= MODEL_LIMIT && cache && !cache->model_assets.empty();
}

void Batch::push_model(VisualKey key, glm::vec3 translation, std::string_view model, glm::quat rotation,
                       glm::vec3 scale) {
    // Over the limit or without a cache the request is dropped silently; emitters need not check
    // first.
    if (models >= MODEL_LIMIT || !cache || cache->model_assets.empty()) return;
    const auto found = cache->model_assets.find(std::string(model));
    // An unknown key is skipped and does not use up any of the model limit.
    if (found == cache->model_assets.end()) return;
    engine::Transform transform;
    transform.translation = translation;
    transform.rotation = rotation;
    transform.scale = scale;
    requests.push_back({transform, found->second.first, found->second.second, key});
    ++models;
}

// Here u is the progress through the slot's frames, from 0 to 1. With 8 frames, 0.5 shows frame 4.
void Batch::push_particle(VisualKey key, glm::vec3 translation, std::uint64_t slot, float u, float size) {
    if (particles >= PARTICLE_LIMIT || !cache || cache->slot_frames.empty() || !cache->quad) return;
    const auto found = cache->slot_frames.find(slot);
    if (found == cache->slot_frames.end() || found->second.empty()) return;
    const std::size_t n = found->second.size();
    // Values outside the range are held to the first or last frame. Stopping at 0.999 keeps a u of
    // 1 from pointing past the end: with 8 frames it gives 7.992, so frame 7.
    const float clamped = std::min(std::max(u, 0.0f), 0.999f);
    const auto frame = static_cast<std::size_t>(std::floor(static_cast<float>(n) * clamped));
    engine::Transform transform;
    transform.translation = translation;
    // Takes the camera's rotation, which turns the front of the quad towards the viewer.
    transform.rotation = billboard;
    transform.scale = glm::vec3(size);
    requests.push_back({transform, *cache->quad, found->second[std::min(frame, n - 1)], key});
    ++particles;
}

// Counts against the same limit as the particles, but uses the caller's transform as it is, so the
// sprite does not turn to the camera by itself.
void Batch::push_sprite(VisualKey key, const engine::Transform& transform, MaterialHandle material) {
    if (particles >= PARTICLE_LIMIT || !cache || !cache->quad) return;
    requests.push_back({transform, *cache->quad, material, key});
    ++particles;
}

void emit_all(Batch& batch, const combat::RunState& run, const Frame& frame, bool started) {
    // An empty batch is enough to clear the screen, since reconciling despawns every key that is
    // not requested.
    if (!started || run.dead || run.won) return;
    // The order is also the priority: once a limit is reached, later families lose their visuals
    // first, with events at the end.
    emit_zones(batch, run);
    emit_marks(batch, run, frame);
    emit_statuses(batch, run);
    emit_orbits(batch, run, frame);
    emit_projectiles(batch, run);
    emit_events(batch, run, frame);
}

// --- materials and meshes -----------------------------------------------------------------------

namespace {

engine::StandardMaterial frame_material(engine::Handle<engine::Image> image, engine::Color colour) {
    engine::StandardMaterial material;
    material.base_color = colour;
    material.base_color_texture = image;
    material.alpha_mode = engine::AlphaMode::mask(0.1f);
    material.unlit = true;
    material.cull_mode = engine::Face::Back;
    material.fog_enabled = true;
    return material;
}

// Unlike the frames, models are lit by the scene. Blending is kept for models that need partly
// transparent surfaces.
engine::StandardMaterial model_material(engine::Handle<engine::Image> image, float reflectance, bool blended) {
    engine::StandardMaterial material;
    material.base_color_texture = image;
    material.reflectance = reflectance;
    material.alpha_mode = blended ? engine::AlphaMode::blend() : engine::AlphaMode::mask(0.1f);
    material.cull_mode = engine::Face::Back;
    return material;
}

std::vector<MaterialHandle> numbered_frames(engine::Assets<engine::StandardMaterial>& materials,
                                            const texture_lookup::Textures& textures, const std::string& stem,
                                            std::size_t first, std::size_t last, engine::Color colour) {
    std::vector<MaterialHandle> out;
    // The last number is exclusive: 0 and 8 give the stem followed by 0 to 7, in playing order.
    for (std::size_t n = first; n < last; ++n)
        out.push_back(
            materials.add(frame_material(texture_lookup::require(textures, stem + std::to_string(n)), colour)));
    return out;
}

// Keys the families ask for beside the profiles' own models and projectiles.
constexpr const char* FIXED_MODEL_KEYS[] = {
    "fx_piston_head",
    "fx_magma",
    "class_potion",
    "fx_roots",
    "fx_oak_leaves",
    "fx_ice",
    "amethyst",
    "arrow",
    // Asked for by the zones, statuses and player shells; no profile names them.
    "fire_charge",
    "fx_slimeball",
    "wheat",
    "iron_chestplate",
    "shield",
};

// Both counts serve the start-up check and the cache, so a texture has to exist for each number
// below them.
constexpr std::size_t SWEEP_FRAMES = 8;
constexpr std::size_t EXPLOSION_FRAMES = 16;

// Every model key: the fixed ones and the profiles' models and projectiles.
std::set<std::string> model_keys() {
    // A set, because several profiles may name the same model and each key should be built only
    // once.
    std::set<std::string> keys(std::begin(FIXED_MODEL_KEYS), std::end(FIXED_MODEL_KEYS));
    for (const ability_presentation::Profile& profile : *ability_presentation::PROFILES) {
        if (!profile.model.empty()) keys.insert(profile.model);
        if (!profile.projectile.empty()) keys.insert(profile.projectile);
    }
    return keys;
}

// The arrow is the exception because it is drawn with its entity texture on crossed quads, not as
// an item.
std::string model_texture(const std::string& key) {
    return key == "arrow" ? "arrow_entity" : held_items::item_model(key);
}

// Matches "potion" anywhere in the name. Such a profile gets a bottle tinted in its own colour
// instead of a shared model.
bool throws_potion(const ability_presentation::Profile& profile) {
    return profile.projectile.find("potion") != std::string::npos;
}

}  // namespace

// Must name what build_cache and build_bee_parts look up. A texture added there and forgotten here
// would escape the start-up check.
std::vector<std::string> looked_up_textures(texture_lookup::MadeAtRunTime made_at_run_time) {
    std::set<std::string> keys = {"fx_bee"};
    for (std::size_t n = 0; n < SWEEP_FRAMES; ++n) keys.insert("sweep_" + std::to_string(n));
    for (std::size_t n = 0; n < EXPLOSION_FRAMES; ++n) keys.insert("explosion_" + std::to_string(n));
    for (const ability_presentation::Profile& profile : *ability_presentation::PROFILES) {
        if (profile.cast == "beacon") keys.insert("fx_beacon_beam");
        // The two source images of the tinted bottle; the composed image itself has no texture
        // name to check.
        if (throws_potion(profile)) keys.insert({"poison", "potion_overlay"});
        keys.insert(profile.frames.begin(), profile.frames.end());
    }
    // A composed image is listed by its sources; a model projected from an
    // atlas (its sources listed with the model icons) keeps its own item texture.
    for (const std::string& key : model_keys()) {
        const class_models::Entry* projected = class_models::find(key);
        if (projected && projected->needs_model_projection) keys.insert(key);
        else if (std::string texture = model_texture(key); !made_at_run_time(texture)) keys.insert(std::move(texture));
    }
    return {keys.begin(), keys.end()};
}

// Its keys join the start-up check, those the HUD composes by their sources.
const texture_lookup::Declared ability_visual_keys(+[] {
    return looked_up_textures(texture_lookup::made_at_run_time);
});

// Keeps the order of the keys, which is the order in which push_particle steps through the frames.
std::vector<MaterialHandle> named_frame_materials(engine::Assets<engine::StandardMaterial>& materials,
                                                  const texture_lookup::Textures& textures,
                                                  const std::vector<std::string>& keys) {
    std::vector<MaterialHandle> out;
    for (const std::string& key : keys)
        out.push_back(materials.add(frame_material(texture_lookup::require(textures, key), engine::Color::white())));
    return out;
}

std::vector<MaterialHandle> sweep_frame_materials(engine::Assets<engine::StandardMaterial>& materials,
                                                  const texture_lookup::Textures& textures, std::size_t first,
                                                  std::size_t last) {
    return numbered_frames(materials, textures, "sweep_", first, last, engine::Color::white());
}

std::vector<MaterialHandle> explosion_frame_materials(engine::Assets<engine::StandardMaterial>& materials,
                                                      const texture_lookup::Textures& textures, std::size_t first,
                                                      std::size_t last, std::uint8_t tint_flag) {
    // Only a flag of 1 tints the explosion; any other value leaves the image's own colours.
    const engine::Color colour = tint_flag == 1 ? engine::Color::srgb(0.3f, 0.95f, 1.0f) : engine::Color::white();
    return numbered_frames(materials, textures, "explosion_", first, last, colour);
}

engine::Mesh particle_quad() {
    // A unit square centred on the origin, so scale equals size. Its corners run counter-clockwise
    // seen from positive z; since the materials cull back faces, reversing them would hide the
    // quad. Texture v grows downwards, so the top corners have v 0.
    return geometry::mesh_of({{0.5f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}, {-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}},
                             std::vector<glm::vec3>(4, glm::vec3(0.0f, 0.0f, 1.0f)),
                             {{1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}}, {0, 1, 2, 0, 2, 3});
}

// Models are built before projectiles because most projectiles reuse a model entry made in the
// earlier loop.
void build_cache(Cache& cache, const texture_lookup::Textures& textures, engine::Assets<engine::Image>& images,
                 engine::Assets<engine::Mesh>& meshes, engine::Assets<engine::StandardMaterial>& materials) {
    // The quad doubles as the mark that the cache is built: update_ability_visuals calls this only
    // while it is unset.
    cache.quad = meshes.add(particle_quad());
    cache.sweep_frames = sweep_frame_materials(materials, textures, 0, SWEEP_FRAMES);
    for (const ability_presentation::Profile& profile : *ability_presentation::PROFILES) {
        if (profile.cast == "beacon") {
            // Each beacon slot has its own material because the tint comes from its profile.
            engine::StandardMaterial beam;
            beam.base_color_texture = texture_lookup::require(textures, "fx_beacon_beam");
            beam.base_color = engine::Color::srgb(profile.tint[0], profile.tint[1], profile.tint[2]);
            beam.alpha_mode = engine::AlphaMode::blend();
            beam.unlit = true;
            cache.beam_materials[profile.slot] = materials.add(std::move(beam));
        }
        cache.slot_frames[profile.slot] = named_frame_materials(materials, textures, profile.frames);
    }
    // Both colourings are prepared up front, so picking one later needs no new materials.
    for (std::uint8_t flag : {std::uint8_t{0}, std::uint8_t{1}})
        cache.explosion_frames[flag] = explosion_frame_materials(materials, textures, 0, EXPLOSION_FRAMES, flag);

    for (const std::string& key : model_keys()) {
        const auto* texture = texture_lookup::find(textures, model_texture(key));
        // A model without a texture is left out, and push_model then ignores requests for its key.
        if (texture == nullptr) continue;
        const engine::Image* image = images.get(texture->id);
        // A handle alone is not enough: the mesh is built from the image, so its data must be
        // present.
        if (!image) continue;
        std::optional<engine::Mesh> mesh;
        // The arrow has a ready-made shape, while the other keys get a mesh derived from their
        // image.
        if (key == "arrow") {
            mesh = geometry::crossed_quads_mesh();
        } else if (auto built = held_items::build_mesh(key, image)) {
            mesh = std::move(*built);
        }
        if (!mesh) continue;
        // These two are blended; the others use the alpha mask.
        const bool blended = key == "class_beacon" || key == "fx_ice";
        cache.model_assets[key] = {meshes.add(std::move(*mesh)),
                                   materials.add(model_material(*texture, 0.0f, blended))};
    }

    for (const ability_presentation::Profile& profile : *ability_presentation::PROFILES) {
        if (profile.projectile.empty()) continue;
        // Keyed by slot and not by model name, so two slots throwing the same kind of potion can
        // differ in tint: slot 12 uses "projectile_12".
        const std::string key = "projectile_" + std::to_string(profile.slot);
        if (throws_potion(profile)) {
            const engine::Image* bottle = images.get(texture_lookup::require(textures, "poison").id);
            const engine::Image* liquid = images.get(texture_lookup::require(textures, "potion_overlay").id);
            // Composing needs both images, so a missing one stops the program here instead of
            // dereferencing null.
            if (!bottle || !liquid) support::stop("no entry found for key: poison or potion_overlay image");
            const auto handle = images.add(tinted_images::compose_tinted_image(*bottle, *liquid, profile.tint));
            // The composed image is fetched again through its new handle, and the bottle's mesh is
            // built from it.
            auto built = held_items::build_mesh("poison", images.get(handle.id));
            if (!built) continue;
            cache.model_assets[key] = {meshes.add(std::move(*built)),
                                       materials.add(model_material(handle, 0.5f, false))};
        } else if (const auto found = cache.model_assets.find(profile.projectile); found != cache.model_assets.end()) {
            // Copied out before the insertion below, so reading the entry does not depend on the
            // map staying unchanged. The projectile then shares the model's mesh and material
            // handles.
            const ModelAsset pair = found->second;
            cache.model_assets[key] = pair;
        }
    }
}

void build_bee_parts(Cache& cache, const texture_lookup::Textures& textures, engine::Assets<engine::Mesh>& meshes,
                     engine::Assets<engine::StandardMaterial>& materials) {
    // One material serves all parts of the bee, since they share a texture.
    const MaterialHandle bee = materials.add(model_material(texture_lookup::require(textures, "fx_bee"), 0.5f, false));
    for (companion_models::PartMesh& part : companion_models::build_model("bee")) {
        const std::string key = "bee_" + std::to_string(part.part_id);
        cache.model_assets[key] = {meshes.add(std::move(part.mesh)), bee};
        // The part's own transform is stored beside its key, because the asset entry holds only
        // mesh and material.
        cache.bee_parts.push_back({part.transform, key, part.part_id});
    }
}

// --- reconciliation -------------------------------------------------------------------------------

void despawn_unseen(KeyedEntities& entities, const SeenKeys& seen, engine::World& world) {
    // Erasing returns the next iterator, so the loop advances by itself only when an entry is
    // kept.
    for (auto it = entities.begin(); it != entities.end();) {
        if (seen.contains(it->first)) {
            ++it;
            continue;
        }
        world.despawn(it->second);
        it = entities.erase(it);
    }
}

// Keys tie a visual to its entity across frames. For a known key only the transform and material
// are refreshed, never the mesh, so a key must stand for the same mesh as long as it lives.
void reconcile(engine::World& world, Cache& cache, const std::vector<VisualRequest>& requests) {
    SeenKeys seen;
    // Tells entities made in this call from older ones. For an older entity a repeated key is
    // applied again, so its last request wins.
    SeenKeys spawned;
    for (const VisualRequest& request : requests) {
        // Recorded before anything can skip the request, so a wanted key is not despawned at the
        // end.
        seen.insert(request.key);
        const auto found = cache.entities.find(request.key);
        if (found == cache.entities.end()) {
            const engine::Entity entity =
                world.spawn(AbilityObject{}, combat_particles::CombatParticle{}, engine::NotShadowCaster{},
                            engine::Mesh3d{request.mesh}, engine::MeshMaterial3d{request.material}, request.transform,
                            engine::Visibility::Inherited);
            cache.entities.emplace(request.key, entity);
            spawned.insert(request.key);
            continue;
        }
        // A key repeated within the frame: a fresh entity keeps the first request.
        if (spawned.contains(request.key)) continue;
        const engine::Entity entity = found->second;
        // The stored entity must still be alive and be an ability object. The player root is ruled
        // out as well, so a visual cannot move the player.
        if (!world.is_alive(entity) || !world.has<AbilityObject>(entity) || world.has<gameplay::PlayerRoot>(entity))
            continue;
        auto* transform = world.get_mut<engine::Transform>(entity);
        auto* material = world.get_mut<engine::MeshMaterial3d>(entity);
        if (!transform || !material) continue;
        *transform = request.transform;
        material->handle = request.material;
    }
    // Runs after all requests, when the set of seen keys is complete; earlier it would remove
    // visuals still to come.
    despawn_unseen(cache.entities, seen, world);
}

// --- the system -------------------------------------------------------------------------------------

namespace {

glm::quat rotation_of(const engine::GlobalTransform& placement) {
    glm::mat3 basis(placement.matrix);
    // Dividing each axis by its length removes any scale, because the quaternion conversion
    // expects a pure rotation. An axis of length zero has no direction to keep.
    for (int axis = 0; axis < 3; ++axis) basis[axis] = glm::normalize(basis[axis]);
    return glm::quat_cast(basis);
}

}  // namespace

void update_ability_visuals(engine::World& world) {
    const engine::Transform* player = gameplay::single_player(world);
    const engine::GlobalTransform* camera = preview::main_camera(world);
    // Returning this early leaves the existing visuals as they are; only reconciling removes them.
    if (!player || !camera) return;
    const auto* icons = world.get_resource<hud::IconCache>();
    const auto* run = world.get_resource<combat::RunState>();
    auto* cache = world.get_resource<Cache>();
    auto* stats = world.get_resource<RenderStats>();
    if (!icons || !icons->ready || !run || !cache || !stats) return;
    // The cache is built once, from every texture: at start-up they arrive
    // over several frames, all of them by the time the start is ready.
    const auto* status = world.get_resource<launch::ProbeStatus>();
    // Waits only when a status exists and is not ready. Without that resource the cache is built
    // straight away.
    if (!cache->quad && status && !status->ready) return;

    if (!cache->quad) {
        build_cache(*cache, icons->images, world.resource_mut<engine::Assets<engine::Image>>(),
                    world.resource_mut<engine::Assets<engine::Mesh>>(),
                    world.resource_mut<engine::Assets<engine::StandardMaterial>>());
    }
    // Tested apart from the quad, with the stored parts as the mark that this has been done.
    if (cache->bee_parts.empty()) {
        build_bee_parts(*cache, icons->images, world.resource_mut<engine::Assets<engine::Mesh>>(),
                        world.resource_mut<engine::Assets<engine::StandardMaterial>>());
    }
    // A new epoch starts with no visuals. If old entities were kept, a key that came up again
    // would take over one from the previous epoch.
    if (run->epoch != cache->area) {
        for (const auto& [key, entity] : cache->entities) world.despawn(entity);
        cache->entities.clear();
        cache->area = run->epoch;
    }

    Batch batch;
    batch.cache = cache;
    batch.billboard = rotation_of(*camera);
    // The camera looks along its own negative z axis.
    const glm::vec3 forward = batch.billboard * glm::vec3(0.0f, 0.0f, -1.0f);
    // Turns the view direction into a yaw about the vertical axis: looking along negative z gives
    // 0, along negative x a quarter turn.
    const Frame frame{player->translation, std::atan2(-forward.x, -forward.z)};
    const auto* ui = world.get_resource<hud::UiState>();
    // Without interface state the run counts as not started, so nothing is emitted and leftover
    // visuals are removed.
    emit_all(batch, *run, frame, ui && ui->started);

    stats->particles = batch.particles;
    stats->models = batch.models;
    // The peaks only grow, so they show the highest load reached since the resource was created.
    stats->peak_particles = std::max(stats->peak_particles, stats->particles);
    stats->peak_models = std::max(stats->peak_models, stats->models);
    reconcile(world, *cache, batch.requests);
}

void AbilityVisualsPlugin::build(engine::App& app) {
    // Both resources must exist before the system runs, because it returns early when either is
    // missing.
    app.init_resource<RenderStats>();
    app.init_resource<Cache>();
    app.add_systems(engine::Update, update_ability_visuals | engine::in_set<phases::AfterInterface>());
}

}  // namespace ability_visuals
