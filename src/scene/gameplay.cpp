/*
 * Turns keyboard and mouse into player movement, and that movement into the pose, camera and held
 * item on screen. Before the fixed steps, read_input and toggle_pause write Session, Controls and
 * ViewRig; move_player uses them to advance PlayerMotion; once a frame the presentation systems
 * turn the result into transforms, with the camera last because it follows the posed player. The
 * systems fetch resources and leave the rules to plain functions such as read_input_frame,
 * step_body, advance_player_animation and place_camera. Jump and restart stay set in Controls
 * until a fixed step takes them.
 */
#include "scene/gameplay.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>

#include <spdlog/spdlog.h>

#include "app/phases.hpp"
#include "app/probe_status.hpp"
#include "app/settings_state.hpp"
#include "armory/armory.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/arsenal.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "engine/assets/asset_store.hpp"
#include "engine/input/input_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/components.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/render/visibility.hpp"
#include "engine/window/window_plugin.hpp"
#include "hud/hud.hpp"
#include "meta/profile.hpp"
#include "preview/class_models.hpp"
#include "preview/held_items.hpp"
#include "preview/preview.hpp"
#include "run/forest_run.hpp"
#include "run/progression.hpp"
#include "scene/animation.hpp"
#include "scene/combat_runtime.hpp"
#include "scene/simulation_hold.hpp"
#include "support/base_folder.hpp"
#include "support/stop.hpp"
#include "test_protocol/launch_options.hpp"
#include "world/geometry.hpp"
#include "world/texture_lookup.hpp"

