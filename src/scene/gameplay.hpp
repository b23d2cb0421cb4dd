#pragma once
// The player scene: the fixed step of the game, the player's input, pause,
// movement, pose, held item and third-person camera. The run simulation owns
// the body and the blocks (physics::PlayerMotion, physics::BlockWorld); the
// scene feeds it input and mirrors what it says.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/entity.hpp"
#include "engine/input/input.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "engine/window/window.hpp"
#include "run/combat.hpp"
#include "run/physics.hpp"
#include "scene/gameplay_state.hpp"
#include "scene/hand_placement.hpp"
#include "support/json_writer.hpp"

namespace engine {
class App;
class Commands;
class World;
}  // namespace engine

namespace gameplay {

// --- resources (the shared ones are in gameplay_state.hpp) --------------------------------

struct PlayerAnimation {
    std::uint64_t area = 0;
    float crouch = 0.0f;
    float body_yaw = 0.0f;
    float walk_phase = 0.0f;
    float walked = 0.0f;
    float amplitude = 0.0f;
};

struct HeldVariant {
    engine::Handle<engine::Mesh> mesh;
    engine::Handle<engine::StandardMaterial> material;
};

// Built once per held-item key, kept for the whole process.
struct HeldVariants {
    std::unordered_map<std::string, HeldVariant> variants;
    // The extruded mesh of each picture, by image and its version: every held item showing
    // it shares the one mesh, so a horde of skeletons carries one bow mesh, not one each.
    std::map<std::pair<engine::AssetId, std::uint64_t>, engine::Handle<engine::Mesh>> extruded;
};

// The state of the movement playtest of --smoke-test.
struct Playtest {
    std::uint32_t frames = 0;
    std::uint8_t stage = 0;
    bool done = false;
    bool failed = false;  // the failure line is logged; the exit lands at the end of the frame
};

// --- components -----------------------------------------------------------------------------

struct PlayerWeapon {};

// --- system sets ----------------------------------------------------------------------------

struct MovementSystems {};

struct GameplayPlugin {
    std::string name() const { return "GameplayPlugin"; }
    void build(engine::App& app);
};

inline constexpr double FIXED_STEPS_PER_SECOND = 120.0;

// --- input ----------------------------------------------------------------------------------

bool crouch_held(const engine::ButtonInput<engine::KeyCode>& keys);
bool system_key_pressed(const engine::ButtonInput<engine::KeyCode>& keys);

// Everything `read_input` looks at besides the resources it writes.
struct InputView {
    const engine::ButtonInput<engine::KeyCode>* keys = nullptr;
    glm::vec2 motion{0.0f};
    engine::AccumulatedMouseScroll wheel;
    bool ready = false;
    bool any_test_flag = false;  // a test mode drives the game, not the player
    bool started = false;
    bool run_over = false;  // dead or won
    bool choice_closed = false;
    bool panel_open = false;  // run options, equipment, large map or the options screen
    bool focused = true;
    std::uint16_t sensitivity = 100;
    bool invert_y = false;
};

struct InputEffects {
    std::optional<engine::CursorOptions> cursor;  // what the cursor becomes, when it changes
    bool screenshot = false;
};

// One frame of input into the session, the controls and the camera rig.
InputEffects read_input_frame(const InputView& view, Session& session, Controls& controls, ViewRig& rig);

// Turns the rig by a mouse motion and wheel (sensitivity in percent).
void turn_rig(ViewRig& rig, glm::vec2 motion, const engine::AccumulatedMouseScroll& wheel, std::uint16_t sensitivity,
              bool invert_y);

struct PauseView {
    const engine::ButtonInput<engine::KeyCode>* keys = nullptr;
    bool presented = false;
    bool started = false;
    bool run_over = false;
    bool choice_closed = false;
    bool panel_open = false;  // run options, equipment or large map
    bool menu_open = false;   // the options screen or the armory
    bool focused = true;
};

// Escape pauses and resumes, Enter resumes.
void toggle_pause_frame(const PauseView& view, Session& session, Controls& controls);

// "screenshots/TellwickDunmarrows-<ms>.png" under `base`.
std::filesystem::path screenshot_path(const std::filesystem::path& base, std::uint64_t unix_ms);

// --- movement -------------------------------------------------------------------------------

// Puts the body, the blocks, the rig and the input back for a new run.
void restart_run(SceneEpoch& epoch, physics::PlayerMotion& motion, physics::BlockWorld& world, ViewRig& rig,
                 Controls& controls);

// One fixed step of the body from the input; the caller has checked the gates.
void step_body(const combat::RunState& state, Controls& controls, physics::PlayerMotion& motion,
               const physics::BlockWorld& world, float yaw, float dt);

// --- pose -----------------------------------------------------------------------------------

inline constexpr std::array<glm::vec3, 6> LIMB_PIVOTS = {
    glm::vec3(0.0f, 1.5f, 0.0f),       glm::vec3(0.0f, 1.5f, 0.0f),      glm::vec3(0.11875f, 0.75f, 0.0f),
    glm::vec3(-0.11875f, 0.75f, 0.0f), glm::vec3(0.3125f, 1.375f, 0.0f), glm::vec3(-0.3125f, 1.375f, 0.0f)};
inline constexpr float PLAYER_SCALE = 0.9375f;
inline constexpr float WALK_CYCLE_RATE = 2.6648f;

// Angle wrapped into (-pi, pi].
float wrap_angle(float angle);

// Whether the presentation stands still: paused, a closed choice gate, or a finished run.
bool presentation_frozen(const Session& session, const combat::RunState& state);

// Class 9's shape-shift forms replace the humanoid model.
bool in_animal_form(const combat::RunState& state);

// The held pose: the bow class always draws its bow, else the current weapon slot.
std::uint64_t held_pose_kind(const combat::RunState& state);
bool held_pose_aiming(const combat::RunState& state);
float strike_progress(const combat::RunState& state);

struct PoseInput {
    glm::vec3 position{0.0f};
    glm::vec3 previous_position{0.0f};
    float walked = 0.0f;
    bool on_ground = true;
    bool crouching = false;
    float camera_yaw = 0.0f;
    float step = 1.0f / 120.0f;  // fixed step length
    float overstep = 0.0f;       // seconds collected towards the next step
    float dt = 0.0f;             // frame delta
    bool frozen = false;
    std::uint64_t area = 0;
};

// Smooths the animation state for one frame; returns the root's translation.
glm::vec3 advance_player_animation(PlayerAnimation& animation, const PoseInput& input);

// The root's rotation: the body heading about +y (the model faces -z at 0).
glm::quat body_rotation(float body_yaw);

// One limb's transform from the humanoid pose plus the crouch offsets.
engine::Transform limb_transform(std::uint64_t part, std::uint64_t kind, const PlayerAnimation& animation, float clock,
                                 float attack, float pitch, float head_yaw, bool aiming);

// --- camera rig -----------------------------------------------------------------------------

inline constexpr float CAMERA_BLOCK_MARGIN = 0.18f;
inline constexpr float PLAYER_HIDE_DISTANCE = 0.9f;

float eye_height(const combat::RunState& state, float crouch);
glm::vec3 camera_direction(float yaw, float pitch);
// The first entry fraction of the segment into any solid box grown by the margin; 1 when clear.
float camera_block_fraction(glm::vec3 from, glm::vec3 to, const physics::BlockWorld& world);

struct CameraPlacement {
    engine::Transform transform;
    bool hide_player = false;
};

// Places the camera behind the pivot, updating the rig's shown distance.
CameraPlacement place_camera(ViewRig& rig, glm::vec3 pivot, const physics::BlockWorld& world, float dt);
// The slow sway over the glade behind the menus.
engine::Transform menu_camera(float elapsed);

// --- held items -----------------------------------------------------------------------------

// The weapon key of a weapon slot.
std::string weapon_key(std::uint64_t slot);
// The item the hand shows: weapon, class item or draw stage.
std::string held_item_key(const combat::RunState& state, std::optional<std::string> gear_key, bool class_is_active);
// The item's placement key: the trident's throw while it strikes.
std::string placement_key(const combat::RunState& state, const std::string& key);

// --- the movement playtest -------------------------------------------------------------------

// The trunk the camera stage backs the player against: the first tree trunk
// (a one-block-wide obstacle column standing on the ground, taller than 3)
// within 40 of the origin on both axes.
std::optional<std::size_t> find_test_tree(const physics::BlockWorld& world);
// Every box solid, each with its state flag back at its initial state.
bool blocks_restored(const physics::BlockWorld& world);
// The report of a passed playtest.
support::json::Node m1_report(const physics::BlockWorld& world);

// --- the player entity ----------------------------------------------------------------------

// The player model: root, six limbs, the sword in the item arm's hand.
engine::Entity spawn_player(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                            engine::Handle<engine::StandardMaterial> skin,
                            engine::Handle<engine::StandardMaterial> sword_material,
                            engine::Handle<engine::Image> sword_image);

// A held item's material: white, showing the item's image.
engine::StandardMaterial held_item_material(engine::Handle<engine::Image> image);

// The mesh of a held item: its model's mesh, or its image extruded; none
// while the image's pixels are not there yet.
std::optional<engine::Mesh> held_item_mesh(const std::string& key, const engine::Image& image);

// --- systems --------------------------------------------------------------------------------

void read_input(engine::World& world);
void toggle_pause(engine::World& world);
void move_player(engine::World& world);
void run_m1_playtest(engine::World& world);
void update_held_item(engine::World& world);
void build_held_meshes(engine::World& world);
void pose_player(engine::World& world);
void follow_camera(engine::World& world);

}  // namespace gameplay
