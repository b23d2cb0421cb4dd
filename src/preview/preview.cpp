/*
 * Keeps a second character model and a camera that draws it into an image for the results,
 * inventory and armory views. sync_preview_scene retries set_up each frame until the textures are
 * loaded, then on later frames reapplies skin, armour, pedestal, held item and camera from the
 * profile and the run. These steps share SceneState, which holds the spawned entities and the
 * caches of meshes and materials; the skin and armour steps also dress the player in the game
 * world. animate_preview_idle must run after them, because it moves the limbs by the pose that
 * hold_item stored in Preview.
 */
#include "preview/preview.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <span>

#include "app/phases.hpp"
#include "app/probe_status.hpp"
#include "armory/armory_record.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "engine/prelude.hpp"
#include "engine/render/components.hpp"
#include "engine/render/post_effects.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/style.hpp"
#include "hud/icon_cache.hpp"
#include "hud/inventory_preview.hpp"
#include "hud/ui_state.hpp"
#include "meta/profile_records.hpp"
#include "meta/result_portrait.hpp"
#include "meta/skin_png.hpp"
#include "preview/class_models.hpp"
#include "preview/held_items.hpp"
#include "preview/outfits_test.hpp"
#include "run/combat.hpp"
#include "run/progression.hpp"
#include "scene/animation.hpp"
#include "scene/gameplay_state.hpp"
#include "scene/hand_placement.hpp"
#include "support/stop.hpp"
#include "world/geometry.hpp"
#include "world/texture_lookup.hpp"

