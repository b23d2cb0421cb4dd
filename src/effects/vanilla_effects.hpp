#pragma once
// Explosive, potion, wind and fire effects: every frame the run state's fire,
// thrown potions, TNT, explosions and wind charges become a keyed list of
// textured quads and small models, and the scene is made to match it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/entity.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "run/combat.hpp"
#include "run/physics.hpp"

namespace engine {
class App;
class World;
}  // namespace engine

namespace hud {
struct IconCache;
}

namespace vanilla_effects {

struct VanillaEffectsPlugin {
    std::string name() const { return "VanillaEffectsPlugin"; }
    void build(engine::App& app);
};

using MeshHandle = engine::Handle<engine::Mesh>;
using MaterialHandle = engine::Handle<engine::StandardMaterial>;

// Marks every entity this module spawns.
struct EffectObject {};

enum EffectKind : std::uint8_t {
    KIND_TNT_FACE = 1,
    KIND_GROUND_FIRE = 2,
    KIND_EXPLOSION = 3,
    KIND_POTION = 4,
    KIND_POTION_PARTICLE = 5,
    KIND_POTION_SHARD = 6,
    KIND_WIND_MODEL = 7,
    KIND_GUST = 8,
    KIND_BODY_FIRE = 9,
};

struct EffectKey {
    std::uint8_t kind = 0;
    std::uint32_t id = 0;
    friend bool operator==(const EffectKey&, const EffectKey&) = default;
};

struct EffectKeyHash {
    std::size_t operator()(const EffectKey& key) const {
        return std::hash<std::uint64_t>{}((std::uint64_t{key.kind} << 32) | key.id);
    }
};

struct FirePart {
    MeshHandle mesh;
    engine::Transform local;
};

struct TntFace {
    MeshHandle mesh;
    MaterialHandle material;
};

struct EffectAssets {
    std::array<FirePart, 4> fire_parts;
    std::array<std::vector<MaterialHandle>, 2> fire_frames;
    std::array<std::vector<MaterialHandle>, 2> soul_fire_frames;
    std::vector<MaterialHandle> effect_frames;
    std::vector<MaterialHandle> gust_frames;
    std::vector<TntFace> tnt_faces;
    std::vector<MaterialHandle> explosion_frames;
    MeshHandle quad;
    MaterialHandle potion_material;
    MeshHandle potion_mesh;
    MeshHandle shard_mesh;
    MeshHandle wind_core_mesh;
    MeshHandle wind_ring_mesh;
    MaterialHandle wind_material;
    MaterialHandle flash_material;
};

struct EffectCache {
    std::optional<EffectAssets> assets;
    std::unordered_map<EffectKey, engine::Entity, EffectKeyHash> objects;
    std::uint64_t area = 0;
};

struct EffectRequest {
    MeshHandle mesh;
    MaterialHandle material;
    EffectKey key;
    engine::Transform transform;
};

inline constexpr float PLAYFIELD_BOUND = 71.7f;
inline constexpr float GOLDEN_ANGLE = 2.399963f;
inline constexpr std::uint64_t SLOT_FIRE_ZONE = 25;
inline constexpr std::uint64_t SLOT_SOUL_FIRE = 89;
inline constexpr std::uint64_t FIELD_POTION = 7;
inline constexpr std::uint64_t FIELD_FIRE = 8;
inline constexpr std::uint64_t FIELD_TNT = 9;
inline constexpr std::uint64_t FIELD_WIND = 10;
inline constexpr std::uint64_t PROJECTILE_WIND = 10;

// --- the one-time build ----------------------------------------------------------------------

// Frame i of a strip of square frames stacked top to bottom; a frame past the
// pixels, or an image without pixels, stops the program.
engine::Image strip_frame(const engine::Image& image, std::uint32_t i);

// The textures the build waits for before it starts.
std::vector<std::string> awaited_textures();
// Every texture key `build_assets` looks up, the awaited ones first.
std::vector<std::string> looked_up_textures();

// Builds every mesh and material, or nothing while an awaited texture is still loading.
std::optional<EffectAssets> build_assets(const hud::IconCache& icons, engine::Assets<engine::Image>& images,
                                         engine::Assets<engine::Mesh>& meshes,
                                         engine::Assets<engine::StandardMaterial>& materials);

// The local placements of the four quads of a ground-fire cross.
std::array<engine::Transform, 4> fire_part_transforms();

// --- per-frame computations ------------------------------------------------------------------

// A stable noise value in [0, 1] of an id and a particle number.
float hash_unit(std::uint32_t id, std::uint32_t n);
// Whether a 0.6-wide footprint around (x, z) overlaps a blocking box.
bool footprint_blocked(const physics::BlockWorld& blocks, float x, float z);
bool in_playfield(float x, float z);
// The rotation about +Y by the camera's yaw (Y-X-Z decomposition).
glm::quat yaw_rotation(const glm::quat& camera);

// The local placements of the fire sheets on a burning body.
std::vector<engine::Transform> fire_planes(float unit, float ratio, std::uint32_t count);

// The cells of one ground-fire source, nearest first, at most 64.
std::vector<glm::vec3> ground_fire_cells(glm::vec3 centre, float radius, const physics::BlockWorld& blocks);

// The frame of fire sheet k at the run's clock: (strip, frame).
std::pair<std::uint32_t, std::uint32_t> fire_frame(float elapsed, std::uint32_t sheet);

// The texture offset of the wind material at the run's clock.
float wind_scroll(float elapsed);

// Every object the run state asks for this frame, in the order they are made.
std::vector<EffectRequest> effect_requests(const EffectAssets& assets, const combat::RunState& state,
                                           const physics::BlockWorld& blocks, const glm::quat& camera);

// The system: build, area change, wind scroll, requests, reconciliation.
void update_effects(engine::World& world);

}  // namespace vanilla_effects
