#pragma once
// --feedback-test: the combat scene's visual feedback in the real scene. One swing hits a mob
// of every family; the hit shows as a recoil of the model and a hurt skin while the collider
// stays put; a pause freezes recoil and death; killed mobs roll over, lie as corpses and vanish
// in poofs without paying out twice; corpses and poofs keep their caps; a restart clears it
// all. Then the weapon parity captures and the presentation scenes (weapon_parity) follow and
// end the run. Every wait is on the sum of frame times.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "run/combat.hpp"
#include "support/json_writer.hpp"

namespace engine {
class App;
class World;
}  // namespace engine

namespace physics {
struct BlockWorld;
struct PlayerMotion;
}  // namespace physics

namespace gameplay {
struct Session;
}

namespace feedback_test {

inline constexpr std::uint8_t PARITY_FIRST_STAGE = 13;

struct FeedbackFixture {
    std::uint8_t stage = 0;
    float timer = 0.0f;
    std::vector<std::pair<std::uint32_t, glm::vec3>> fixtures;
    std::optional<combat::Enemy> snapshot;
    std::uint32_t kills_before = 0;
    std::uint64_t pickups_before = 0;
    std::uint64_t weapon = 0;
    float fall = 0.0f;
    bool poof_captured = false;
};

// Moves to `stage` with a fresh stage clock.
inline void next_stage(FeedbackFixture& fixture, std::uint8_t stage) {
    fixture.stage = stage;
    fixture.timer = 0.0f;
}

// What a stage works on in one frame; `dt` is the frame's game time.
struct Frame {
    engine::World& world;
    combat::RunState& state;
    const combat::CombatConfig& config;
    const physics::BlockWorld& blocks;
    physics::PlayerMotion& motion;
    gameplay::Session& session;
    FeedbackFixture& fx;
    float dt = 0.0f;
};

// The report of the feedback stages; its compact form follows the pass line.
support::json::Node report();

// Whether one rotation lies within `radians` of another (either sign of the quaternion).
bool rotation_near(const glm::quat& found, const glm::quat& expected, float radians);

void run_feedback_test(engine::World& world);
void add_feedback_test(engine::App& app);

}  // namespace feedback_test