namespace preview {

namespace {

constexpr std::string_view WIDE_SKIN = "player";
constexpr std::string_view SLIM_SKIN = "player_tesmer";
constexpr std::string_view PEDESTAL_TEXTURE = "stone";
constexpr std::string_view LEATHER_BLADE = "diamond_sword";
// The square start size matches the aspect ratio of 1 in preview_projection and lasts until
// place_camera finds a laid-out node to follow.
constexpr std::uint32_t START_TARGET_SIDE = 640;
constexpr float RESULTS_YAW = 2.7915928f;  // pi - 0.35: the portrait always faces one way

// On the other armory pages current_view gives Hidden, which stops the idle animation and, once
// the game is presented, the camera.
bool shown_armory_page(std::uint64_t page) { return page == 0 || page == 7; }

}  // namespace

// --- which view is on screen -------------------------------------------------------------------

View current_view(const ViewInputs& in) {
    // The order is the priority. A visible armory suppresses the results view even after the run
    // is over, so page 0 then gives Armory and page 3 gives Hidden, while an open inventory wins
    // over the armory.
    if (in.started && in.run_over && !in.armory_visible) return View::Results;
    if (in.equipment_open) return View::Inventory;
    if (in.armory_visible && shown_armory_page(in.armory_page)) return View::Armory;
    return View::Hidden;
}

// Unlike camera_active this ignores `presented`: during loading the camera may draw a model whose
// limbs stand still.
bool idle_runs(const ViewInputs& in) { return current_view(in) != View::Hidden; }

bool camera_active(const ViewInputs& in) {
    // During loading it always draws: the loading screen waits for the preview.
    return !in.presented || current_view(in) != View::Hidden;
}

// --- idle animation ----------------------------------------------------------------------------

glm::quat idle_limb_rotation(std::uint64_t part, std::uint64_t pose, float clock) {
    // All motion inputs except the clock are zero, which leaves just the idle movement. Only the
    // rotation is used; the limbs keep the pivot translations that set_up gave them.
    glm::vec3 base(0.0f);
    return animation::humanoid_limb_pose(part, pose, base, 0.0f, 0.0f, clock, 0.0f, 0.0f, 0.0f, false).rotation;
}

// --- camera and render target ------------------------------------------------------------------

Orbit orbit_for(View view, const Preview& preview) {
    // Results and inventory have fixed framing. The pitch and distance stored in Preview count for
    // the armory, and for Hidden, which also lands in the default case.
    switch (view) {
        case View::Results: return {0.08f, 4.4f};
        case View::Inventory: return {0.12f, 4.2f};
        default: return {preview.pitch, preview.distance};
    }
}

engine::Transform camera_transform(const Orbit& orbit) {
    // The camera moves on a circle around (0, 1, 0) with x fixed at 0; turning is done by the
    // model. Pitch 0.12 at distance 4.5 gives y = 1 + 4.5 * 0.1197 = 1.54 and z = 4.5 * 0.9928 =
    // 4.47. A pitch of a quarter turn would line the view up with the up vector and leave
    // looking_at without a defined side.
    const glm::vec3 at(0.0f, 1.0f + orbit.distance * std::sin(orbit.pitch), orbit.distance * std::cos(orbit.pitch));
    return engine::Transform::from_translation(at).looking_at(glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
}

glm::uvec2 target_size(glm::vec2 node_size) {
    auto side = [](float v) {
        // NaN is replaced first, because it would pass through min and max and converting it to an
        // integer is undefined. An unlaid node of 0 gives 64, 300.7 is cut to 300 and 2000 is held
        // at 1536.
        const float clamped = std::min(std::max(std::isnan(v) ? 0.0f : v, 64.0f), 1536.0f);
        return static_cast<std::uint32_t>(clamped);
    };
    return {side(node_size.x), side(node_size.y)};
}

float target_aspect(glm::uvec2 size) {
    // Avoids a division by zero for an empty image. A 320 x 440 target gives about 0.727.
    if (size.x == 0 || size.y == 0) return 1.0f;
    return static_cast<float>(size.x) / static_cast<float>(size.y);
}

engine::PerspectiveProjection preview_projection() {
    engine::PerspectiveProjection projection;
    // 32 degrees in radians. The aspect ratio below is a start value that place_camera replaces.
    projection.fov = 0.5585054f;
    projection.aspect_ratio = 1.0f;
    projection.near = 0.1f;
    projection.far = 1000.0f;
    return projection;
}

// --- model parts -------------------------------------------------------------------------------

namespace {

// A view without ownership: it is valid only while the image keeps its pixel data.
std::span<const std::uint8_t> pixels_of(const engine::Image& image) {
    return std::span<const std::uint8_t>(image.data.data(), image.data.size());
}

}  // namespace

std::optional<std::vector<Part>> skin_part_meshes(bool slim, const engine::Image& skin) {
    // Size and byte count are both checked (64 * 64 * 4 = 16384), because the cut below is told 64
    // x 64 whatever the image says. The parts must come out in limb order, since callers pick
    // their mesh by limb index.
    if (skin.width != 64 || skin.height != 64) return std::nullopt;
    std::vector<geometry::PartMesh> built = geometry::humanoid_limb_meshes(false, true, slim);
    if (skin.data.size() != 16384) return std::nullopt;
    std::vector<std::pair<engine::Mesh, glm::vec3>> items;
    for (geometry::PartMesh& part : built) items.emplace_back(std::move(part.mesh), part.placement.translation);
    auto cut = geometry::cut_out_texels(std::move(items), 64, 64, pixels_of(skin));
    if (!cut) return std::nullopt;
    std::vector<Part> parts;
    for (auto& [mesh, pivot] : *cut) parts.push_back({std::move(mesh), pivot});
    return parts;
}

std::optional<std::vector<ArmourPart>> armour_part_meshes(std::uint64_t group, const engine::Image& texture) {
    if (texture.width != 64 || texture.height != 32) return std::nullopt;
    // Each mesh goes through the cut with an ArmourPart as its tag. The tag carries translation
    // and limb index, and its own mesh stays empty until the cut one is moved in below.
    geometry::SlotPartIterator walk = geometry::slot_part_meshes(group);
    std::vector<std::pair<engine::Mesh, ArmourPart>> items;
    while (std::optional<geometry::SlotPartMesh> next = geometry::next_slot_part_mesh(walk))
        items.emplace_back(std::move(next->mesh), ArmourPart{{}, next->translation, next->part});
    // 64 * 32 * 4 bytes, the size that cut_out_texels is told to read.
    if (texture.data.size() != 8192) return std::nullopt;
    auto cut = geometry::cut_out_texels(std::move(items), 64, 32, pixels_of(texture));
    if (!cut) return std::nullopt;
    std::vector<ArmourPart> parts;
    for (auto& [mesh, part] : *cut) {
        part.mesh = std::move(mesh);
        parts.push_back(std::move(part));
    }
    return parts;
}

engine::Transform held_item_transform(std::string_view key, bool slim) {
    return gameplay::hand_placement(std::string(key), slim);
}

engine::StandardMaterial overlay_material(engine::Handle<engine::Image> image) {
    engine::StandardMaterial material;
    material.base_color = engine::Color::white();
    material.base_color_texture = image;
    // Texels with alpha below 0.1 are dropped and the rest drawn opaque. With culling off, the
    // inner faces show through the holes this leaves.
    material.alpha_mode = engine::AlphaMode::mask(0.1f);
    material.cull_mode.reset();
    material.unlit = true;
    return material;
}

// Works on its own copy, so the unlit preview material stays as it was. Full roughness and no
// reflectance keep highlights off the flat textures.
engine::StandardMaterial lit_copy(engine::StandardMaterial material) {
    material.perceptual_roughness = 1.0f;
    material.reflectance = 0.0f;
    material.unlit = false;
    return material;
}

// --- armour and held item ----------------------------------------------------------------------

std::string_view tier_name(std::uint64_t tier) {
    // A tier past the table is a programming error and ends the program; no empty name is handed
    // on to build a texture key from.
    if (tier >= TIER_NAMES.size()) support::stop("internal error: entered unreachable code");
    return TIER_NAMES[tier];
}

std::string armour_texture_key(std::uint64_t group, std::string_view tier) {
    // Group 2 has its own layer and the other groups share one: "iron" gives gear_pants_iron for
    // group 2 and gear_armor_iron for 0, 1 and 3.
    return (group == 2 ? "gear_pants_" : "gear_armor_") + std::string(tier);
}

namespace {

// Every tier's armour and leggings layer the preview can dress; leather is the default set, drawn from
// its own textures.
const texture_lookup::Declared armour_keys(+[] {
    // Groups 0 and 2 cover all four, because 1 and 3 use the same key as 0. That makes two keys
    // for each tier but the first.
    texture_lookup::Keys keys;
    for (std::string_view tier : TIER_NAMES)
        if (tier != TIER_NAMES[0])
            for (std::uint64_t group : {0, 2}) keys.push_back(armour_texture_key(group, tier));
    return keys;
});

}  // namespace

namespace {

// Indexed by class id, so the order matters: class 4 holds class_bow. An empty entry, like an id
// of 10 or more, means the class has no item of its own and held_choice keeps the upgrade's item.
constexpr std::array<std::string_view, 10> CLASS_HELD_ITEMS{"",
                                                            "",
                                                            "",
                                                            "class_iron_pickaxe",
                                                            "class_bow",
                                                            "class_iron_sword",
                                                            "class_potion",
                                                            "class_lightning_rod",
                                                            "blaze_rod",
                                                            "class_iron_hoe"};

}  // namespace

std::string_view class_held_item(std::uint64_t class_id) {
    return class_id < CLASS_HELD_ITEMS.size() ? CLASS_HELD_ITEMS[class_id] : std::string_view{};
}

namespace {

// The held-item key of an upgrade index; the spear shows its held model.
std::string upgrade_item_key(std::uint64_t upgrade) {
    if (upgrade == 3) return "spear_held";
    // An index past the icon table stops the program.
    return std::string(support::at_or_stop(class_progression::UPGRADE_ICONS, upgrade));
}

// Reverses WEAPON_UPGRADES. When several slots hold the upgrade the lowest wins, and an upgrade
// found in none gives slot 0.
std::uint64_t first_slot_of(std::uint64_t upgrade) {
    for (std::uint64_t slot = 0; slot < progression::WEAPON_UPGRADES.size(); ++slot)
        if (progression::WEAPON_UPGRADES[slot] == upgrade) return slot;
    return 0;
}

}  // namespace

// The key is chosen in layers, each overriding the one before: blade or upgrade item, then the
// class item, then the equipped gear weapon. The pose is worked out separately and does not follow
// from the key.
HeldChoice held_choice(const HeldInputs& in) {
    HeldChoice choice;
    if (in.results_view) {
        const std::uint64_t w = in.run_slot;
        if (w == 0 && in.run_blade) choice.key = LEATHER_BLADE;
        else choice.key = upgrade_item_key(support::at_or_stop(progression::WEAPON_UPGRADES, w));
    } else {
        const std::uint64_t u = in.granted_upgrade;
        choice.key = in.leather_blade && u == 0 ? std::string(LEATHER_BLADE) : upgrade_item_key(u);
    }
    // The results portrait shows the class that was played; the other views show the class now in
    // the profile.
    const std::uint64_t c = in.results_view ? in.run_class : in.profile_class;
    if (const std::string_view item = class_held_item(c); !item.empty()) choice.key = std::string(item);
    // The gear weapon comes from the profile, so during a run of another class it is left out.
    // Before a run starts it applies whenever there is one.
    if ((!in.started || in.profile_class == in.run_class) && in.gear_weapon) choice.key = *in.gear_weapon;

    const bool in_run_inventory = !in.results_view && in.started && !in.armory_visible;
    // Inside a run the pose follows the weapon slot last used. Elsewhere it comes from the granted
    // upgrade, translated back to its slot.
    choice.pose = in.results_view || in_run_inventory ? in.run_slot : first_slot_of(in.granted_upgrade);
    // Class 4 takes pose 4 whatever the slot: with run_slot 0 in a started run of that class, the
    // pose is still 4.
    if ((in.started ? in.run_class : in.profile_class) == 4) choice.pose = 4;
    return choice;
}

// --- skins -------------------------------------------------------------------------------------

namespace {

// FNV-1a: skin keys are compared only within one process.
struct Fnv {
    std::uint64_t value = 14695981039346656037ull;
    void add(std::uint8_t byte) {
        value ^= byte;
        value *= 1099511628211ull;
    }
    // Feeds the low byte first, so the result does not depend on the machine's byte order: 16384
    // (0x4000) adds 0x00, 0x40 and then six zero bytes.
    void add_u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) add(static_cast<std::uint8_t>(v >> (8 * i)));
    }
};

}  // namespace

