#pragma once
// Ability visuals: every frame the models and animated sprites of what the run's abilities put
// into the world (ground zones, marks and statuses on enemies, the player's auras, flying
// projectiles and the short presentation events) are requested from scratch under stable keys;
// an entity shown under a key last frame is moved and re-textured, new keys spawn, missing keys
// despawn. Two budgets cap a frame: 768 particles and 96 models.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "engine/entity.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "run/combat.hpp"
#include "world/texture_lookup.hpp"

namespace engine {
class App;
class World;
}  // namespace engine

namespace ability_visuals {

struct AbilityVisualsPlugin {
    std::string name() const { return "AbilityVisualsPlugin"; }
    void build(engine::App& app);
};

// Marks every entity this module spawns.
struct AbilityObject {};

// Counts of the latest frame, and their peaks since start-up (never reset).
struct RenderStats {
    std::uint64_t particles = 0;
    std::uint64_t models = 0;
    std::uint64_t peak_particles = 0;
    std::uint64_t peak_models = 0;
};

// Kinds of keys: who made a visual and in which role.
enum Kind : std::uint8_t {
    EVENT_PARTICLE = 0,
    EVENT_MODEL = 1,
    EVENT_RING = 2,
    ZONE_MODEL = 3,
    ZONE_PARTICLE = 4,
    MARK_PARTICLE = 5,
    MARK_BEE = 6,
    STATUS_MODEL = 7,
    EVENT_EXPLOSION = 8,
    STATUS_PARTICLE = 9,
    HEAD_MARKER = 10,
    AURA_PARTICLE = 11,
    SHELL_MODEL = 12,
    TRAIL_PARTICLE = 13,
    PROJECTILE_MODEL = 14,
    EVENT_SWEEP = 15,
    TWIN_MODEL = 16,
    EVENT_BEAM = 17,
};

struct VisualKey {
    std::uint32_t owner = 0;  // zone, projectile or event id, enemy id, or weapon slot
    std::uint8_t kind = 0;
    std::uint32_t part = 0;
    friend bool operator==(const VisualKey&, const VisualKey&) = default;
};

struct VisualKeyHash {
    std::size_t operator()(const VisualKey& key) const noexcept {
        const std::uint64_t packed = (std::uint64_t{key.owner} << 32) ^ (std::uint64_t{key.kind} << 24) ^
                                     (std::uint64_t{key.part} * 0x9E3779B97F4A7C15ull);
        return std::hash<std::uint64_t>{}(packed);
    }
};

using MeshHandle = engine::Handle<engine::Mesh>;
using MaterialHandle = engine::Handle<engine::StandardMaterial>;
using ModelAsset = std::pair<MeshHandle, MaterialHandle>;

struct VisualRequest {
    engine::Transform transform;
    MeshHandle mesh;
    MaterialHandle material;
    VisualKey key;
};

struct BeePart {
    engine::Transform local;
    std::string key;  // "bee_<n>"
    std::uint64_t part = 0;
};

using KeyedEntities = std::unordered_map<VisualKey, engine::Entity, VisualKeyHash>;
using SeenKeys = std::unordered_set<VisualKey, VisualKeyHash>;

// Built once when the icon cache is ready; afterwards only `entities` and `area` change.
struct Cache {
    std::vector<BeePart> bee_parts;
    std::vector<MaterialHandle> sweep_frames;
    std::optional<MeshHandle> quad;  // absent: not built yet
    std::unordered_map<std::uint64_t, std::vector<MaterialHandle>> slot_frames;
    std::map<std::uint8_t, std::vector<MaterialHandle>> explosion_frames;  // by tint flag
    std::unordered_map<std::string, ModelAsset> model_assets;
    std::unordered_map<std::uint64_t, MaterialHandle> beam_materials;
    KeyedEntities entities;
    std::uint64_t area = 0;
};

inline constexpr std::size_t PARTICLE_LIMIT = 768;
inline constexpr std::size_t MODEL_LIMIT = 96;

// The frame's requests in emission order, with the budgets.
struct Batch {
    const Cache* cache = nullptr;
    glm::quat billboard{1.0f, 0.0f, 0.0f, 0.0f};
    std::vector<VisualRequest> requests;
    std::size_t particles = 0;
    std::size_t models = 0;

