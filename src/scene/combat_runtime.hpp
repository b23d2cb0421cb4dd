#pragma once
// The combat scene, the run in the 3-D world: the fixed-step driver that ticks the run state, the
// mob models that mirror its enemies, the corpses and their death poofs, the horde benchmark and
// the combat playtest of the smoke test. The rules it ticks are elsewhere: the run state and its
// rules are `combat::` (src/run/combat.hpp), and the abilities, talents, bosses and companions
// those rules call are the combat layer (src/combat); this module decides none of them.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <chrono>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "engine/commands.hpp"
#include "engine/entity.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/window/window.hpp"
#include "run/combat.hpp"
#include "run/physics.hpp"
#include "scene/enemy_step.hpp"
#include "support/json_writer.hpp"
#include "world/texture_lookup.hpp"

namespace engine {
class App;
class World;
}  // namespace engine

namespace combat_runtime {

struct CombatPlugin {
    std::string name() const { return "CombatPlugin"; }
    void build(engine::App& app);
};

struct CombatSystems {};

// --- resources ------------------------------------------------------------------------------

struct Performance {
    double simulation_ms = 0.0;  // tick time since last cleared
};

// The mob skins by family: 0 zombie, 1 skeleton, 2 spider, 3 wolf, 4 lumberjack.
inline constexpr std::array<const char*, 5> MOB_SKINS = {"zombie", "skeleton", "spider", "wolf", "lumberjack_skin"};
inline constexpr std::size_t FAMILY_COUNT = MOB_SKINS.size();
inline constexpr std::uint64_t FAMILY_LUMBERJACK = 4;
inline constexpr std::uint64_t KIND_ITEM_ARM = 4;

struct PartEntry {
    engine::Handle<engine::Mesh> mesh;
    std::uint64_t kind = 0;
    glm::quat rest{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 translation{0.0f};
    glm::vec3 scale{1.0f};
};

using MaterialHandle = engine::Handle<engine::StandardMaterial>;

// The meshes and materials of the mob models, built once at scene creation.
// Every mob of a family shares them, so the renderer draws a horde instanced.
struct EnemyAssets {
    std::array<std::vector<PartEntry>, FAMILY_COUNT> parts;
    std::array<std::pair<MaterialHandle, MaterialHandle>, FAMILY_COUNT> skins;  // (normal, hurt)
    std::array<engine::Handle<engine::Image>, FAMILY_COUNT> skin_textures;
    std::vector<MaterialHandle> poof_frames;
    engine::Handle<engine::Mesh> poof_mesh;
    engine::Handle<engine::Image> bow_texture;
    engine::Handle<engine::Image> axe_texture;
    MaterialHandle bow_material;
    engine::Handle<engine::Mesh> shadow_mesh;
    MaterialHandle shadow_material;
    std::optional<engine::Handle<engine::Mesh>> axe_mesh;
    std::map<std::string, std::pair<engine::Handle<engine::Mesh>, MaterialHandle>> held_items;
    bool ready = false;
};

struct CorpseRecord {
    combat::Enemy enemy;
    float age = 0.0f;
};

// The scene's mirror of the run state's enemies.
struct EnemyVisuals {
    std::unordered_map<std::uint32_t, engine::Entity> models;
    std::unordered_map<std::uint32_t, CorpseRecord> corpses;
    std::uint64_t area = 0;
};

// The M2 playtest's state; `done` ends the smoke test through the final capture.
struct CombatPlaytest {
    std::uint32_t frames = 0;
    float saved_elapsed = 0.0f;
    float saved_regeneration = 0.0f;  // the configured regeneration, given back after the death stage
    std::uint8_t stage = 0;
    bool done = false;
    bool freeze = false;  // the script holds the player and the simulation still
    bool failed = false;  // the failure line is logged; the exit lands at the end of the frame
};

inline constexpr std::array<std::size_t, 3> HORDE_SIZES = {100, 250, 500};
// Besides its second, a stage settles for this many frames before it samples:
// on a slow machine the new horde's first frames would otherwise be measured.
inline constexpr std::uint64_t HORDE_SETTLE_FRAMES = 5;

struct HordeBenchmark {
    std::vector<double> frame_ms;
    std::vector<double> simulation_ms;
    std::vector<support::json::Node> results;
    std::optional<std::chrono::steady_clock::time_point> window_start;
    std::uint64_t stage = 0;
    std::uint64_t unfocused_samples = 0;
    std::uint64_t settle_frames = 0;  // frames drawn since the current stage began
    bool finished = false;
};

// --- components -----------------------------------------------------------------------------

struct EnemyVisual {};
struct EnemyBody {
    std::uint32_t id = 0;
};
struct EnemyShadow {
    std::uint32_t id = 0;
};
struct EnemyJoint {
    glm::quat rest{1.0f, 0.0f, 0.0f, 0.0f};
    std::uint64_t kind = 0;
    std::uint32_t id = 0;
    float amplitude = 0.0f;
};
struct EnemyHeldAxe {};

struct DeathPoof {
    float age = 0.0f;
    glm::vec3 velocity{0.0f};
    float size = 1.0f;
};
struct PoofWarmup {};

inline constexpr std::size_t POOFS_PER_CORPSE = 12;
inline constexpr std::size_t MAX_POOFS = 256;
inline constexpr std::size_t MAX_CORPSES = 64;
inline constexpr float CORPSE_SECONDS = 1.0f;
inline constexpr float POOF_SECONDS = 0.5f;

// --- enemy assets ---------------------------------------------------------------------------

EnemyAssets build_enemy_assets(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                               engine::Assets<engine::StandardMaterial>& materials,
                               const texture_lookup::Textures& textures);
std::array<engine::Handle<engine::Image>, FAMILY_COUNT> mob_skin_textures(const texture_lookup::Textures& textures);
// Per name the material showing that texture under the next tint of the list.
std::vector<MaterialHandle> named_texture_materials(engine::Assets<engine::StandardMaterial>& materials,
                                                    const texture_lookup::Textures& textures,
                                                    const std::vector<std::string>& names,
                                                    const std::vector<engine::Color>& tints);
std::vector<MaterialHandle> poof_frame_materials(engine::Assets<engine::StandardMaterial>& materials,
                                                 const texture_lookup::Textures& textures, std::size_t first,
                                                 std::size_t last);

// Blends one 8-bit RGBA pixel 30% towards red in linear light.
void tint_hurt_pixel(std::uint8_t* rgba);

// --- motion ---------------------------------------------------------------------------------

// What a boss or guardian is doing: kind 1 a timed action (a charge) with its
// duration and time left, kind 0 anything else; both carry the recovery timer.
struct ActionRecord {
    std::uint8_t kind = 0;
    float duration = 0.0f;
    float remaining = 0.0f;
    float recovery = 0.0f;
    const combat::BossState* boss = nullptr;
};

std::optional<ActionRecord> action_record(const combat::RunState& state, const combat::Enemy& enemy);
// How far a boss (rows 0 to 4) or a guardian (5 and above) raises its arms, 0 to 1.
float arm_raise_progress(const ActionRecord& action, std::uint64_t caster_row);

// The hit recoil's distance: out and back within the first 0.22 s of the 0.5 s timer.
float recoil_distance(float recoil_timer);
float corpse_slide(float age);
// The tip angle of a corpse and its body's lift.
float corpse_tip(float age, std::uint64_t family);
float corpse_lift(float tip, std::uint64_t family);
float shadow_scale(std::uint64_t family, std::optional<float> corpse_age);
float walk_amplitude_target(const combat::Enemy& enemy);
float head_pitch(const combat::Enemy& enemy, glm::vec3 player);
float walk_phase(const combat::Enemy& enemy, float step_fraction);
// The weapon a boss row carries in its item hand, if any.
std::optional<std::string> boss_weapon(std::uint64_t boss_row);
// The root's position after the recoil or the corpse slide, unless a wall is in the way.
glm::vec3 root_position(const combat::Enemy& enemy, std::optional<float> corpse_age, float step_fraction,
                        const physics::BlockWorld& world);

// --- death poofs ----------------------------------------------------------------------------

struct PoofSeed {
    glm::vec3 velocity{0.0f};
    glm::vec3 translation{0.0f};
    float size = 1.0f;
};

// The puffs of one expired corpse, in order; the same id always bursts alike.
std::vector<PoofSeed> poof_pattern(const combat::Enemy& enemy);
std::size_t emit_death_poofs(engine::World& world, const combat::Enemy& enemy, std::size_t live);
std::uint64_t poof_frame(float age);

// --- the scene ------------------------------------------------------------------------------

// The scene stands still: paused, or a forest run waiting for a choice.
bool scene_frozen(bool paused, const combat::RunState& state);
// Takes the killed queue, ages the corpses and trims them to the cap;
// returns the corpses whose second is over, oldest id order kept.
std::vector<combat::Enemy> update_corpses(EnemyVisuals& visuals, combat::RunState& state, float dt, bool frozen);

void present_held_weapon(engine::World& world);
void sync_combat_scene(engine::World& world);
void update_death_poofs(engine::World& world);
void drive_simulation(engine::World& world);

// --- the horde benchmark --------------------------------------------------------------------

double quantile(const std::vector<double>& values, double q);
void spawn_horde(combat::RunState& state, const combat::CombatConfig& config, const physics::BlockWorld& world,
                 std::size_t count);
// Whether a square of half-width 0.3 around (x, z) touches a blocking box.
bool footprint_blocked(const physics::BlockWorld& world, float x, float z);

struct StageFacts {
    std::uint64_t enemies = 0;
    std::string present_mode;
    bool vsync = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t unfocused_samples = 0;
};
support::json::Node stage_result(const HordeBenchmark& bench, const StageFacts& facts);

// The present mode a stage reports: the requested one as the driver carried it out, by the
// swap interval read back (none: the request as given).
struct PresentedMode {
    const char* name;
    bool vsync;
};
PresentedMode presented_mode(engine::PresentMode requested, std::optional<int> interval);

struct MachineFacts {
    std::string renderer;
    std::string gl_version;
    std::string processor;
    std::string system;
};
MachineFacts machine_facts(engine::World& world);
support::json::Node horde_report(const HordeBenchmark& bench, const MachineFacts& machine);
void run_horde_benchmark(engine::World& world);

// --- the combat playtest --------------------------------------------------------------------

support::json::Node m2_report();
void run_m2_playtest(engine::World& world);
// The smoke test's hold, from both of its playtests: the run stands still until the
// movement playtest is done and while the combat playtest freezes it or is done.
void hold_for_smoke_test(engine::World& world);

}  // namespace combat_runtime