// Gives the key under which shown_skin caches a skin. Keys 0 and 1 must match the two entries
// set_up stores, and class skins start at 100, so class 4 gives 104. A custom skin is keyed by its
// content and arm width, so editing either gives a new key and a rebuild; its marker bit lets
// shown_skin find and drop the outdated one.
std::uint64_t skin_key(std::uint64_t skin, std::uint64_t class_id, const std::vector<std::uint8_t>* custom_rgba,
                       bool custom_slim) {
    switch (skin) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 100 + class_id;
        case 3: {
            Fnv hash;
            hash.add(custom_rgba ? 1 : 0);
            if (custom_rgba) {
                hash.add_u64(custom_rgba->size());
                for (std::uint8_t byte : *custom_rgba) hash.add(byte);
                hash.add(custom_slim ? 1 : 0);
            }
            return hash.value | CUSTOM_SKIN_BIT;
        }
        default: return skin;
    }
}

// Accepts only a full 64 x 64 RGBA buffer in which at least 128 of the 4096 texels have alpha 128
// or more. The loop starts at 3 and steps by 4 to read just the alpha bytes.
bool custom_skin_usable(const std::vector<std::uint8_t>& rgba) {
    if (rgba.size() != 16384) return false;
    std::size_t opaque = 0;
    for (std::size_t i = 3; i < rgba.size(); i += 4) opaque += rgba[i] >= 128 ? 1 : 0;
    return opaque >= 128;
}

// --- the scene ---------------------------------------------------------------------------------