    // Whether `count` more models fit the budget and there are models at all.
    bool room_for_models(std::size_t count = 1) const;
    bool room_for_particles() const { return particles < PARTICLE_LIMIT; }
    void push_model(VisualKey key, glm::vec3 translation, std::string_view model, glm::quat rotation, glm::vec3 scale);
    void push_model(VisualKey key, glm::vec3 translation, std::string_view model, glm::quat rotation, float scale) {
        push_model(key, translation, model, rotation, glm::vec3(scale));
    }
    // A camera-facing square of the slot's animation at fraction `u` (clamped to [0, 1)).
    void push_particle(VisualKey key, glm::vec3 translation, std::uint64_t slot, float u, float size);
    // A quad of the frame sets (sweeps, explosions, beams): counted as a particle.
    void push_sprite(VisualKey key, const engine::Transform& transform, MaterialHandle material);
};

// What the families read besides the run state and the cache.
struct Frame {
    glm::vec3 player{0.0f};  // the player's feet as shown, not the simulation's
    float camera_yaw = 0.0f;
};

// --- shared helpers ---------------------------------------------------------------------------

// h(i) = id x 747796405 + i x 1664525, wrapping.
std::uint32_t noise_seed(std::uint32_t id, std::uint32_t index);
// ((h >> 16) xor (h and 65535)) / 65535, in [0, 1].
float noise_unit(std::uint32_t h);
// x minus its truncation toward zero.
float frac(float x);
using engine::yaw_rotation;

// The weapon slots whose timed player effects run, sorted, without repeats.
std::vector<std::uint64_t> active_slots(const combat::RunState& run);

// --- the families, in emission order ------------------------------------------------------------

void emit_zones(Batch& batch, const combat::RunState& run);
void emit_marks(Batch& batch, const combat::RunState& run, const Frame& frame);
void emit_statuses(Batch& batch, const combat::RunState& run);
void emit_orbits(Batch& batch, const combat::RunState& run, const Frame& frame);
void emit_projectiles(Batch& batch, const combat::RunState& run);
void emit_events(Batch& batch, const combat::RunState& run, const Frame& frame);

// Every family of a frame in order, with no requests once the run is over or not started.
void emit_all(Batch& batch, const combat::RunState& run, const Frame& frame, bool started);

// --- the cache and the scene -----------------------------------------------------------------------

// One unlit cut-out material per texture key; a key missing from the map stops the program.
std::vector<MaterialHandle> named_frame_materials(engine::Assets<engine::StandardMaterial>& materials,
                                                  const texture_lookup::Textures& textures,
                                                  const std::vector<std::string>& keys);
std::vector<MaterialHandle> sweep_frame_materials(engine::Assets<engine::StandardMaterial>& materials,
                                                  const texture_lookup::Textures& textures, std::size_t first,
                                                  std::size_t last);
std::vector<MaterialHandle> explosion_frame_materials(engine::Assets<engine::StandardMaterial>& materials,
                                                      const texture_lookup::Textures& textures, std::size_t first,
                                                      std::size_t last, std::uint8_t tint_flag);

// The unit square of every particle: XY plane, corners at +-0.5, facing +Z.
engine::Mesh particle_quad();

// Every texture key that `build_cache` and `build_bee_parts` look up. An image the HUD makes at
// run time (by the rule the caller hands in, `texture_lookup::made_at_run_time` at the start) is
// listed by its sources there.
std::vector<std::string> looked_up_textures(texture_lookup::MadeAtRunTime made_at_run_time);
// Builds the frame sets, the models the families can ask for and the potion projectiles.
void build_cache(Cache& cache, const texture_lookup::Textures& textures, engine::Assets<engine::Image>& images,
                 engine::Assets<engine::Mesh>& meshes, engine::Assets<engine::StandardMaterial>& materials);
// The bee companion's parts as models "bee_<n>".
void build_bee_parts(Cache& cache, const texture_lookup::Textures& textures, engine::Assets<engine::Mesh>& meshes,
                     engine::Assets<engine::StandardMaterial>& materials);

// Drops every mapped entity whose key was not seen.
void despawn_unseen(KeyedEntities& entities, const SeenKeys& seen, engine::World& world);
// Moves, re-textures, spawns and despawns so that the entities show exactly the requests.
void reconcile(engine::World& world, Cache& cache, const std::vector<VisualRequest>& requests);

void update_ability_visuals(engine::World& world);

}  // namespace ability_visuals
