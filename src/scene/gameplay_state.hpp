#pragma once
// The player scene's records that the world, the effects, the HUD and the menus read: the
// session's pause, the camera rig, the controls, the scene generation and the player's parts.

#include <cstddef>
#include <cstdint>

#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/query.hpp"
#include "engine/transform.hpp"
#include "engine/world.hpp"
#include "run/combat.hpp"

namespace gameplay {

// --- resources ------------------------------------------------------------------------------

struct Session {
    bool paused = true;        // the game starts in the menus
    bool auto_paused = false;  // paused by the program (focus lost, system key), not by the player
};

struct ViewRig {
    float yaw = 0.0f;             // [0, 2pi)
    float pitch = 0.28f;          // [-1.45, 1.45]
    float distance = 4.0f;        // asked for with the wheel, [2.5, 8]
    float shown_distance = 4.0f;  // after smoothing and the pull in front of blocks

    static ViewRig start() { return {}; }
};

struct Controls {
    float move_x = 0.0f;  // +1 right, -1 left
    float move_y = 0.0f;  // +1 forward, -1 back
    bool crouch = false;
    bool jump = false;     // consumed by the movement step
    bool restart = false;  // carried out by the movement step

    void clear() { *this = Controls{}; }
    // Stops the body but keeps a restart request.
    void stop_moving() {
        move_x = 0.0f;
        move_y = 0.0f;
        jump = false;
    }
};

struct SceneEpoch {
    std::uint64_t value = 0;  // only grows
};

// --- components -----------------------------------------------------------------------------

struct PlayerRoot {};
struct Limb {
    std::uint64_t index = 0;  // 0 head, 1 body, 2 and 3 legs, 4 item arm, 5 other arm
};
struct HeldItem {
    engine::Handle<engine::Image> image;
    bool built = false;
};

// The player's root placement; none while there is no player or more than one.
inline const engine::Transform* single_player(engine::World& world) {
    const engine::Transform* found = nullptr;
    std::size_t count = 0;
    for (const engine::Transform& transform : world.query<const engine::Transform&, engine::With<PlayerRoot>>()) {
        found = &transform;
        ++count;
    }
    return count == 1 ? found : nullptr;
}

// A forest run waiting for a level-up or loot choice; the arena never waits.
inline bool choice_gate_closed(const combat::RunState& state) {
    return state.mode == combat::RunMode::Forest && combat::choice_open(state);
}

}  // namespace gameplay