namespace {

using engine::Assets;
using engine::Handle;
using engine::Image;
using engine::Mesh;
using engine::StandardMaterial;

// `meshes` is in limb order and is read with at(limb index), for the preview and the world limbs
// alike.
struct SkinModel {
    std::vector<Handle<Mesh>> meshes;
    Handle<Image> image;
};

// One spawned armour piece. `part` is the limb it hangs on, and `in_world` tells the player's
// piece from the preview's, which decides the material it gets.
struct OverlayRecord {
    engine::Entity entity;
    std::uint64_t group = 0;
    std::uint64_t part = 0;
    bool in_world = false;
};

// What one armour group needs at one tier. Preview and world pieces share the meshes and differ
// only in the material, unlit for the preview and lit for the world.
struct OverlaySet {
    Handle<StandardMaterial> preview_material;
    Handle<StandardMaterial> world_material;
    std::map<std::uint64_t, Handle<Mesh>> part_meshes;
};

struct HeldModel {
    Handle<Mesh> mesh;
    Handle<StandardMaterial> material;
};

// Everything set_up creates and the frame steps update. The caches are maps whose elements stay in
// place when others are added, which lets tier_set and held_model return pointers into them.
struct SceneState {
    std::vector<OverlayRecord> overlays;
    // Position is the limb index; entry 4 carries the held item.
    std::vector<engine::Entity> limbs;
    Handle<StandardMaterial> skin_material;
    std::map<std::pair<std::uint64_t, std::string>, OverlaySet> overlay_sets;
    // The tier last put on each group. It moves on only after the new set was applied, so a tier
    // still loading is asked for again.
    std::array<std::string, 4> current_tiers;
    engine::Entity held_item;
    std::map<std::string, HeldModel, std::less<>> held_cache;
    // Keys 0 and 1 are filled by set_up and never removed, which is why shown_skin can fall back
    // to 0.
    std::map<std::uint64_t, SkinModel> skin_cache;
    engine::Entity pedestal;
    // The skin key the preview limbs wear, empty until the first dressing.
    std::optional<std::uint64_t> applied_key;
};

// Kept between frames; empty until the set-up has succeeded.
struct SceneSlot {
    std::optional<SceneState> state;
};

const Image* loaded(const Assets<Image>& images, const texture_lookup::Textures& icons, std::string_view key) {
    // The key itself must be registered; the image behind its handle may still be missing, and
    // that case gives nullptr.
    return images.get(texture_lookup::require(icons, key));
}

engine::RenderLayers preview_layer() { return engine::RenderLayers::layer(RENDER_LAYER); }

ViewInputs view_inputs(engine::World& world) {
    // A resource that does not exist leaves its fields at their defaults, so this also works
    // before a run or an armory exists.
    ViewInputs in;
    if (const auto* ui = world.get_resource<hud::UiState>()) {
        in.started = ui->started;
        in.equipment_open = ui->equipment_open;
    }
    if (const auto* state = world.get_resource<combat::RunState>()) in.run_over = state->dead || state->won;
    const auto* armory = world.get_resource<armory::Armory>();
    in.armory_visible = armory && armory->visible;
    in.armory_page = armory ? armory->page : 0;
    if (const auto* status = world.get_resource<launch::ProbeStatus>()) in.presented = status->presented;
    return in;
}

struct Stores {
    Assets<Image>& images;
    Assets<Mesh>& meshes;
    Assets<StandardMaterial>& materials;
};

Stores stores(engine::World& world) {
    return {world.resource<Assets<Image>>(), world.resource<Assets<Mesh>>(),
            world.resource<Assets<StandardMaterial>>()};
}

std::vector<Handle<Mesh>> add_part_meshes(std::vector<Part> parts, Assets<Mesh>& meshes) {
    std::vector<Handle<Mesh>> handles;
    for (Part& part : parts) handles.push_back(meshes.add(std::move(part.mesh)));
    return handles;
}

std::map<std::uint64_t, Handle<Mesh>> add_indexed_part_meshes(std::vector<ArmourPart> parts, Assets<Mesh>& meshes) {
    std::map<std::uint64_t, Handle<Mesh>> handles;
    // Keyed by limb index because a group need not cover every limb. The translations are dropped,
    // since dress_armour swaps meshes on entities that are already placed.
    for (ArmourPart& part : parts) handles[part.index] = meshes.add(std::move(part.mesh));
    return handles;
}

std::string_view leather_key(std::uint64_t group) { return group == 2 ? "leather_pants" : "leather_armor"; }

// The leather overlay of all four groups; none while a texture is still loading.
std::optional<std::array<std::vector<ArmourPart>, 4>> collect_overlay_pieces(const texture_lookup::Textures& icons,
                                                                             const Assets<Image>& images) {
    std::array<std::vector<ArmourPart>, 4> pieces;
    for (std::uint64_t g = 0; g < 4; ++g) {
        const Image* image = loaded(images, icons, leather_key(g));
        if (!image) return std::nullopt;
        std::optional<std::vector<ArmourPart>> parts = armour_part_meshes(g, *image);
        if (!parts) return std::nullopt;
        pieces[g] = std::move(*parts);
    }
    return pieces;
}

engine::Entity spawn_child(engine::World& world, engine::Entity parent, engine::Transform transform, Handle<Mesh> mesh,
                           Handle<StandardMaterial> material, engine::Visibility visibility) {
    const engine::Entity child =
        world.spawn(transform, engine::Mesh3d{mesh}, engine::MeshMaterial3d{material}, visibility);
    world.add_child(parent, child);
    return child;
}

std::vector<std::pair<engine::Entity, std::uint64_t>> world_limbs(engine::World& world) {
    // Copied into a list so that callers can add components and children without altering the
    // query they would otherwise be walking.
    std::vector<std::pair<engine::Entity, std::uint64_t>> limbs;
    for (auto [entity, limb] : world.query<engine::Entity, const gameplay::Limb&>())
        limbs.emplace_back(entity, limb.index);
    return limbs;
}

// Hangs each leather piece on its preview limb and on every world limb of the same index, all
// hidden until dress_armour decides. The world limbs are looked up once here, so the player's
// limbs must exist before set-up succeeds.
void spawn_overlays(engine::World& world, SceneState& scene, std::array<std::vector<ArmourPart>, 4> pieces,
                    const texture_lookup::Textures& icons) {
    Stores s = stores(world);
    std::array<Handle<StandardMaterial>, 2> unlit, lit;
    // Two textures serve four groups: index 1 is the layer of group 2, index 0 that of the rest.
    for (std::size_t i = 0; i < 2; ++i) {
        StandardMaterial material = overlay_material(texture_lookup::require(icons, leather_key(i == 0 ? 0 : 2)));
        unlit[i] = s.materials.add(material);
        lit[i] = s.materials.add(lit_copy(material));
    }
    const auto limbs = world_limbs(world);
    for (std::uint64_t g = 0; g < 4; ++g) {
        const std::size_t m = g == 2 ? 1 : 0;
        OverlaySet set{unlit[m], lit[m], {}};
        for (ArmourPart& piece : pieces[g]) {
            const std::uint64_t p = piece.index;
            const Handle<Mesh> mesh = s.meshes.add(std::move(piece.mesh));
            set.part_meshes[p] = mesh;
            const engine::Entity shown = spawn_child(world, scene.limbs.at(p), engine::Transform::identity(), mesh,
                                                     unlit[m], engine::Visibility::Hidden);
            // Puts the piece on the layer the preview camera draws. The worn copy below gets no
            // such layer and stays with the game scene.
            world.insert(shown, preview_layer());
            scene.overlays.push_back({shown, g, p, false});
            for (const auto& [limb, index] : limbs) {
                if (index != p) continue;
                const engine::Entity worn =
                    spawn_child(world, limb, engine::Transform::identity(), mesh, lit[m], engine::Visibility::Hidden);
                world.insert(worn, WornArmour{g});
                scene.overlays.push_back({worn, g, p, true});
            }
        }
        // Recording leather as built and worn means dress_armour finds no change at first, and a
        // later return to leather takes this set instead of looking up a gear_armor_leather
        // texture.
        scene.overlay_sets[{g, "leather"}] = std::move(set);
        scene.current_tiers[g] = "leather";
    }
}

void spawn_camera(engine::World& world, Handle<Image> target) {
    engine::Camera camera;
    // Draws ahead of cameras at order 0, so the image is up to date when the interface shows it.
    camera.order = -1;
    camera.target = engine::RenderTarget::to_image(target, 1.0f);
    // Clears to full transparency, so the background of the panel shows around the model.
    camera.clear_color = engine::ClearColorConfig::custom(engine::Color::linear_rgba(0.0f, 0.0f, 0.0f, 0.0f));
    world.spawn(engine::Name("Preview camera"), PreviewCamera{}, engine::Camera3d{}, camera,
                engine::Projection{preview_projection()}, engine::Tonemapping::None, engine::DebandDither::Disabled,
                preview_layer(), camera_transform({0.12f, 4.5f}));
}

engine::Entity spawn_pedestal(engine::World& world, engine::Entity root, const texture_lookup::Textures& icons) {
    Stores s = stores(world);
    StandardMaterial stone;
    stone.base_color = engine::Color::white();
    stone.base_color_texture = texture_lookup::require(icons, PEDESTAL_TEXTURE);
    stone.unlit = true;
    const Handle<StandardMaterial> material = s.materials.add(stone);
    // The slab is 0.12 high and centred at y = -0.07, so its top lies at -0.07 + 0.06 = -0.01,
    // just below the model's origin. It stays hidden outside the results view.
    const Handle<Mesh> mesh = s.meshes.add(Mesh::cuboid(glm::vec3(1.55f, 0.12f, 1.15f)));
    const engine::Entity pedestal = spawn_child(world, root, engine::Transform::from_xyz(0.0f, -0.07f, 0.0f), mesh,
                                                material, engine::Visibility::Hidden);
    world.insert(pedestal, PreviewPedestal{}, preview_layer());
    return pedestal;
}

// The scene, once the leather and default skin textures are loaded.
std::optional<SceneState> set_up(engine::World& world, const texture_lookup::Textures& icons) {
    // Everything that can be missing is tested before the first asset or entity is created. A
    // failed attempt therefore leaves nothing behind and can simply be repeated on the next frame.
    if (!texture_lookup::has(icons, leather_key(0)) || !texture_lookup::has(icons, leather_key(2))) return std::nullopt;
    Stores s = stores(world);
    std::optional<std::array<std::vector<ArmourPart>, 4>> pieces = collect_overlay_pieces(icons, s.images);
    if (!pieces) return std::nullopt;
    const Image* wide_skin = loaded(s.images, icons, WIDE_SKIN);
    if (!wide_skin) return std::nullopt;
    std::optional<std::vector<Part>> wide = skin_part_meshes(false, *wide_skin);
    if (!wide) return std::nullopt;
    const Image* slim_skin = loaded(s.images, icons, SLIM_SKIN);
    if (!slim_skin) return std::nullopt;
    std::optional<std::vector<Part>> slim = skin_part_meshes(true, *slim_skin);
    if (!slim) return std::nullopt;

    Preview& preview = world.resource<Preview>();
    preview.image = s.images.add(Image::new_render_target(START_TARGET_SIDE, START_TARGET_SIDE));

    SceneState scene;
    scene.skin_material = s.materials.add(overlay_material(texture_lookup::require(icons, WIDE_SKIN)));
    const engine::Entity root = world.spawn(engine::Name("Preview model"), PreviewRoot{}, engine::Transform::identity(),
                                            engine::Visibility::Inherited, preview_layer());
    // Keys 0 and 1 are the values skin_key gives for these two skins, so shown_skin always finds
    // them and never builds them.
    scene.skin_cache[0] = {add_part_meshes(std::move(*wide), s.meshes), texture_lookup::require(icons, WIDE_SKIN)};
    scene.skin_cache[1] = {add_part_meshes(std::move(*slim), s.meshes), texture_lookup::require(icons, SLIM_SKIN)};

    const auto pivots = geometry::player_meshes();
    for (std::uint64_t i = 0; i < pivots.size(); ++i) {
        engine::Transform placement = engine::Transform::from_translation(pivots[i].second);
        // Tilts the arm that holds the item. The pose lasts until animate_preview_idle first
        // writes the limb rotations.
        if (i == 4) placement.rotation = glm::quat(0.98768836f, 0.15643447f, 0.0f, 0.0f);  // 18 degrees about +x
        const engine::Entity limb = spawn_child(world, root, placement, scene.skin_cache[0].meshes.at(i),
                                                scene.skin_material, engine::Visibility::Inherited);
        // PreviewLimb, not gameplay::Limb, keeps these limbs out of world_limbs and so out of the
        // steps meant for the player.
        world.insert(limb, PreviewLimb{i}, preview_layer());
        scene.limbs.push_back(limb);
    }
    // Needs scene.limbs to be filled, because each piece is attached by limb index.
    spawn_overlays(world, scene, std::move(*pieces), icons);
    // An empty mesh, a borrowed material and a sword placement stand here only until hold_item has
    // a model and replaces all three.
    scene.held_item = spawn_child(world, scene.limbs.at(4), held_item_transform("sword", false), Handle<Mesh>{},
                                  scene.skin_material, engine::Visibility::Inherited);
    world.insert(scene.held_item, PreviewHeldItem{}, preview_layer());
    spawn_camera(world, preview.image);
    scene.pedestal = spawn_pedestal(world, root, icons);
    return scene;
}

// --- per-frame steps ---------------------------------------------------------------------------

const meta_progress::MetaProgress& profile_meta(engine::World& world) {
    // A static default, so the returned reference stays valid when there is no profile store.
    static const meta_progress::MetaProgress none = profile::default_meta();
    const auto* store = world.get_resource<profile::ProfileStore>();
    return store ? store->data.meta : none;
}

Image skin_image(std::vector<std::uint8_t> rgba) {
    Image image;
    image.width = 64;
    image.height = 64;
    image.format = engine::TextureFormat::Rgba8UnormSrgb;
    image.data = std::move(rgba);
    // Nearest sampling keeps the edges of the texels sharp when the model is drawn large.
    image.sampler = engine::ImageSampler::with(engine::SamplerDescriptor::nearest());
    return image;
}

// The key of the skin to show, building it on first use.
std::uint64_t shown_skin(engine::World& world, SceneState& scene, const texture_lookup::Textures& icons) {
    const auto& meta = profile_meta(world);
    const std::vector<std::uint8_t>* custom = meta.custom_skin ? &meta.custom_skin->rgba : nullptr;
    // Pixels come from the first source that applies: a usable custom skin, the class skin, then
    // the default wide skin. Every failure returns 0, an entry that is always cached, so the
    // caller can use at(key). Nothing is stored for a failed key, and the next frame tries again.
    const std::uint64_t key = skin_key(meta.skin, meta.archetype, custom, meta.custom_skin && meta.custom_skin->slim);
    if (scene.skin_cache.contains(key)) return key;

    Stores s = stores(world);
    std::vector<std::uint8_t> pixels;
    bool slim = false;
    // A custom skin that is not usable falls through to the class skin, which is built with wide
    // arms and cached under the custom key.
    if (meta.skin == 3 && custom && custom_skin_usable(*custom)) {
        pixels = *custom;
        slim = meta.custom_skin->slim;
    } else if (const auto png = skins::class_skin_png(meta.archetype)) {
        skins::SkinResult decoded = skins::decode_skin_png(std::vector<std::uint8_t>(png->begin(), png->end()));
        if (!decoded) return 0;
        pixels = std::move(decoded->rgba);
    } else if (const Image* fallback = loaded(s.images, icons, WIDE_SKIN)) {
        pixels = fallback->data;
    }
    if (pixels.size() != 16384) return 0;
    Image image = skin_image(std::move(pixels));
    std::optional<std::vector<Part>> parts = skin_part_meshes(slim, image);
    if (!parts) return 0;
    // Drops the previous custom skin before the new entry goes in, so repeated edits do not pile
    // up and at most one is cached.
    std::erase_if(scene.skin_cache, [](const auto& entry) { return (entry.first & CUSTOM_SKIN_BIT) != 0; });
    scene.skin_cache[key] = {add_part_meshes(std::move(*parts), s.meshes), s.images.add(std::move(image))};
    return key;
}

bool shadow_look(engine::World& world) {
    const auto* ui = world.get_resource<hud::UiState>();
    const auto* state = world.get_resource<combat::RunState>();
    // The talent is read from the run's progress and not from the profile, so the look appears
    // only once a run has started.
    if (!ui || !ui->started || !state || state->progress.class_of != 6) return false;
    return class_progression::talent_rank(state->progress.talents.talent_ranks, 6, "shadowform") != 0;
}

// Preview and world limbs share this one material, so a change here shows on both. Both branches
// write both colours, otherwise the tint would stay after the look ends.
void update_skin_material(engine::World& world, const SceneState& scene, const SkinModel& skin) {
    StandardMaterial* material = world.resource<Assets<StandardMaterial>>().get_mut(scene.skin_material);
    if (!material) return;
    if (shadow_look(world)) {
        material->base_color = engine::Color::srgba(0.55f, 0.7f, 0.85f, 1.0f);
        material->emissive = engine::Color::linear_rgba(0.025f, 0.04f, 0.07f, 1.0f);
    } else {
        material->base_color = engine::Color::white();
        material->emissive = engine::Color::linear_rgba(0.0f, 0.0f, 0.0f, 1.0f);
    }
    material->base_color_texture = skin.image;
}

template <class C>
void set_if_changed(engine::World& world, engine::Entity entity, const C& value) {
    // Inserting only when the handle differs keeps unchanged limbs from being rewritten every
    // frame.
    const C* current = world.get<C>(entity);
    if (current && current->handle == value.handle) return;
    world.insert(entity, value);
}

void dress_limbs(engine::World& world, SceneState& scene, std::uint64_t key) {
    const SkinModel& skin = scene.skin_cache.at(key);
    // The preview limbs belong to this scene, so a changed key is the only reason to touch them.
    // World limbs are compared on every call instead, which also corrects limbs that were spawned
    // later or given another mesh.
    if (scene.applied_key != key) {
        for (std::size_t i = 0; i < scene.limbs.size(); ++i)
            world.insert(scene.limbs[i], engine::Mesh3d{skin.meshes.at(i)});
        scene.applied_key = key;
    }
    for (const auto& [limb, index] : world_limbs(world)) {
        set_if_changed(world, limb, engine::Mesh3d{skin.meshes.at(index)});
        set_if_changed(world, limb, engine::MeshMaterial3d{scene.skin_material});
    }
}

void turn_model(engine::World& world, const Preview& preview, bool results) {
    // The stored yaw is ignored for the results portrait but not overwritten, so the other views
    // keep their angle.
    for (engine::Transform& transform : world.query<engine::Transform&, engine::With<PreviewRoot>>())
        transform.rotation = animation::rotation_y(results ? RESULTS_YAW : preview.yaw);
}

// The overlay set of a group at a tier, built on first use; none while its texture loads.
const OverlaySet* tier_set(engine::World& world, SceneState& scene, const texture_lookup::Textures& icons,
                           std::uint64_t group, const std::string& tier) {
    const auto key = std::make_pair(group, tier);
    if (const auto found = scene.overlay_sets.find(key); found != scene.overlay_sets.end()) return &found->second;
    // Each missing step returns nullptr without caching anything, so the next call starts over.
    // The set is stored only when texture, image and meshes are all there.
    const auto* texture = texture_lookup::find(icons, armour_texture_key(group, tier));
    if (texture == nullptr) return nullptr;
    Stores s = stores(world);
    const Image* image = s.images.get(*texture);
    if (!image) return nullptr;
    std::optional<std::vector<ArmourPart>> pieces = armour_part_meshes(group, *image);
    if (!pieces) return nullptr;
    const StandardMaterial material = overlay_material(*texture);
    OverlaySet set{s.materials.add(material), s.materials.add(lit_copy(material)),
                   add_indexed_part_meshes(std::move(*pieces), s.meshes)};
    return &(scene.overlay_sets[key] = std::move(set));
}

void dress_armour(engine::World& world, SceneState& scene, const texture_lookup::Textures& icons) {
    const auto& meta = profile_meta(world);
    for (std::uint64_t g = 0; g < 4; ++g) {
        const class_gear::Item* item = class_progression::shown_gear(meta, g);
        // A group without shown gear falls back to leather, the set spawn_overlays has already
        // built.
        const std::string tier(item ? tier_name(item->tier) : "leather");
        if (tier == scene.current_tiers[g]) continue;
        const OverlaySet* set = tier_set(world, scene, icons, g, tier);
        if (!set) continue;  // its texture is still loading: tried again next frame
        for (const OverlayRecord& record : scene.overlays) {
            if (record.group != g) continue;
            // The records were made from the leather pieces, so every tier must yield the same
            // part indices; at() throws for one that is missing.
            world.insert(record.entity, engine::Mesh3d{set->part_meshes.at(record.part)},
                         engine::MeshMaterial3d{record.in_world ? set->world_material : set->preview_material});
        }
        scene.current_tiers[g] = tier;
    }
    // Visibility is decided apart from the tier and on every frame, so hiding a piece needs no new
    // set. A piece shows only when it is collected, equipped and switched visible, and then
    // inherits from its limb.
    for (const OverlayRecord& record : scene.overlays) {
        const bool shown = class_progression::slot_collected(meta, record.group) &&
                           class_progression::is_equipped(meta, record.group) &&
                           class_progression::slot_visible(meta, record.group);
        const engine::Visibility visibility = shown ? engine::Visibility::Inherited : engine::Visibility::Hidden;
        if (engine::Visibility* current = world.get_mut<engine::Visibility>(record.entity);
            current && *current != visibility)
            *current = visibility;
    }
}

HeldInputs held_inputs(engine::World& world, const ViewInputs& view) {
    const auto& meta = profile_meta(world);
    HeldInputs in;
    in.results_view = current_view(view) == View::Results;
    in.started = view.started;
    in.armory_visible = view.armory_visible;
    // Without a run state the three run fields keep their defaults.
    if (const auto* state = world.get_resource<combat::RunState>()) {
        in.run_slot = state->last_slot;
        in.run_blade = state->progress.permanent_blade;
        in.run_class = state->progress.class_of;
    }
    in.profile_class = meta.archetype;
    in.granted_upgrade = class_progression::granted_upgrade(meta);
    // Entry 4 comes after the armour groups 0 to 3 and stands for the blade, which must be both
    // collected and equipped.
    in.leather_blade = meta.collected.at(4) && meta.equipped.at(4);
    in.gear_weapon = class_progression::gear_in_slot(meta);
    return in;
}

bool slim_arms(const meta_progress::MetaProgress& meta) {
    // Must agree with the arm width of the shown mesh, or the item sits beside the hand: skin 1 is
    // built slim, class skins wide, and a custom skin brings its own flag.
    return meta.skin == 1 || (meta.skin == 3 && meta.custom_skin && meta.custom_skin->slim);
}

// The held model of a key, built once its image is there.
const HeldModel* held_model(engine::World& world, SceneState& scene, const texture_lookup::Textures& icons,
                            const std::string& key) {
    if (const auto found = scene.held_cache.find(key); found != scene.held_cache.end()) return &found->second;
    const std::string texture_key = held_items::item_model(key);
    const auto* texture = texture_lookup::find(icons, texture_key);
    if (texture == nullptr) {
        // A block-shaped item waits for its atlas from the icon generator; no
        // stand-in is built and cached in its place.
        if (const class_models::Entry* entry = class_models::find(key); entry && entry->needs_model_projection)
            return nullptr;
        // With no image under the model's texture key, a flat item is drawn from the image of its
        // own key.
        texture = &texture_lookup::require(icons, key);
    }
    Stores s = stores(world);
    const Image* image = s.images.get(*texture);
    if (!image) return nullptr;
    std::expected<Mesh, held_items::NoImageYet> mesh = held_items::build_mesh(key, image);
    if (!mesh) return nullptr;
    // The material uses the same texture the mesh was cut from. A finished model stays cached for
    // the life of the scene, so each key is built once.
    HeldModel model{s.meshes.add(std::move(*mesh)), s.materials.add(overlay_material(*texture))};
    return &scene.held_cache.emplace(key, model).first->second;
}

void hold_item(engine::World& world, SceneState& scene, const texture_lookup::Textures& icons, const ViewInputs& view) {
    const HeldChoice choice = held_choice(held_inputs(world, view));
    Preview& preview = world.resource<Preview>();
    // Set before the model is known to be ready, so the body takes the new pose while the old item
    // stays in hand for as long as the new one loads.
    preview.pose = choice.pose;
    const HeldModel* model = held_model(world, scene, icons, choice.key);
    if (!model) return;
    set_if_changed(world, scene.held_item, engine::Mesh3d{model->mesh});
    set_if_changed(world, scene.held_item, engine::MeshMaterial3d{model->material});
    if (auto* transform = world.get_mut<engine::Transform>(scene.held_item))
        *transform = held_item_transform(choice.key, slim_arms(profile_meta(world)));
    preview.ready = true;
}

template <class Marker>
std::optional<glm::vec2> first_node_size(engine::World& world) {
    // Returns on the first match; a view whose node has not been spawned gives none, and the image
    // then keeps its size.
    for (const engine::ComputedNode& node : world.query<const engine::ComputedNode&, engine::With<Marker>>())
        return node.size;
    return std::nullopt;
}

std::optional<glm::vec2> shown_node_size(engine::World& world, View view) {
    switch (view) {
        case View::Results: return first_node_size<run_results::ResultPortrait>(world);
        case View::Inventory: return first_node_size<inventory::InventoryPreview>(world);
        case View::Armory: return first_node_size<armory::PreviewSurface>(world);
        default: return std::nullopt;
    }
}

void place_camera(engine::World& world, const ViewInputs& view) {
    const View shown = current_view(view);
    Preview& preview = world.resource<Preview>();
    Assets<Image>& images = world.resource<Assets<Image>>();
    if (const std::optional<glm::vec2> node = shown_node_size(world, shown)) {
        const glm::uvec2 size = target_size(*node);
        // The size is compared through get, and get_mut is called only for a real change, so a
        // steady view does not touch the image. A 320 x 440 node leads to a 320 x 440 target.
        const Image* image = images.get(preview.image);
        if (image && (image->width != size.x || image->height != size.y))
            images.get_mut(preview.image)->resize(size.x, size.y);
    }
    // Read again after a possible resize, so the aspect ratio belongs to the new size.
    const Image* image = images.get(preview.image);
    const float aspect = image ? target_aspect({image->width, image->height}) : 1.0f;
    const bool active = camera_active(view);
    const engine::Transform placement = camera_transform(orbit_for(shown, preview));
    for (auto [camera, projection, transform] :
         world.query<engine::Camera&, engine::Projection&, engine::Transform&, engine::With<PreviewCamera>>()) {
        // Written only on change; the projection below follows the same rule, while the transform
        // is simply set each frame.
        if (camera.is_active != active) camera.is_active = active;
        transform = placement;
        // The image follows the node that shows it, so the projection follows the image.
        if (auto* perspective = std::get_if<engine::PerspectiveProjection>(&projection);
            perspective && perspective->aspect_ratio != aspect)
            perspective->aspect_ratio = aspect;
    }
}

}  // namespace

