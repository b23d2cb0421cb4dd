#pragma once
// Combat particles: small camera-facing squares for boss telegraphs, ground
// zones, mob statuses, weapon casts, hit streaks and marks. Every frame the
// whole list is recomputed from the run state and matched against a pool of
// entities by key, so a lasting particle keeps its entity.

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
#include "engine/entity.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "run/combat.hpp"

namespace engine {
class App;
class World;
}  // namespace engine

namespace hud {
struct IconCache;
}

namespace combat_particles {

// Marks every combat particle entity; the ability visuals carry it too.
struct CombatParticle {};

struct CombatParticlesPlugin {
    std::string name() const { return "CombatParticlesPlugin"; }
    void build(engine::App& app);
};

using MaterialHandle = engine::Handle<engine::StandardMaterial>;

enum ParticleKind : std::uint8_t {
    KIND_ZONE = 0,
    KIND_STATUS = 1,
    KIND_SWEEP = 2,
    KIND_BURST = 3,
    KIND_MARK = 4,
    KIND_STREAK = 5,
    // Boss telegraph kinds 4 to 9 are moved up by this much, so that a marker
    // point never takes over a mark or streak particle of the same id and index.
    KIND_MARKER_BASE = 16,
};

struct ParticleKey {
    std::uint32_t id = 0;
    std::uint8_t kind = 0;
    std::uint32_t index = 0;
    friend bool operator==(const ParticleKey&, const ParticleKey&) = default;
};

struct ParticleKeyHash {
    std::size_t operator()(const ParticleKey& k) const {
        return std::hash<std::uint64_t>{}((std::uint64_t{k.id} << 32) ^ (std::uint64_t{k.kind} << 24) ^ k.index);
    }
};

struct ParticleRequest {
    MaterialHandle material;
    ParticleKey key;
    engine::Transform transform;
};

inline constexpr std::size_t MAX_REQUESTS = 256;

struct ParticleAssets {
    std::vector<MaterialHandle> poof_frames;   // 8
    std::vector<MaterialHandle> sweep_frames;  // 8
    engine::Handle<engine::Mesh> quad;
    MaterialHandle critical, magic, flame, dirt, light, nature, soul;
};

struct Cache {
    std::optional<ParticleAssets> assets;
    std::unordered_map<ParticleKey, engine::Entity, ParticleKeyHash> entities;
    std::uint64_t area = 0;
};

// A frame's request list: it holds at most 256 requests and drops the rest.
struct Requests {
    std::vector<ParticleRequest> list;
    void push(const MaterialHandle& material, ParticleKey key, const engine::Transform& transform) {
        if (list.size() < MAX_REQUESTS) list.push_back({material, key, transform});
    }
};

// What the emitters see of the frame.
struct EmitterFrame {
    const combat::RunState& state;
    const ParticleAssets& assets;
    glm::quat camera{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 player{0.0f};
    float yaw = 0.0f;
};

// The stateless noise of the emitters.
std::uint32_t hash16(std::uint32_t x);
float unit(std::uint32_t x);

// Every texture key `build_assets` looks up.
std::vector<std::string> looked_up_textures();
ParticleAssets build_assets(const hud::IconCache& icons, engine::Assets<engine::Mesh>& meshes,
                            engine::Assets<engine::StandardMaterial>& materials);

// The material of a school; frost shows the given poof frame.
const MaterialHandle& school_material(const ParticleAssets& assets, std::uint8_t school, std::uint32_t frost_frame);

// The six emitters in their order: boss markers, zones, statuses, casts, streaks, marks.
void emit_all(const EmitterFrame& frame, Requests& out);
void emit_boss_markers(const EmitterFrame& frame, Requests& out);
void emit_zones(const EmitterFrame& frame, Requests& out);
void emit_statuses(const EmitterFrame& frame, Requests& out);
void emit_casts(const EmitterFrame& frame, Requests& out);
void emit_streaks(const EmitterFrame& frame, Requests& out);
void emit_marks(const EmitterFrame& frame, Requests& out);

void update_particles(engine::World& world);

}  // namespace combat_particles
