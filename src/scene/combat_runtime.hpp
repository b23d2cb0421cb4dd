#pragma once
// The combat scene that mirrors the run simulation.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "engine/commands.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"

namespace engine {
class App;
}

namespace combat_runtime {

struct CombatPlugin {
    std::string name() const { return "CombatPlugin"; }
    void build(engine::App& app);
};

// The mob skins, in this order; each has a normal and a red (hurt) material.
inline constexpr std::array<const char*, 5> MOB_SKINS = {"zombie", "skeleton", "spider", "wolf", "lumberjack_skin"};

// The meshes and materials of the mob models, prepared once at scene creation.
struct EnemyAssets {
    // One pair per entry of MOB_SKINS: normal first, red second.
    std::vector<std::pair<engine::Handle<engine::StandardMaterial>, engine::Handle<engine::StandardMaterial>>> skins;
    bool ready = false;
};

// Adds one unlit, alpha-masked material showing `key`'s texture under `tint`.
engine::Handle<engine::StandardMaterial> named_texture_material(
    engine::Assets<engine::StandardMaterial>& materials,
    const std::map<std::string, engine::Handle<engine::Image>, std::less<>>& textures, const std::string& key, engine::Color tint);

EnemyAssets build_enemy_assets(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                               engine::Assets<engine::StandardMaterial>& materials,
                               const std::map<std::string, engine::Handle<engine::Image>, std::less<>>& textures);

// The M2 playtest's state; `done` ends the smoke test through the final capture.
struct CombatPlaytest {
    std::uint32_t frames = 0;
    float saved_elapsed = 0.0f;
    std::uint8_t stage = 0;
    bool done = false;
    bool freeze = false;  // the script holds the player and the simulation still
};

// The horde benchmark's state; `finished` ends the benchmark through the final capture.
struct HordeBenchmark {
    bool finished = false;
};

}  // namespace combat_runtime
