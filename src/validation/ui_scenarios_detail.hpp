#pragma once
// What the scenario steps of the scripted interface script share: the game state a step reads
// and changes, the notes kept between steps, and the small drivers and checks every scenario
// uses. Only the script's own source files include this.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/input/input.hpp"
#include "hud/hud.hpp"
#include "run/combat.hpp"
#include "run/progression.hpp"

namespace engine {
class World;
struct WindowSettings;
}  // namespace engine
namespace gameplay {
struct Session;
struct Controls;
}  // namespace gameplay
namespace physics {
struct PlayerMotion;
struct BlockWorld;
}  // namespace physics
namespace run_rules {
struct RunOptions;
}
namespace validation {
struct ForestTest;
}

namespace validation::scenario {

// Everything the scenario steps read and change.
struct Scene {
    engine::World& world;
    validation::ForestTest& test;
    combat::RunState& state;
    const combat::CombatConfig& config;
    physics::PlayerMotion& motion;
    const physics::BlockWorld& blocks;
    hud::UiState& ui;
    gameplay::Session& session;
    gameplay::Controls& controls;
    run_rules::RunOptions& pending;
    engine::ButtonInput<engine::KeyCode>& keys;
    engine::ButtonInput<engine::MouseButton>& mouse;
    engine::WindowSettings& window;
    double clock = 0.0;  // the engine clock's elapsed seconds
};

// The script's notes kept between steps.
struct Notes {
    std::uint32_t step = 0;
    float run_time = 0.0f;
    std::optional<glm::vec2> window_size;  // physical pixels, given back later
    std::uint64_t banished = 0;            // the upgrade index banished by the selection scenario
    float popup_age = 0.0f;                // a damage number's age while a choice is open
    progression::LootOffer banished_loot;  // the treasure offer banished by the treasure scenario
    double shift_released = 0.0;           // the engine clock when the Shift key was let go
};

// Texts of every text node.
std::vector<std::string> texts(engine::World& world);
bool text_contains(engine::World& world, std::string_view wanted);
bool text_equals(engine::World& world, std::string_view wanted);
void check_contains(engine::World& world, std::string_view wanted);
void check_equals(engine::World& world, std::string_view wanted);
// Same as check_equals, with the scenario's own failure message.
void check_equals(engine::World& world, std::string_view wanted, std::string_view message);

void point_at(Scene& s, glm::vec2 physical);
void point_at_replacement(Scene& s);
std::optional<glm::vec2> inventory_slot_centre(engine::World& world, std::uint64_t slot);

void keep_window(Scene& s, Notes& notes, std::uint32_t width, std::uint32_t height);
void give_window_back(Scene& s, const Notes& notes);

void replace_loot(Scene& s, std::vector<progression::LootOffer> offers);
progression::LootOffer amulet(std::uint64_t row);
progression::LootOffer gold(std::uint32_t amount);
void check_fresh_ranks(const combat::RunState& state);
void check_run_frozen(const Scene& s, const Notes& notes);

// One tick of the held run, stepped by the script itself.
void advance(Scene& s, float dt);

// Steps of the content-pool, damage-number and effect scenarios (from step 134 to 340).
void content_steps(Scene& s, Notes& notes);
void effect_steps(Scene& s, Notes& notes);
// Steps of the chest-number, weapon-upgrade, sneak, treasure and rage scenarios (416 to 606).
void numbers_steps(Scene& s, Notes& notes);
void treasure_steps(Scene& s, Notes& notes);

}  // namespace validation::scenario