namespace gameplay {

namespace {

// The drawn bow's and crossbow's pull stages; the trident raised to throw.
constexpr std::array<std::string_view, 3> BOW_STAGES = {"bow_pull_0", "bow_pull_1", "bow_pull_2"};
constexpr std::array<std::string_view, 3> CROSSBOW_STAGES = {"crossbow_pull_0", "crossbow_pull_1", "crossbow_charged"};
constexpr std::string_view TRIDENT_THROWING = "trident_throwing";
constexpr std::string_view DIAMOND_SWORD = "diamond_sword";

// The held item's images: each stage's model image, unless the HUD composes it.
const texture_lookup::Declared held_stage_keys(+[] {
    texture_lookup::Keys keys;
    std::vector<std::string_view> stages(BOW_STAGES.begin(), BOW_STAGES.end());
    stages.insert(stages.end(), CROSSBOW_STAGES.begin(), CROSSBOW_STAGES.end());
    for (std::string_view stage : stages)
        if (std::string texture = held_items::item_model(stage); !hud::made_at_run_time(texture))
            keys.push_back(std::move(texture));
    return keys;
});

constexpr float PI = std::numbers::pi_v<float>;
constexpr float TAU = 2.0f * PI;
// Radians for each unit of mouse motion at sensitivity 100, so 400 units turn the view by one
// radian.
constexpr float LOOK_RATE = 0.0025f;
// About 83 degrees. Short of a right angle, the view direction never becomes parallel to the up
// vector that place_camera passes to looking_at.
constexpr float PITCH_LIMIT = 1.45f;
constexpr float MIN_DISTANCE = 2.5f;
constexpr float MAX_DISTANCE = 8.0f;
constexpr float BODY_TURN_LIMIT = 1.3089969f;  // 75 degrees
// In radians, about 37 degrees: how far the view may turn away from a standing body before the
// body follows.
constexpr float STANDING_TURN_SLACK = 0.65f;

using engine::KeyCode;

engine::CursorOptions released_cursor() { return engine::CursorOptions{true, engine::CursorGrabMode::None}; }

bool run_over(const combat::RunState& state) { return state.dead || state.won; }

const class_progression::ClassId NATURE_CLASS = 9;

bool talent_learned(const combat::RunState& state, std::string_view id) {
    return class_progression::talent_rank(state.progress.talents.talent_ranks, NATURE_CLASS, id) > 0;
}

}  // namespace

// --- input ----------------------------------------------------------------------------------

bool crouch_held(const engine::ButtonInput<KeyCode>& keys) {
    return keys.any_pressed({KeyCode::ShiftLeft, KeyCode::ShiftRight});
}

// Finds keys that tend to take the player out of the game, so that read_input_frame can pause. For
// the chord, S must be the key newly pressed while the other two are already held.
bool system_key_pressed(const engine::ButtonInput<KeyCode>& keys) {
    if (keys.get_just_pressed().empty()) return false;
    if (keys.any_just_pressed({KeyCode::PrintScreen, KeyCode::F2, KeyCode::SuperLeft, KeyCode::SuperRight}))
        return true;
    // The snipping chord: Super+Shift+S.
    return keys.just_pressed(KeyCode::KeyS) && keys.any_pressed({KeyCode::SuperLeft, KeyCode::SuperRight}) &&
           crouch_held(keys);
}

// fmod keeps the sign, so a negative yaw gets one full turn added. From 0.1, a motion of 100 at
// sensitivity 100 gives -0.15, which becomes about 6.13. The pitch is clamped and doesn't wrap.
void turn_rig(ViewRig& rig, glm::vec2 motion, const engine::AccumulatedMouseScroll& wheel, std::uint16_t sensitivity,
              bool invert_y) {
    const float s = static_cast<float>(sensitivity) / 100.0f;
    float yaw = std::fmod(rig.yaw - LOOK_RATE * motion.x * s, TAU);
    if (yaw < 0.0f) yaw += TAU;
    rig.yaw = yaw;
    const float pitch_step = LOOK_RATE * motion.y * s;
    rig.pitch = std::clamp(invert_y ? rig.pitch - pitch_step : rig.pitch + pitch_step, -PITCH_LIMIT, PITCH_LIMIT);
    float w = wheel.delta.y;
    // A hundred pixels count as one wheel line. With the limit of 4 lines, one frame changes the
    // distance by 2 at most.
    if (wheel.unit == engine::MouseScrollUnit::Pixel) w /= 100.0f;
    w = std::clamp(w, -4.0f, 4.0f);
    rig.distance = std::clamp(rig.distance - 0.5f * w, MIN_DISTANCE, MAX_DISTANCE);
}

// Goes through the states from the most to the least restrictive, and each early return leaves the
// cursor free. Only a started, running and unpaused game gets as far as turning the view and
// moving.
InputEffects read_input_frame(const InputView& view, Session& session, Controls& controls, ViewRig& rig) {
    InputEffects effects;
    // Cleared before any return, so that crouching can't stick when a menu opens while the key is
    // held.
    controls.crouch = false;
    if (!view.ready || view.any_test_flag || view.keys == nullptr) {
        effects.cursor = released_cursor();
        return effects;
    }
    const auto& keys = *view.keys;
    // There is no return here, so the screenshot key is still read below: F2 both pauses the run
    // and takes the picture. auto_paused tells toggle_pause_frame that the player didn't ask for
    // this pause.
    if (view.started && !view.run_over && (!view.focused || system_key_pressed(keys))) {
        session.paused = true;
        session.auto_paused = true;
        controls.clear();
        effects.cursor = released_cursor();
    }
    effects.screenshot = keys.just_pressed(KeyCode::F2);
    if (!view.started || view.choice_closed || view.panel_open) {
        effects.cursor = released_cursor();
        controls.stop_moving();
        return effects;
    }
    if (view.run_over) {
        effects.cursor = released_cursor();
        controls.stop_moving();
        if (keys.just_pressed(KeyCode::KeyR)) controls.restart = true;
        return effects;
    }
    const bool paused = session.paused;
    effects.cursor =
        engine::CursorOptions{paused, paused ? engine::CursorGrabMode::None : engine::CursorGrabMode::Locked};
    controls.move_x = 0.0f;
    controls.move_y = 0.0f;
    // A jump or restart asked for just before the pause is dropped, so that it doesn't happen on
    // resuming.
    if (paused) {
        controls.jump = false;
        controls.restart = false;
        return effects;
    }
    turn_rig(rig, view.motion, view.wheel, view.sensitivity, view.invert_y);
    auto held = [&](KeyCode key) { return keys.pressed(key) ? 1.0f : 0.0f; };
    // Opposite keys cancel out: D and A together give 0.
    controls.move_x = held(KeyCode::KeyD) - held(KeyCode::KeyA);
    controls.move_y = held(KeyCode::KeyW) - held(KeyCode::KeyS);
    // Only ever set here, never cleared, because a frame may pass without a fixed step. step_body
    // clears it when it uses it.
    if (keys.just_pressed(KeyCode::Space)) controls.jump = true;
    controls.crouch = crouch_held(keys);
    if (keys.just_pressed(KeyCode::KeyR)) controls.restart = true;
    return effects;
}

// Any open panel, menu or choice keeps the keys from reaching the pause. A frame without a fitting
// key returns before the controls are cleared, so ordinary movement isn't disturbed.
void toggle_pause_frame(const PauseView& view, Session& session, Controls& controls) {
    if (view.keys == nullptr || !view.presented || !view.started || view.run_over || view.choice_closed ||
        view.panel_open || view.menu_open)
        return;
    const auto& keys = *view.keys;
    if (keys.just_pressed(KeyCode::Escape)) {
        // The first Escape after an automatic pause keeps the game paused and only makes the pause
        // the player's own, since auto_paused is cleared below. The next Escape resumes.
        session.paused = session.auto_paused ? true : !session.paused;
    } else if (view.focused && session.paused && keys.just_pressed(KeyCode::Enter)) {
        session.paused = false;
    } else {
        return;
    }
    session.auto_paused = false;
    controls.clear();
}

std::filesystem::path screenshot_path(const std::filesystem::path& base, std::uint64_t unix_ms) {
    return base / "screenshots" / ("TellwickDunmarrows-" + std::to_string(unix_ms) + ".png");
}

// --- movement -------------------------------------------------------------------------------

void restart_run(SceneEpoch& epoch, physics::PlayerMotion& motion, physics::BlockWorld& world, ViewRig& rig,
                 Controls& controls) {
    ++epoch.value;
    motion = physics::PlayerMotion{};
    for (auto& box : world.boxes) {
        box.solid = true;
        box.state = box.initial_state;
    }
    // Must follow the loop, so that the world is rebuilt from the restored boxes and not from
    // those of the old run.
    world.rebuild();
    rig = ViewRig::start();
    controls.clear();
}

// The speed factor is fetched again for each step, so a change during the run counts from the next
// step on. The crouch wish is dealt with before the step moves the player.
void step_body(const combat::RunState& state, Controls& controls, physics::PlayerMotion& motion,
               const physics::BlockWorld& world, float yaw, float dt) {
    motion.speed_multiplier = forest_run::move_speed_factor(state);
    physics::can_stand_up(motion, controls.crouch, world.boxes);
    const bool jump = controls.jump;
    // Taken and cleared before the step: several fixed steps can run in one frame, and one key
    // press must not start a jump in each.
    controls.jump = false;
    physics::step_player(motion, controls.move_x, controls.move_y, yaw, jump, dt, world);
}

// --- pose -----------------------------------------------------------------------------------

float wrap_angle(float angle) {
    float wrapped = std::fmod(angle + PI, TAU);
    if (wrapped <= 0.0f) wrapped += TAU;
    return wrapped - PI;
}

// These are states in which move_player doesn't step the body, so the pose has no fresh motion to
// follow.
bool presentation_frozen(const Session& session, const combat::RunState& state) {
    return session.paused || choice_gate_closed(state) || run_over(state);
}

bool in_animal_form(const combat::RunState& state) {
    return state.progress.class_of == NATURE_CLASS &&
           (talent_learned(state, "leader_of_pack") || talent_learned(state, "cat_form"));
}

// Class 4 holds everything like a bow; for the others the number of the last used slot serves as
// the pose kind.
std::uint64_t held_pose_kind(const combat::RunState& state) {
    return state.progress.class_of == 4 ? animation::POSE_BOW : state.last_slot;
}

// A running swing always counts as aiming. Otherwise only slots 4 and 5 or class 4 aim, during the
// last 0.3 of the cooldown, which is also when held_item_key shows the pull stages. A slot without
// a cooldown entry doesn't aim.
bool held_pose_aiming(const combat::RunState& state) {
    if (state.swing > 0.0f) return true;
    const std::uint64_t slot = state.last_slot;
    if (slot == 4 || slot == 5 || state.progress.class_of == 4) {
        return slot < state.cooldowns.size() && state.cooldowns[slot] <= 0.3f;
    }
    return false;
}

// The swing value counts down, so 0.8 left means 0.2 done. Zero means no strike and gives 0, not
// 1.
float strike_progress(const combat::RunState& state) { return state.swing > 0.0f ? 1.0f - state.swing : 0.0f; }

// Updates the animation and returns the position to draw the player at. Called once a frame, while
// the positions it gets change only with the fixed steps.
glm::vec3 advance_player_animation(PlayerAnimation& animation, const PoseInput& input) {
    // A new run starts from a neutral pose facing the camera's way. Taking over the walked
    // distance makes the difference further down zero, so the legs don't jump.
    if (input.area != animation.area) {
        animation.area = input.area;
        animation.body_yaw = input.camera_yaw;
        animation.amplitude = 0.0f;
        animation.crouch = 0.0f;
        animation.walk_phase = 0.0f;
        animation.walked = input.walked;
    }
    const glm::vec3 delta = input.position - input.previous_position;
    glm::vec3 root = input.position;
    // While frozen the root stays at the last position. Interpolating on would slide the player
    // back and forth between two positions that no step replaces.
    if (!input.frozen) {
        // The share of the next step that has already passed. With a quarter of a step over, the
        // player is drawn a quarter of the way from the previous to the current position, so the
        // picture trails the simulation by up to one step.
        const float alpha = input.step > 0.0f ? input.overstep / input.step : 0.0f;
        root = input.previous_position + (input.position - input.previous_position) * alpha;

        const float speed = std::sqrt(delta.x * delta.x + delta.z * delta.z) / input.step;
        // The exponential makes the easing independent of the frame rate: at 60 frames a second
        // each frame covers about 26 percent of what is left. The amplitude below is eased the
        // same way.
        animation.crouch += (1.0f - std::exp(-18.0f * input.dt)) * ((input.crouching ? 1.0f : 0.0f) - animation.crouch);
        const float psi = input.camera_yaw;
        float target = 0.0f;
        if (speed > 0.1f) {
            // Yaw 0 faces negative z, hence both signs; the facing vector below follows the same
            // rule.
            float heading = std::atan2(-delta.x, -delta.z);
            // Walking backwards keeps the body facing the camera's way.
            if (std::abs(wrap_angle(heading - psi)) > PI / 2.0f) heading += PI;
            // The body turns towards the way it walks, but at most 75 degrees from the camera. A
            // heading 80 degrees off gives 75; one 135 degrees off was turned round above and
            // gives -45.
            target = psi + std::clamp(wrap_angle(heading - psi), -BODY_TURN_LIMIT, BODY_TURN_LIMIT);
        } else {
            // Within the slack the target is the body's own angle, so a standing body keeps still.
            // With the camera at 1.0 and the body at 0, the target is 0.35, just enough to stay
            // 0.65 behind.
            target = psi - std::clamp(wrap_angle(psi - animation.body_yaw), -STANDING_TURN_SLACK, STANDING_TURN_SLACK);
        }
        // Covers 30 percent of the remaining angle in a twentieth of a second. Wrapping the
        // difference takes the shorter way round; body_yaw itself isn't wrapped, so whoever
        // compares it must wrap the result.
        animation.body_yaw += (1.0f - std::pow(0.7f, 20.0f * input.dt)) * wrap_angle(target - animation.body_yaw);
        // Full swing is reached at a speed of 5. In the air the target is 0, so the legs come to
        // rest.
        const float swing = input.on_ground ? std::min(0.2f * speed, 1.0f) : 0.0f;
        animation.amplitude += (1.0f - std::exp(-12.0f * input.dt)) * (swing - animation.amplitude);
    }
    // The distance can fall back when the motion is reset, and the lower limit keeps that from
    // running the legs backwards. The stored value is also kept up while frozen.
    const float walked = std::max(input.walked - animation.walked, 0.0f);
    animation.walked = input.walked;
    const glm::vec3 facing(-std::sin(animation.body_yaw), 0.0f, -std::cos(animation.body_yaw));
    const bool backwards = glm::dot(delta, facing) < 0.0f;
    // The phase follows the distance walked and not the time, so the stride fits the ground
    // covered and stops with the player. Moving against the facing runs the cycle in reverse.
    animation.walk_phase += (backwards ? -WALK_CYCLE_RATE : WALK_CYCLE_RATE) * walked;
    return root;
}

glm::quat body_rotation(float body_yaw) { return animation::rotation_y(body_yaw); }

// Lays the crouch over the general humanoid pose, in proportion to how far the player has
// crouched: at 0.5, part 1 sinks by 0.1 and leans by 0.25. The tables have an entry for each limb
// with a pivot, and a part beyond them gets the plain pose.
engine::Transform limb_transform(std::uint64_t part, std::uint64_t kind, const PlayerAnimation& anim, float clock,
                                 float attack, float pitch, float head_yaw, bool aiming) {
    static constexpr float LEAN[6] = {0.0f, 0.5f, 0.0f, 0.0f, 0.4f, 0.4f};
    static constexpr float Y_OFFSET[6] = {-0.2625f, -0.2f, 0.0f, 0.0f, -0.2f, -0.2f};
    static constexpr float Z_OFFSET[6] = {0.0f, 0.0f, 0.25f, 0.25f, 0.0f, 0.0f};
    glm::vec3 base = part < LIMB_PIVOTS.size() ? LIMB_PIVOTS[part] : glm::vec3(0.0f);
    // The pitch is negated because a positive one lifts the camera above the player, which means
    // looking down.
    engine::Transform pose = animation::humanoid_limb_pose(part, kind, base, anim.walk_phase, anim.amplitude, clock,
                                                           attack, -pitch, head_yaw, aiming);
    if (part >= LIMB_PIVOTS.size()) return pose;
    const float b = std::clamp(anim.crouch, 0.0f, 1.0f);
    pose.translation += glm::vec3(0.0f, Y_OFFSET[part] * b, Z_OFFSET[part] * b);
    // Multiplied from the right, the lean turns the limb in its own frame, on top of whatever the
    // pose did.
    pose.rotation = pose.rotation * animation::rotation_x(-LEAN[part] * b);
    return pose;
}

// --- camera rig -----------------------------------------------------------------------------

float eye_height(const combat::RunState& state, float crouch) {
    // The two forms have fixed heights that ignore crouching, and leader_of_pack wins if both are
    // learned. Otherwise the height runs from 1.62 standing to 1.27 fully crouched.
    if (state.progress.class_of == NATURE_CLASS) {
        if (talent_learned(state, "leader_of_pack")) return 1.3f;
        if (talent_learned(state, "cat_form")) return 0.6f;
    }
    return 1.62f - 0.35f * crouch;
}

// Points from the player to the camera, not along the view. Yaw and pitch 0 give positive z, so
// the camera stands behind a player who faces negative z.
glm::vec3 camera_direction(float yaw, float pitch) {
    return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

// Gives the share of the way from one point to the other that is free, 1 if nothing solid is in
// between. For each box it intersects the stretches of the line that lie between the box's two
// faces on each axis. On a line from z = 0 to 4, a grown box from 2 to 3 gives 0.5; a start inside
// a box gives 0.
float camera_block_fraction(glm::vec3 from, glm::vec3 to, const physics::BlockWorld& world) {
    const glm::vec3 extent = to - from;
    float nearest = 1.0f;
    for (const auto& box : world.boxes) {
        if (!box.solid) continue;
        const glm::vec3 lo = box.min - CAMERA_BLOCK_MARGIN;
        const glm::vec3 hi = box.max + CAMERA_BLOCK_MARGIN;
        float entry = 0.0f;
        float exit = 1.0f;
        bool missed = false;
        for (int axis = 0; axis < 3 && !missed; ++axis) {
            // The line hardly moves along this axis, and dividing by the extent would blow up. It
            // can only hit if it starts between the two faces.
            if (std::abs(extent[axis]) < 1e-4f) {
                missed = from[axis] < lo[axis] || from[axis] > hi[axis];
                continue;
            }
            float t0 = (lo[axis] - from[axis]) / extent[axis];
            float t1 = (hi[axis] - from[axis]) / extent[axis];
            // When the line runs towards smaller coordinates, the far face comes first.
            if (t0 > t1) std::swap(t0, t1);
            entry = std::max(entry, t0);
            exit = std::min(exit, t1);
        }
        // The stretches of all three axes overlap only if the last entry comes before the first
        // exit. The start values 0 and 1 keep the result on the line.
        if (!missed && entry <= exit) nearest = std::min(nearest, entry);
    }
    return nearest;
}

CameraPlacement place_camera(ViewRig& rig, glm::vec3 pivot, const physics::BlockWorld& world, float dt) {
    const glm::vec3 direction = camera_direction(rig.yaw, rig.pitch);
    // Probes as far as the camera stands or wants to stand, plus the 0.05 that is taken off again
    // below. With both distances at 5 and nothing in the way, the length is 5.05 and exactly 5 is
    // allowed.
    const float probe = std::max(rig.shown_distance, rig.distance) + 0.05f;
    const glm::vec3 end = pivot + probe * direction;
    const float length = glm::length(end - pivot);
    const float fraction = camera_block_fraction(pivot, end, world);
    // Stays 0.05 before the obstacle, but also at least 0.05 from the pivot, since looking_at
    // needs two different points.
    const float allowed = std::min(length, std::max(fraction * length - 0.05f, 0.05f));
    const float k = 1.0f - std::exp(-10.0f * dt);
    const float eased = rig.shown_distance + (rig.distance - rig.shown_distance) * k;
    // A wall pulls the camera in at once, while the way back out is eased. The shortened distance
    // is stored, so the easing starts from there when the wall is gone.
    rig.shown_distance = std::min(eased, allowed);

    CameraPlacement placement;
    placement.transform = engine::Transform::from_translation(pivot + direction * rig.shown_distance)
                              .looking_at(pivot, glm::vec3(0.0f, 1.0f, 0.0f));
    placement.hide_player = rig.shown_distance < PLAYER_HIDE_DISTANCE;
    return placement;
}

// Sways by 0.8 to either side, once in about three minutes. The target moves along with the
// camera, so the view direction never changes.
engine::Transform menu_camera(float elapsed) {
    const float sway = 0.8f * std::sin(0.035f * elapsed);
    const glm::vec3 at(sway - 3.0f, 3.2f, 5.5f);
    return engine::Transform::from_translation(at).looking_at(at + glm::vec3(0.5f, -0.8f, -27.5f),
                                                              glm::vec3(0.0f, 1.0f, 0.0f));
}

// --- held items -----------------------------------------------------------------------------

std::string weapon_key(std::uint64_t slot) {
    // Two lookups in a row, from slot to upgrade and from upgrade to icon. The slot must lie
    // within the first table.
    const std::uint64_t upgrade = support::at_or_stop(progression::WEAPON_UPGRADES, slot);
    return std::string(support::at_or_stop(class_progression::UPGRADE_ICONS, upgrade));
}

// Later choices replace earlier ones: the slot's weapon or the blade, then the gear of an active
// class or else the class's own item, and last a pull stage of a bow or crossbow.
std::string held_item_key(const combat::RunState& state, std::optional<std::string> gear_key, bool class_is_active) {
    static constexpr const char* CLASS_ITEMS[10] = {nullptr,        nullptr,
                                                    nullptr,        "class_iron_pickaxe",
                                                    "class_bow",    "class_iron_sword",
                                                    "class_potion", "class_lightning_rod",
                                                    "blaze_rod",    "class_iron_hoe"};
    const std::uint64_t slot = state.last_slot;
    const std::uint64_t class_id = state.progress.class_of;
    // The collected blade stands in for the starting sword only.
    std::string key = slot == 0 && state.progress.permanent_blade ? std::string(DIAMOND_SWORD) : weapon_key(slot);
    if (class_is_active && gear_key) {
        key = *gear_key;
    } else if (class_id >= 3 && class_id <= 9) {
        key = CLASS_ITEMS[class_id];
    }
    bool bow_stages = false;
    bool crossbow_stages = false;
    // Class 4 goes by the kind of the weapon, since any of its slots may hold a bow. Everyone else
    // has the bow in slot 4 and the crossbow in slot 5.
    if (class_id == 4 && slot < arsenal::DEFINITIONS->size()) {
        const auto kind = (*arsenal::DEFINITIONS)[slot].kind;
        bow_stages = kind == 0 || kind == 1 || kind == 6;
    } else {
        bow_stages = slot == 4;
        crossbow_stages = slot == 5;
    }
    if ((bow_stages || crossbow_stages) && slot < state.cooldowns.size()) {
        // Runs from 0 to 1 over the last 0.3 of the cooldown. With 0.15 left it is 0.5, and
        // floor(1.5) picks stage 1. A ready weapon has 1, which would give stage 3, hence the
        // limit of 2.
        const float t = std::clamp(1.0f - state.cooldowns[slot] / 0.3f, 0.0f, 1.0f);
        if (t > 0.0f && state.swing <= 0.0f) {
            const int stage = std::min(static_cast<int>(std::floor(3.0f * t)), 2);
            key = bow_stages ? BOW_STAGES[stage] : CROSSBOW_STAGES[stage];
        }
    }
    return key;
}

// Changes only how the item is held during a throw from slot 6; the model stays that of the key.
std::string placement_key(const combat::RunState& state, const std::string& key) {
    return state.last_slot == 6 && state.swing > 0.0f ? std::string(TRIDENT_THROWING) : key;
}

// --- the player entity ----------------------------------------------------------------------

engine::Entity spawn_player(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                            engine::Handle<engine::StandardMaterial> skin,
                            engine::Handle<engine::StandardMaterial> sword_material,
                            engine::Handle<engine::Image> sword_image) {
    engine::Transform root_transform;
    root_transform.scale = glm::vec3(PLAYER_SCALE);
    const engine::Entity root =
        commands.spawn(engine::Name("Player"), PlayerRoot{}, root_transform, engine::Visibility::Inherited).id();
    auto parts = geometry::player_meshes();
    // The index is stored in each Limb, and pose_player uses it to pick the pose. As children of
    // the root, the limbs move and turn with it.
    for (std::size_t i = 0; i < parts.size() && i < LIMB_PIVOTS.size(); ++i) {
        auto& [part_mesh, pivot] = parts[i];
        const auto mesh = meshes.add(std::move(part_mesh));
        auto limb = commands.spawn(Limb{i}, engine::Mesh3d{mesh}, engine::MeshMaterial3d{skin},
                                   engine::Transform::from_translation(pivot), engine::Visibility::Inherited);
        limb.set_parent(root);
        // The weapon hangs on this limb and follows its swing. It starts with an empty mesh marked
        // as not built, which the presentation systems fill once the image is there.
        if (i == 4) {
            commands
                .spawn(PlayerWeapon{}, HeldItem{sword_image, false}, engine::Mesh3d{},
                       engine::MeshMaterial3d{sword_material}, hand_placement("sword", false),
                       engine::Visibility::Inherited)
                .set_parent(limb.id());
        }
    }
    return root;
}

engine::StandardMaterial held_item_material(engine::Handle<engine::Image> image) {
    engine::StandardMaterial material;
    material.base_color = engine::Color::white();
    material.base_color_texture = image;
    // Pixels below half opacity are cut away and the rest is drawn solid, which keeps the sprite's
    // edges hard.
    material.alpha_mode = engine::AlphaMode::mask(0.5f);
    material.perceptual_roughness = 0.7f;
    return material;
}

std::optional<engine::Mesh> held_item_mesh(const std::string& key, const engine::Image& image) {
    auto mesh = held_items::build_mesh(key, &image);
    if (!mesh) return std::nullopt;
    return std::move(*mesh);
}

// --- systems --------------------------------------------------------------------------------

namespace {

struct InterfaceFlags {
    bool started = false;
    bool panel_open = false;  // run options, equipment or the large map
};

InterfaceFlags interface_flags(engine::World& world) {
    InterfaceFlags flags;
    if (const auto* ui = world.get_resource<hud::UiState>()) {
        flags.started = ui->started;
        flags.panel_open = ui->run_options_open || ui->equipment_open || ui->large_map;
    }
    return flags;
}

bool ready(engine::World& world) {
    const auto* status = world.get_resource<launch::ProbeStatus>();
    return status && status->ready;
}

std::uint64_t unix_milliseconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives 0 instead of wrapping to a huge number.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

void request_screenshot(engine::World& world) {
    const std::filesystem::path path = screenshot_path(base_folder::base_dir(), unix_milliseconds());
    std::error_code ignored;
    // With the error code, a failure here doesn't throw, and a folder that already exists isn't an
    // error.
    std::filesystem::create_directories(path.parent_path(), ignored);
    world.spawn(engine::Screenshot::primary_window().save_to_disk(path));
}

}  // namespace

// Gathers everything the rules depend on into an InputView, lets read_input_frame decide, and then
// carries out the cursor change and the screenshot.
void read_input(engine::World& world) {
    auto* session = world.get_resource<Session>();
    auto* controls = world.get_resource<Controls>();
    auto* rig = world.get_resource<ViewRig>();
    const auto* state = world.get_resource<combat::RunState>();
    const auto* keys = world.get_resource<engine::ButtonInput<KeyCode>>();
    if (!session || !controls || !rig || !state) return;
    engine::WindowSettings* window = engine::primary_window(world);

    InputView view;
    view.keys = keys;
    if (const auto* motion = world.get_resource<engine::AccumulatedMouseMotion>()) view.motion = motion->delta;
    if (const auto* wheel = world.get_resource<engine::AccumulatedMouseScroll>()) view.wheel = *wheel;
    view.ready = ready(world);
    view.any_test_flag = world.resource_or_default<launch::LaunchOptions>().any_test_flag();
    const InterfaceFlags ui = interface_flags(world);
    view.started = ui.started;
    view.run_over = run_over(*state);
    view.choice_closed = choice_gate_closed(*state);
    const auto* menu = world.get_resource<settings::SettingsMenu>();
    view.panel_open = ui.panel_open || (menu && menu->open);
    // Without a window the game counts as focused, so that a missing window doesn't pause the run
    // in every frame.
    view.focused = window == nullptr || window->focused;
    if (const auto* options = world.get_resource<settings::Settings>()) {
        view.sensitivity = options->sensitivity;
        view.invert_y = options->invert_y;
    }
    const InputEffects effects = read_input_frame(view, *session, *controls, *rig);
    // Written only on a real change, so the window settings aren't touched in every frame.
    if (effects.cursor && window && window->cursor != *effects.cursor) window->cursor = *effects.cursor;
    if (effects.screenshot) request_screenshot(world);
}

void toggle_pause(engine::World& world) {
    auto* session = world.get_resource<Session>();
    auto* controls = world.get_resource<Controls>();
    const auto* state = world.get_resource<combat::RunState>();
    if (!session || !controls || !state) return;
    const engine::WindowSettings* window = engine::primary_window(world);
    PauseView view;
    view.keys = world.get_resource<engine::ButtonInput<KeyCode>>();
    const auto* status = world.get_resource<launch::ProbeStatus>();
    view.presented = status && status->presented;
    const InterfaceFlags ui = interface_flags(world);
    view.started = ui.started;
    view.panel_open = ui.panel_open;
    view.run_over = run_over(*state);
    view.choice_closed = choice_gate_closed(*state);
    const auto* menu = world.get_resource<settings::SettingsMenu>();
    const auto* armory = world.get_resource<armory::Armory>();
    // just_closed matters because the Escape that closes the menu would otherwise toggle the pause
    // in the same frame.
    view.menu_open = (menu && (menu->open || menu->just_closed)) || (armory && armory->visible);
    view.focused = window == nullptr || window->focused;
    toggle_pause_frame(view, *session, *controls);
}

// Runs in every fixed step. Each gate returns without touching the controls, so a jump pressed
// while the player is held is still there afterwards.
void move_player(engine::World& world) {
    if (!ready(world)) return;
    auto* session = world.get_resource<Session>();
    auto* state = world.get_resource<combat::RunState>();
    auto* controls = world.get_resource<Controls>();
    auto* motion = world.get_resource<physics::PlayerMotion>();
    auto* blocks = world.get_resource<physics::BlockWorld>();
    auto* rig = world.get_resource<ViewRig>();
    auto* epoch = world.get_resource<SceneEpoch>();
    if (!session || !state || !controls || !motion || !blocks || !rig || !epoch || session->paused) return;
    const auto options = world.resource_or_default<launch::LaunchOptions>();
    if (options.benchmark || options.scene_test) return;
    if (const auto* hold = world.get_resource<simulation_hold::SimulationHold>(); hold && hold->player_held()) return;
    // Comes before the test for a finished run, because a dead or victorious player must be able
    // to restart. The new run's first movement waits for the next fixed step.
    if (controls->restart) {
        restart_run(*epoch, *motion, *blocks, *rig, *controls);
        return;
    }
    if (run_over(*state) || choice_gate_closed(*state)) return;
    const float dt = world.resource<engine::Time<engine::Fixed>>().delta_secs();
    step_body(*state, *controls, *motion, *blocks, rig->yaw, dt);
}

void pose_player(engine::World& world) {
    auto* animation_state = world.get_resource<PlayerAnimation>();
    const auto* state = world.get_resource<combat::RunState>();
    const auto* motion = world.get_resource<physics::PlayerMotion>();
    const auto* rig = world.get_resource<ViewRig>();
    const auto* session = world.get_resource<Session>();
    if (!animation_state || !state || !motion || !rig || !session) return;
    const auto& fixed = world.resource<engine::Time<engine::Fixed>>();
    PoseInput input;
    input.position = motion->position;
    input.previous_position = motion->previous_position;
    input.walked = motion->walked;
    input.on_ground = motion->on_ground;
    input.crouching = motion->crouched;
    input.camera_yaw = rig->yaw;
    input.step = static_cast<float>(engine::duration_secs_f64(fixed.timestep()));
    input.overstep = static_cast<float>(engine::duration_secs_f64(fixed.overstep()));
    input.dt = world.resource<engine::Time<engine::Virtual>>().delta_secs();
    input.frozen = presentation_frozen(*session, *state);
    // Uses the epoch stored in the combat state and not SceneEpoch, so the pose starts afresh once
    // the combat state carries the new number.
    input.area = state->epoch;
    const glm::vec3 root = advance_player_animation(*animation_state, input);

    if (auto* transform = world.query<engine::Transform&, engine::With<PlayerRoot>>().single()) {
        transform->translation = root;
        transform->rotation = body_rotation(animation_state->body_yaw);
    }
    // The head makes up whatever angle the body lags behind the camera.
    const float head_yaw = wrap_angle(rig->yaw - animation_state->body_yaw);
    const std::uint64_t kind = held_pose_kind(*state);
    const bool aiming = held_pose_aiming(*state);
    const float attack = strike_progress(*state);
    const bool hidden = in_animal_form(*state);
    for (auto [limb, transform, visibility] : world.query<const Limb&, engine::Transform&, engine::Visibility&>()) {
        visibility = hidden ? engine::Visibility::Hidden : engine::Visibility::Inherited;
        // The clock is the run's elapsed time, so motion that depends on it stands still whenever
        // that time does.
        transform =
            limb_transform(limb.index, kind, *animation_state, state->elapsed, attack, rig->pitch, head_yaw, aiming);
    }
}

void follow_camera(engine::World& world) {
    auto* rig = world.get_resource<ViewRig>();
    const auto* state = world.get_resource<combat::RunState>();
    const auto* blocks = world.get_resource<physics::BlockWorld>();
    const auto* animation_state = world.get_resource<PlayerAnimation>();
    if (!rig || !state || !blocks || !animation_state) return;
    auto players = world.query<const engine::Transform&, engine::With<PlayerRoot>, engine::Without<engine::Camera>>();
    const engine::Transform* player = players.single();
    // The filters leave out the preview's camera, which would otherwise be a second match for
    // single().
    auto cameras = world.query<engine::Transform&, engine::With<engine::Camera3d>, engine::Without<PlayerRoot>,
                               engine::Without<preview::PreviewCamera>>();
    engine::Transform* camera = cameras.single();
    auto visibilities = world.query<engine::Visibility&, engine::With<PlayerRoot>>();
    engine::Visibility* visibility = visibilities.single();
    if (!player || !camera || !visibility) return;
    const auto& time = world.resource<engine::Time<engine::Virtual>>();
    if (!interface_flags(world).started) {
        *camera = menu_camera(time.elapsed_secs());
        *visibility = engine::Visibility::Hidden;
        return;
    }
    // Built on the transform that pose_player has just written. Run before it, the camera would
    // trail the player by a frame.
    const glm::vec3 pivot = player->translation + glm::vec3(0.0f, eye_height(*state, animation_state->crouch), 0.0f);
    const CameraPlacement placement = place_camera(*rig, pivot, *blocks, time.delta_secs());
    *camera = placement.transform;
    *visibility = placement.hide_player ? engine::Visibility::Hidden : engine::Visibility::Inherited;
}

namespace {

bool slim_arms(const meta_progress::MetaProgress& meta) {
    return meta.skin == 1 || (meta.skin == 3 && meta.custom_skin && meta.custom_skin->slim);
}

// The image of a held-item key in the icon library: under its model key, else under itself.
std::optional<engine::Handle<engine::Image>> held_item_image(const hud::IconCache& icons, const std::string& key) {
    if (const auto* found = texture_lookup::find(icons.images, held_items::item_model(key))) return *found;
    if (const auto* found = texture_lookup::find(icons.images, key)) return *found;
    return std::nullopt;
}

}  // namespace

// Chooses the item for the current state and builds its mesh and material the first time a key is
// needed; after that they come from HeldVariants. Any early return leaves the old item in the
// hand, and the next frame tries again.
void update_held_item(engine::World& world) {
    const auto* state = world.get_resource<combat::RunState>();
    const auto* icons = world.get_resource<hud::IconCache>();
    auto* variants = world.get_resource<HeldVariants>();
    if (!state || !icons || !variants) return;
    const auto* store = world.get_resource<profile::ProfileStore>();
    const auto* meta = store ? &store->data.meta : nullptr;
    // Gear from the profile counts only if the profile's class is the one this run is played with.
    const bool class_is_active = meta && meta->archetype == state->progress.class_of;
    std::optional<std::string> gear;
    if (class_is_active) gear = class_progression::gear_in_slot(*meta);
    const std::string key = held_item_key(*state, gear, class_is_active);
    const auto image = held_item_image(*icons, key);
    if (!image) return;  // not among the game's images; the hand keeps what it holds
    auto variant = variants->variants.find(key);
    if (variant == variants->variants.end()) {
        const auto* pixels = world.resource<engine::Assets<engine::Image>>().get(*image);
        if (!pixels) return;  // still loading
        auto mesh = held_item_mesh(key, *pixels);
        if (!mesh) return;
        HeldVariant built{world.resource<engine::Assets<engine::Mesh>>().add(std::move(*mesh)),
                          world.resource<engine::Assets<engine::StandardMaterial>>().add(held_item_material(*image))};
        variant = variants->variants.emplace(key, built).first;
    }
    const engine::Transform placement = hand_placement(placement_key(*state, key), meta && slim_arms(*meta));
    for (auto [held, mesh, material, transform] : world.query<HeldItem&, engine::Mesh3d&, engine::MeshMaterial3d&,
                                                              engine::Transform&, engine::With<PlayerWeapon>>()) {
        // Set in every frame, even for an unchanged item, because a throw alters the placement
        // without changing the image.
        transform = placement;
        if (held.built && held.image == *image) continue;
        held.image = *image;
        held.built = true;
        mesh.handle = variant->second.mesh;
        material.handle = variant->second.material;
    }
}

// Fills the items that update_held_item hasn't built, by extruding the image itself. An image that
// isn't loaded yet is tried again in the next frame.
void build_held_meshes(engine::World& world) {
    const auto* images = world.get_resource<engine::Assets<engine::Image>>();
    auto* meshes = world.get_resource<engine::Assets<engine::Mesh>>();
    if (!images || !meshes) return;
    auto* variants = world.get_resource<HeldVariants>();
    for (auto [held, mesh] : world.query<HeldItem&, engine::Mesh3d&>()) {
        if (held.built) continue;
        const auto* image = images->get(held.image);
        // Only plain 8-bit RGBA pixels are extruded.
        if (!image || image->data.size() != std::size_t{image->width} * image->height * 4) continue;
        // The version is part of the key, so changed pixels under the same id get a new mesh
        // instead of the old one.
        const std::pair picture{held.image.id, images->version(held.image.id)};
        if (variants) {
            if (const auto shared = variants->extruded.find(picture); shared != variants->extruded.end()) {
                mesh.handle = shared->second;
                held.built = true;
                continue;
            }
        }
        mesh.handle = meshes->add(geometry::extrude_sprite_mesh(image->width, image->height, image->data));
        if (variants) variants->extruded.emplace(picture, mesh.handle);
        held.built = true;
    }
}

// --- plugin ---------------------------------------------------------------------------------

void GameplayPlugin::build(engine::App& app) {
    engine::Time<engine::Fixed> fixed;
    fixed.set_timestep_hz(FIXED_STEPS_PER_SECOND);
    app.insert_resource(fixed);
    app.init_resource<physics::BlockWorld>();
    app.init_resource<physics::PlayerMotion>();
    app.init_resource<Controls>();
    app.init_resource<Session>();
    app.init_resource<ViewRig>();
    app.init_resource<PlayerAnimation>();
    app.init_resource<HeldVariants>();
    app.init_resource<Playtest>();
    app.init_resource<SceneEpoch>();
    app.configure_sets(engine::FixedUpdate, engine::set<MovementSystems>() | engine::in_set<phases::Movement>());
    app.add_systems(engine::PreUpdate, read_input | engine::in_set<phases::Input>());
    // Must follow read_input, which may set an automatic pause in this frame that Escape then has
    // to take over.
    app.add_systems(engine::PreUpdate, toggle_pause | engine::after(read_input) | engine::in_set<phases::Input>());
    app.add_systems(engine::FixedUpdate,
                    engine::chain(move_player, run_m1_playtest) | engine::in_set<MovementSystems>());
    // The order counts: items get their handles before the missing meshes are built, and the
    // player is posed before the camera follows.
    app.add_systems(engine::Update, engine::chain(update_held_item, build_held_meshes, pose_player, follow_camera) |
                                        engine::in_set<phases::Presentation>());
}

}  // namespace gameplay