void sync_preview_scene(engine::World& world) {
    const auto* library = world.get_resource<hud::IconCache>();
    if (!library || !world.get_resource<Preview>()) return;
    auto* slot = &world.init_resource<SceneSlot>();
    const texture_lookup::Textures& icons = library->images;
    const ViewInputs view = view_inputs(world);
    if (!slot->state) {
        slot->state = set_up(world, icons);
        // The frame that completes the set-up ends here; dressing and camera placement begin on
        // the next.
        return;
    }
    SceneState& scene = *slot->state;
    // Comes first because the two steps after it look the key up with at() and need it in the
    // cache.
    const std::uint64_t key = shown_skin(world, scene, icons);
    update_skin_material(world, scene, scene.skin_cache.at(key));
    dress_limbs(world, scene, key);
    const bool results = current_view(view) == View::Results;
    turn_model(world, world.resource<Preview>(), results);
    dress_armour(world, scene, icons);
    if (auto* pedestal = world.get_mut<engine::Visibility>(scene.pedestal)) {
        const engine::Visibility wanted = results ? engine::Visibility::Inherited : engine::Visibility::Hidden;
        if (*pedestal != wanted) *pedestal = wanted;
    }
    hold_item(world, scene, icons, view);
    place_camera(world, view);
}

void animate_preview_idle(engine::World& world) {
    auto* preview = world.get_resource<Preview>();
    if (!preview || !idle_runs(view_inputs(world))) return;
    // The clock advances only while a view is shown, so the idle motion resumes where it stopped.
    preview->clock += world.resource<engine::Time<engine::Virtual>>().delta_secs();
    // The Without filters keep the two queries apart, since both ask for mutable transforms.
    for (auto [limb, transform] : world.query<const PreviewLimb&, engine::Transform&, engine::Without<PreviewRoot>>())
        transform.rotation = idle_limb_rotation(limb.index, preview->pose, preview->clock);
    for (engine::Transform& transform :
         world.query<engine::Transform&, engine::With<PreviewRoot>, engine::Without<PreviewLimb>>())
        transform.translation.y = 0.0f;
}

