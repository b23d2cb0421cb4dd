#pragma once
// Run-world objects and world audio: the start-up asset set, the scheduler
// that turns the run's queues into sounds, the run save and the models of
// the things that lie or fly in the glade.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/assets/asset_server.hpp"
#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "engine/audio/audio_source.hpp"
#include "engine/entity.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"

#include "catalogues/items/equipment.hpp"
#include "meta/meta_progress_records.hpp"
#include "run_world/mob_audio.hpp"
#include "support/json_writer.hpp"
#include "world/texture_lookup.hpp"

namespace engine {
class App;
}
namespace combat {
struct RunState;
}
namespace forest_map {
struct ForestLayout;
}
namespace physics {
struct PlayerMotion;
}
namespace settings {
struct Settings;
}

namespace forest_runtime {

struct ForestRuntimePlugin {
    std::string name() const { return "ForestRuntimePlugin"; }
    void build(engine::App& app);
};

// The world-audio scheduler's set; the settings volume system runs after it.
struct AudioPlayback {};

// --- the start-up asset set -------------------------------------------------------------------

struct ModelPart {
    engine::Transform rest;
    engine::Handle<engine::Mesh> mesh;
    std::uint64_t index = 0;
};

using SoundTable = std::map<std::string, engine::Handle<engine::AudioSource>, std::less<>>;
using GroupTable = std::map<std::string, std::vector<std::string>, std::less<>>;

struct ObjectModels {
    std::vector<engine::Handle<engine::StandardMaterial>> kind_materials;  // 11; entry 7 the chest
    std::vector<ModelPart> pack_wolf_parts;
    std::vector<ModelPart> sheep_parts;  // body 0 to 5, then the wool
    engine::Handle<engine::Mesh> pickup_mesh;
    engine::Handle<engine::Mesh> orb_mesh;
    engine::Handle<engine::Mesh> field_mesh;
    engine::Handle<engine::Mesh> chest_mesh;
    engine::Handle<engine::Mesh> arrow_mesh;
    engine::Handle<engine::StandardMaterial> arrow_material;
    std::optional<engine::Handle<engine::Mesh>> sword_mesh;
    std::map<std::string, engine::Handle<engine::StandardMaterial>, std::less<>> materials;
    std::map<std::string, std::vector<ModelPart>, std::less<>> models;
    SoundTable sounds;
    GroupTable groups;
};

// The groups the game plays by name; a manifest without one of them, or
// with one empty, is refused at start-up rather than stopping mid-run. An
// empty manifest (no sounds, no groups) is let through as a silent one.
inline constexpr std::string_view REQUIRED_GROUPS[] = {"music_forest"};

struct ManifestError {
    std::string message;  // label and cause, as the start-up error shows it
};

// Reads the audio manifest's text into the sound paths and groups, with
// the start-up error table's messages.
struct AudioManifest {
    std::map<std::string, std::string, std::less<>> paths;
    GroupTable groups;
};
std::expected<AudioManifest, ManifestError> parse_audio_manifest(std::string_view bytes);
// Every group of REQUIRED_GROUPS present and non-empty, with each member a
// sound; nothing is required of an empty manifest.
std::expected<void, ManifestError> check_required_groups(const AudioManifest& manifest);

// The item materials' fixed keys; the upgrade icon keys follow them.
inline constexpr std::string_view FIXED_ITEM_KEYS[] = {"poison",
                                                       "flint",
                                                       "tnt",
                                                       "wind",
                                                       "trident",
                                                       "piercing",
                                                       "companion_wolf",
                                                       "sheep",
                                                       "sheep_wool",
                                                       "snow_golem",
                                                       "fire_charge",
                                                       "snowball",
                                                       "amethyst",
                                                       "blaze_powder",
                                                       "companion_cat",
                                                       "companion_blaze",
                                                       "companion_iron_golem",
                                                       "companion_wither_skeleton",
                                                       "companion_copper_wolf",
                                                       "companion_sword",
                                                       "form_polar_bear"};

// The library texture of an item material: its own key, but the trident's
// in-flight texture for "trident".
std::string_view item_texture(std::string_view key);

// Every texture the run world looks up by key at start-up and later: the
// chest, the mob arrow, the collar and each item material's texture, each once.
std::vector<std::string_view> looked_up_textures();

// The run world's materials, meshes and part lists, without the sounds.
ObjectModels build_object_models(engine::Assets<engine::StandardMaterial>& materials,
                                 engine::Assets<engine::Mesh>& meshes, const texture_lookup::Textures& textures);

// Builds the run world's materials, meshes and part lists and requests every
// sound of assets/tellwick/audio_manifest.json. A broken manifest gives the
// reason, which start-up reports as fatal; a missing texture key stops the program.
std::expected<ObjectModels, std::string> load_run_assets(engine::Assets<engine::StandardMaterial>& materials,
                                                         engine::Assets<engine::Mesh>& meshes,
                                                         engine::AssetServer& loader,
                                                         const texture_lookup::Textures& textures);

std::vector<engine::Handle<engine::StandardMaterial>> colour_materials(
    engine::Assets<engine::StandardMaterial>& materials, const std::vector<glm::vec3>& colours);
engine::Handle<engine::StandardMaterial> item_material(engine::Assets<engine::StandardMaterial>& materials,
                                                       const texture_lookup::Textures& textures, std::string_view key);

// --- world audio ------------------------------------------------------------------------------

// Marks a positional sound entity started by the scheduler.
struct MobVoice {};
// The name a sound was started under (a group name, not its variant).
struct PlayedCue {
    std::string_view name;
};

struct AudioClock {
    std::map<std::string_view, double, std::less<>> last_played;
    mob_audio::VariantPicker picker;
    double next_ambient = 0.0;
    std::uint64_t epoch = 0;
    float last_step = 0.0f;
    bool was_on_ground = false;
};

// A name's sound: through its variant group when it names one.
std::optional<engine::Handle<engine::AudioSource>> resolve_sound(const SoundTable& sounds, const GroupTable& groups,
                                                                 AudioClock& clock, std::string_view name);
std::optional<engine::Handle<engine::AudioSource>> resolve_sound(const ObjectModels& models, AudioClock& clock,
                                                                 std::string_view name);

// The footstep cue for the ground under `position`.
std::string_view step_sound(const forest_map::ForestLayout& layout, glm::vec3 position);

// The plain cue rules of one name.
std::uint8_t cue_priority(std::string_view name);
double cue_interval(std::string_view name);
float cue_volume(std::string_view name);
float cue_speed(std::string_view name, mob_audio::VariantPicker& random);

// --- music ------------------------------------------------------------------------------------

// The sounds of the group "music_forest" in order; stops the program on a
// missing group or member (the start-up check makes that unreachable).
std::vector<engine::Handle<engine::AudioSource>> music_playlist(const ObjectModels& models);

// --- run save ---------------------------------------------------------------------------------

struct SavedRun {
    std::optional<std::uint64_t> saved_epoch;
    double next_attempt = 0.0;
    // The scene generation whose run-end entry is in the discovery log already,
    // so failing attempts do not repeat it.
    std::optional<std::uint64_t> logged_epoch;
};

meta_progress::TalentReward talent_reward(const combat::RunState& state);
// The pretty-printed `last_run.json` of a finished run.
std::string run_summary(const combat::RunState& state, const meta_progress::TalentReward& reward);

// The report form of a run's jewelry record: "amulet" (index and picks, or null),
// "gold_fraction", the 22 "items" in row order, "revives" and "xp_fraction", keys in byte order.
// Fractions and values are widened to 64 bits, as every report stores its floats.
support::json::Node equipment_json(const equipment::Equipment& record);
// One element of "items": {"picks", "rarity", "value"}.
support::json::Node jewelry_entry_json(const equipment::Piece& piece);

// --- run objects ------------------------------------------------------------------------------

struct RunObject {};

struct ObjectKey {
    std::uint8_t tag = 0;
    std::uint32_t id = 0;
    auto operator<=>(const ObjectKey&) const = default;
};

struct ObjectCache {
    std::map<ObjectKey, engine::Entity> entities;
    std::uint64_t area = 0;
};

struct WantedObject {
    engine::Handle<engine::Mesh> mesh;
    engine::Handle<engine::StandardMaterial> material;
    ObjectKey key;
    engine::Transform transform;
};

// The rotation that turns -Z onto `forward` with +Y up; identity for a zero or
// non-finite direction.
glm::quat look_to(glm::vec3 forward);

struct FormModel {
    std::string model;
    std::string material;
    std::uint32_t form = 0;  // 1 polar bear, 0 cat
};
std::optional<FormModel> shapeshift_models(const combat::RunState& state);

// One companion part posed by the companion's kind (walk phase, walk amplitude,
// attack progress) at run time `time`.
engine::Transform pose_companion_part(std::uint64_t kind, float phase, float amplitude, float attack,
                                      std::uint64_t part, engine::Transform rest, float time);
// Where rod `h` (part 10 + h) of the blaze circles at run time `time`.
glm::vec3 blaze_rod_position(std::uint64_t h, float time);
// The legs (parts 2 to 5) of the shape-shift form swung by the walk.
engine::Transform swing_form_limb(std::uint64_t part, engine::Transform rest, float phase, float amplitude);

}  // namespace forest_runtime
