#pragma once
// The turning 3-D character preview. A copy of the player model lives on its
// own render layer, a camera of its own draws it into an image, and whichever
// interface node is on screen (armory, inventory, results portrait) shows that
// image. The same system dresses the player's body in the world with the
// chosen skin and the worn class armour.
//
// To show the preview in an interface node:
//
//     commands.spawn(node, engine::ImageNode::of(preview.image), armory::PreviewSurface{});
//
// and keep the node's image equal to `preview::Preview::image` (the handle
// stays the same once the scene is built; the image is resized in place to
// the node's laid-out size).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/entity.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "preview/preview_camera.hpp"
#include "world/texture_lookup.hpp"

namespace engine {
class App;
class World;
}  // namespace engine

namespace preview {

inline constexpr unsigned RENDER_LAYER = 31;

// --- state and components ----------------------------------------------------------------------

struct Preview {
    engine::Handle<engine::Image> image;  // the placeholder until the scene is built
    std::uint64_t pose = 0;               // held pose weapon slot
    float yaw = 2.6915927f;               // pi - 0.45
    float pitch = 0.12f;
    float distance = 4.5f;
    float clock = 0.0f;
    bool ready = false;
};

struct PreviewRoot {};
struct PreviewLimb {
    std::uint64_t index = 0;
};
// An armour piece the player wears in the game scene: 0 helmet, 1 boots, 2 leggings, 3 chestplate.
struct WornArmour {
    std::uint64_t group = 0;
};

// The one scene camera (not the preview's); none while there are none or several.
const engine::GlobalTransform* main_camera(engine::World& world);
struct PreviewPedestal {};
struct PreviewHeldItem {};

struct PreviewPlugin {
    std::string name() const { return "PreviewPlugin"; }
    void build(engine::App& app);
};

// --- which view is on screen -------------------------------------------------------------------

struct ViewInputs {
    bool started = false;
    bool equipment_open = false;
    bool armory_visible = false;
    std::uint64_t armory_page = 0;
    bool run_over = false;   // dead or won
    bool presented = false;  // the loading screen is gone
};

enum class View : std::uint8_t { Results, Inventory, Armory, Hidden };

View current_view(const ViewInputs& in);
// The menu view is every case but the results view.
inline bool menu_view(const ViewInputs& in) { return current_view(in) != View::Results; }
// The idle clock runs in the three shown views.
bool idle_runs(const ViewInputs& in);
// The preview camera draws during loading and in the shown views.
bool camera_active(const ViewInputs& in);

// --- idle animation ----------------------------------------------------------------------------

// The rotation of body part `part` at idle time `clock` for held pose `pose`.
glm::quat idle_limb_rotation(std::uint64_t part, std::uint64_t pose, float clock);

// --- camera and render target ------------------------------------------------------------------

struct Orbit {
    float pitch = 0.0f;
    float distance = 0.0f;
};
Orbit orbit_for(View view, const Preview& preview);
// At (0, 1 + d sin p, d cos p), looking at (0, 1, 0).
engine::Transform camera_transform(const Orbit& orbit);
// Each side of a laid-out node clamped to 64..1536 and cut to whole pixels.
glm::uvec2 target_size(glm::vec2 node_size);
// The projection's aspect for a target of that size, so the model keeps its shape.
float target_aspect(glm::uvec2 size);
engine::PerspectiveProjection preview_projection();

// --- model parts -------------------------------------------------------------------------------

struct Part {
    engine::Mesh mesh;
    glm::vec3 pivot{0.0f};
};
struct ArmourPart {
    engine::Mesh mesh;
    glm::vec3 pivot{0.0f};
    std::uint64_t index = 0;
};

// The six cut-out body parts of a 64 x 64 skin; none for any other image.
std::optional<std::vector<Part>> skin_part_meshes(bool slim, const engine::Image& skin);
// The cut-out armour parts of a slot group (0 helmet, 1 boots, 2 leggings,
// 3 chestplate) on a 64 x 32 armour texture; none for any other image.
std::optional<std::vector<ArmourPart>> armour_part_meshes(std::uint64_t group, const engine::Image& texture);

// A held item's transform under the item arm, from its hand view.
engine::Transform held_item_transform(std::string_view key, bool slim);

// Unlit, alpha-masked at 0.1, both faces drawn.
engine::StandardMaterial overlay_material(engine::Handle<engine::Image> image);
// The same, lit: roughness 1, reflectance 0.
engine::StandardMaterial lit_copy(engine::StandardMaterial material);

// --- armour and held item ----------------------------------------------------------------------

inline constexpr std::array<std::string_view, 6> TIER_NAMES{"leather", "chainmail", "iron",
                                                            "diamond", "netherite", "diamond"};
// The tier's name; a tier above 5 stops the program.
std::string_view tier_name(std::uint64_t tier);
// "gear_pants_<tier>" for leggings (group 2), "gear_armor_<tier>" for the others.
std::string armour_texture_key(std::uint64_t group, std::string_view tier);

// The item a class 3 to 9 holds in place of its weapon; empty for the others.
std::string_view class_held_item(std::uint64_t class_id);

struct HeldChoice {
    std::string key;
    std::uint64_t pose = 0;
};

struct HeldInputs {
    bool results_view = false;
    bool started = false;
    bool armory_visible = false;
    std::uint64_t run_slot = 0;  // the run's active weapon slot
    bool run_blade = false;      // the run's diamond-sword flag
    std::uint64_t run_class = 0;
    std::uint64_t profile_class = 0;
    std::uint64_t granted_upgrade = 0;  // the profile's starting upgrade
    bool leather_blade = false;         // the profile's leather weapon piece is collected and worn
    std::optional<std::string> gear_weapon;
};

// The key and pose of the held item for this frame.
HeldChoice held_choice(const HeldInputs& in);
// Every texture key the preview looks up: the two skins, the pedestal and each held item's image.
// An image the HUD makes at run time (by the rule the caller hands in,
// `texture_lookup::made_at_run_time` at the start) is listed by its sources there.
std::vector<std::string> looked_up_textures(texture_lookup::MadeAtRunTime made_at_run_time);

// --- skins -------------------------------------------------------------------------------------

inline constexpr std::uint64_t CUSTOM_SKIN_BIT = 1ull << 63;
// Key of the skin the profile shows: 0, 1, 100 + class, or a hash of the custom skin.
std::uint64_t skin_key(std::uint64_t skin, std::uint64_t class_id, const std::vector<std::uint8_t>* custom_rgba,
                       bool custom_slim);
// A custom skin is used when it is 64 x 64 RGBA with at least 128 pixels of alpha 128 or more.
bool custom_skin_usable(const std::vector<std::uint8_t>& rgba);

// --- the systems -------------------------------------------------------------------------------

void sync_preview_scene(engine::World& world);
void animate_preview_idle(engine::World& world);

}  // namespace preview