// --- plugin ------------------------------------------------------------------------------------

void PreviewPlugin::build(engine::App& app) {
    app.init_resource<Preview>();
    app.init_resource<SceneSlot>();
    // The chain fixes the order: the pose chosen by hold_item is used for the limbs in the same
    // frame.
    app.add_systems(engine::Update,
                    engine::chain(sync_preview_scene, animate_preview_idle) | engine::in_set<phases::Presentation>());
    outfits_test::add_outfits_test(app);
}

const engine::GlobalTransform* main_camera(engine::World& world) {
    const engine::GlobalTransform* found = nullptr;
    std::size_t count = 0;
    for (const engine::GlobalTransform& placement :
         world
             .query<const engine::GlobalTransform&, engine::With<engine::Camera3d>, engine::Without<PreviewCamera>>()) {
        found = &placement;
        ++count;
    }
    // The preview camera is a Camera3d too and is left out by the query. With no other camera, or
    // more than one, the answer is nullptr instead of an arbitrary pick.
    return count == 1 ? found : nullptr;
}

std::vector<std::string> looked_up_textures(texture_lookup::MadeAtRunTime made_at_run_time) {
    // A set, because several items can lead to one texture; it also makes the returned list sorted
    // and free of duplicates.
    std::set<std::string> keys = {std::string(WIDE_SKIN), std::string(SLIM_SKIN), std::string(PEDESTAL_TEXTURE),
                                  std::string(leather_key(0)), std::string(leather_key(2))};
    std::vector<std::string> held = {std::string(LEATHER_BLADE)};
    // Goes through upgrade_item_key, so index 3 is listed as spear_held, the key that is really
    // looked up, and not as its icon.
    for (std::uint64_t upgrade = 0; upgrade < class_progression::UPGRADE_ICONS.size(); ++upgrade)
        held.push_back(upgrade_item_key(upgrade));
    for (std::string_view item : CLASS_HELD_ITEMS)
        if (!item.empty()) held.emplace_back(item);
    // A composed or model-rendered image is listed by its sources instead.
    for (const std::string& key : held)
        if (std::string texture = held_items::item_model(key); !made_at_run_time(key) && !made_at_run_time(texture))
            keys.insert(std::move(texture));
    return {keys.begin(), keys.end()};
}

// Its keys join the start-up check, those the HUD composes by their sources.
const texture_lookup::Declared preview_keys(+[] { return looked_up_textures(texture_lookup::made_at_run_time); });

}  // namespace preview
