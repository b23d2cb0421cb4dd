/*
 * Steps the fight at the fixed rate and shows its result each frame. drive_simulation resets or
 * ticks RunState; sync_combat_scene turns its living enemies and the corpses into model entities
 * keyed by enemy id; update_death_poofs moves the puffs that expired corpses leave behind. No
 * model appears until present_held_weapon has found its images loaded and set the ready flag in
 * EnemyAssets. The scene takes the killed list out of RunState, and a changed epoch clears models,
 * corpses and poofs before the new run is drawn.
 */
#include "scene/combat_runtime.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include <spdlog/spdlog.h>

#include "app/phases.hpp"
#include "app/probe_status.hpp"
#include "combat/bosses.hpp"
#include "combat/class_combat.hpp"
#include "engine/app.hpp"
#include "engine/name.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/components.hpp"
#include "engine/render/light.hpp"
#include "engine/render/visibility.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/window/window.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "preview/preview.hpp"
#include "scene/animation.hpp"
#include "scene/gameplay.hpp"
#include "scene/simulation_hold.hpp"
#include "support/base_folder.hpp"
#include "support/stop.hpp"
#include "test_protocol/launch_options.hpp"
#include "world/geometry.hpp"
#include "world/texture_lookup.hpp"

namespace combat_runtime {

// The mobs' skins, held weapons, shadow and death poofs.
const texture_lookup::Declared mob_textures{
    "zombie",       "skeleton", "spider", "wolf",   "lumberjack_skin", "bow",    "axe",    "mace",   "sword", "shadow",
    "arrow_entity", "poof_0",   "poof_1", "poof_2", "poof_3",          "poof_4", "poof_5", "poof_6", "poof_7"};

namespace {

constexpr float PI = std::numbers::pi_v<float>;
// Per second, for facing, leg swing and corpse slide; at 60 frames a second one frame closes about
// 18 percent of the gap.
constexpr float SMOOTHING_RATE = 12.0f;
// Seconds during which a hit moves the model, counted from the start of the recoil.
constexpr float RECOIL_WINDOW = 0.22f;
constexpr float RECOIL_DISTANCE = 0.16f;
// The distance a corpse slide approaches but does not pass.
constexpr float CORPSE_SLIDE = 0.12f;
// The speed at which a mob of size 1 reaches full leg swing.
constexpr float REFERENCE_WALK_SPEED = 4.317f;

engine::StandardMaterial skin_material(engine::Handle<engine::Image> image, engine::Color tint) {
    engine::StandardMaterial material;
    material.base_color = tint;
    material.base_color_texture = image;
    material.alpha_mode = engine::AlphaMode::mask(0.5f);
    material.perceptual_roughness = 1.0f;
    material.reflectance = 0.0f;
    // Mobs read flat in both looks: unlit from the start, so the look switch leaves them alone.
    material.unlit = true;
    // Without culling both faces are drawn, so the far side of a part shows through the holes that
    // the alpha mask cuts.
    material.cull_mode = std::nullopt;
    return material;
}

PartEntry part_entry(engine::Assets<engine::Mesh>& meshes, geometry::PartMesh part) {
    PartEntry entry;
    entry.kind = part.part;
    entry.rest = part.placement.rotation;
    entry.translation = part.placement.translation;
    entry.scale = part.placement.scale;
    entry.mesh = meshes.add(std::move(part.mesh));
    return entry;
}

std::vector<geometry::PartMesh> family_meshes(std::uint64_t family) {
    // The lumberjack has humanoid limbs instead of a mob model; present_held_weapon later
    // exchanges them for parts cut from its skin.
    if (family == FAMILY_LUMBERJACK) return geometry::humanoid_limb_meshes(false, false, true);
    return geometry::mob_meshes(family);
}

// The exponential makes the result independent of the frame rate: two steps of 0.05 seconds close
// the same share of a gap as one of 0.1, about 70 percent.
float smoothing(float dt) { return 1.0f - std::exp(-SMOOTHING_RATE * dt); }

float yaw_of(const glm::quat& q) {
    // The heading of a rotation about +y: where it sends -z.
    const glm::vec3 forward = q * glm::vec3(0.0f, 0.0f, -1.0f);
    // Undoes animation::rotation_y: a yaw of PI / 2 sends -z to -x, and atan2(1, 0) gives PI / 2
    // back.
    return std::atan2(-forward.x, -forward.z);
}

glm::quat slerp_short(glm::quat from, glm::quat to, float t) {
    float dot = glm::dot(from, to);
    // A quaternion and its negative are the same rotation; flipping one end makes the turn take
    // the shorter way round.
    if (dot < 0.0f) {
        to = -to;
        dot = -dot;
    }
    // For nearly equal rotations the slerp would divide by the sine of a tiny angle, so a straight
    // blend stands in for it.
    if (dot > 0.9999999f) return glm::normalize(from + (to - from) * t);
    return glm::normalize(glm::slerp(from, to, t));
}

}  // namespace

// --- enemy assets ---------------------------------------------------------------------------

std::array<engine::Handle<engine::Image>, FAMILY_COUNT> mob_skin_textures(const texture_lookup::Textures& textures) {
    std::array<engine::Handle<engine::Image>, FAMILY_COUNT> out;
    // Stored by family number, the same index that skins and parts use.
    for (std::size_t i = 0; i < FAMILY_COUNT; ++i) out[i] = texture_lookup::require(textures, MOB_SKINS[i]);
    return out;
}

std::vector<MaterialHandle> named_texture_materials(engine::Assets<engine::StandardMaterial>& materials,
                                                    const texture_lookup::Textures& textures,
                                                    const std::vector<std::string>& names,
                                                    const std::vector<engine::Color>& tints) {
    std::vector<MaterialHandle> out;
    std::size_t next_tint = 0;
    for (const std::string& name : names) {
        // The tints repeat in turn along the names; an empty list means white and also avoids a
        // modulo by zero.
        const engine::Color tint = tints.empty() ? engine::Color::white() : tints[next_tint++ % tints.size()];
        out.push_back(materials.add(skin_material(texture_lookup::require(textures, name), tint)));
    }
    return out;
}

std::vector<MaterialHandle> poof_frame_materials(engine::Assets<engine::StandardMaterial>& materials,
                                                 const texture_lookup::Textures& textures, std::size_t first,
                                                 std::size_t last) {
    std::vector<MaterialHandle> out;
    // The range leaves out `last`: 0 and 8 give poof_0 to poof_7.
    for (std::size_t n = first; n < last; ++n) {
        engine::StandardMaterial material;
        material.base_color_texture = texture_lookup::require(textures, "poof_" + std::to_string(n));
        material.alpha_mode = engine::AlphaMode::mask(0.15f);
        out.push_back(materials.add(std::move(material)));
    }
    return out;
}

EnemyAssets build_enemy_assets(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                               engine::Assets<engine::StandardMaterial>& materials,
                               const texture_lookup::Textures& textures) {
    EnemyAssets assets;
    for (std::uint64_t family = 0; family < FAMILY_COUNT; ++family)
        for (auto& part : family_meshes(family)) assets.parts[family].push_back(part_entry(meshes, std::move(part)));

    const std::vector<std::string> names(MOB_SKINS.begin(), MOB_SKINS.end());
    std::vector<std::string> paired;
    // Each name goes in twice so the two tints alternate: the materials at 2 * i and 2 * i + 1 are
    // the normal and the hurt skin of family i.
    for (const auto& name : names) paired.insert(paired.end(), {name, name});
    const auto skins = named_texture_materials(materials, textures, paired,
                                               {engine::Color::white(), engine::Color::srgb(1.0f, 0.15f, 0.12f)});
    for (std::size_t i = 0; i < FAMILY_COUNT; ++i) assets.skins[i] = {skins[2 * i], skins[2 * i + 1]};

    engine::StandardMaterial bow;
    bow.base_color_texture = texture_lookup::require(textures, "bow");
    bow.alpha_mode = engine::AlphaMode::mask(0.5f);
    assets.bow_material = materials.add(std::move(bow));

    assets.shadow_mesh = meshes.add(engine::Mesh::rectangle(0.6f, 0.6f));
    engine::StandardMaterial shadow;
    shadow.base_color = engine::Color::srgba(1.0f, 1.0f, 1.0f, 0.4f);
    shadow.base_color_texture = texture_lookup::require(textures, "shadow");
    shadow.alpha_mode = engine::AlphaMode::blend();
    assets.shadow_material = materials.add(std::move(shadow));

    assets.poof_mesh = meshes.add(engine::Mesh::rectangle(0.11f, 0.11f));
    // Eight frames, to match the highest index 7 that poof_frame returns.
    assets.poof_frames = poof_frame_materials(materials, textures, 0, 8);

    // A puff at a hundredth of its size that puts the poof mesh and first material into the scene
    // from the start. update_death_poofs removes it once the scene is ready.
    engine::Transform warmup = engine::Transform::from_translation(glm::vec3(0.0f, 0.1f, 2.0f));
    warmup.scale = glm::vec3(0.01f);
    commands.spawn(PoofWarmup{}, engine::Mesh3d{assets.poof_mesh}, engine::MeshMaterial3d{assets.poof_frames[0]},
                   warmup, engine::Visibility::Inherited, engine::NotShadowCaster{});

    // Kept as image handles because present_held_weapon needs the pixels themselves, not just the
    // materials.
    assets.skin_textures = mob_skin_textures(textures);
    assets.axe_texture = texture_lookup::require(textures, "axe");
    assets.bow_texture = texture_lookup::require(textures, "bow");
    return assets;
}

// Mixes about 30 percent red into the pixel in linear light and leaves alpha alone. White turns
// into 255, 218, 218 and black into 149, 0, 0; blending the stored sRGB bytes directly would give
// other shades.
void tint_hurt_pixel(std::uint8_t* rgba) {
    for (int channel = 0; channel < 3; ++channel) {
        const float c = static_cast<float>(rgba[channel]) / 255.0f;
        const float linear = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        const float blended = linear * 0.69803923f + (channel == 0 ? 0.3019608f : 0.0f);
        float out = blended <= 0.0031308f ? 12.92f * blended : 1.055f * std::pow(blended, 1.0f / 2.4f) - 0.055f;
        out = std::clamp(out, 0.0f, 1.0f);
        rgba[channel] = static_cast<std::uint8_t>(std::clamp(std::round(out * 255.0f), 0.0f, 255.0f));
    }
}

namespace {

const engine::Image* loaded_image(const engine::Assets<engine::Image>& images, const engine::Handle<engine::Image>& h) {
    const engine::Image* image = images.get(h);
    // An entry can exist before its pixels do, so the data must cover at least the full-size level
    // before a caller reads it.
    return image && image->data.size() >= image->level0_size() ? image : nullptr;
}

// The three carried weapons; false while an image is still loading.
bool build_weapons(EnemyAssets& assets, const hud::IconCache& icons, engine::World& world) {
    auto& images = world.resource<engine::Assets<engine::Image>>();
    auto& meshes = world.resource<engine::Assets<engine::Mesh>>();
    auto& materials = world.resource<engine::Assets<engine::StandardMaterial>>();
    // The axe mesh comes from its own texture handle, is built once and is shared with the held
    // item below.
    if (!assets.axe_mesh) {
        const engine::Image* axe = loaded_image(images, assets.axe_texture);
        if (!axe) return false;
        auto mesh = gameplay::held_item_mesh("axe", *axe);
        if (!mesh) return false;
        assets.axe_mesh = meshes.add(std::move(*mesh));
    }
    for (const char* name : {"axe", "mace", "sword"}) {
        // Keeps what an earlier attempt finished. A call that fails on a later image can so be
        // repeated each frame without adding meshes or materials twice.
        if (assets.held_items.contains(name)) continue;
        const auto* icon = texture_lookup::find(icons.images, name);
        if (icon == nullptr) return false;
        engine::Handle<engine::Mesh> mesh;
        if (std::string_view(name) == "axe") {
            mesh = *assets.axe_mesh;
        } else {
            const engine::Image* image = loaded_image(images, *icon);
            if (!image) return false;
            auto built = gameplay::held_item_mesh(name, *image);
            if (!built) return false;
            mesh = meshes.add(std::move(*built));
        }
        assets.held_items[name] = {mesh, materials.add(gameplay::held_item_material(*icon))};
    }
    return true;
}

}  // namespace

void present_held_weapon(engine::World& world) {
    auto* assets = world.get_resource<EnemyAssets>();
    const auto* icons = world.get_resource<hud::IconCache>();
    // Runs every frame but works only until ready is set. Each early return below leaves ready
    // false, so the whole step is tried again next frame.
    if (!assets || assets->ready || !icons) return;
    auto& images = world.resource<engine::Assets<engine::Image>>();
    // Copies, so cutting the parts and recolouring do not depend on entries of the image store, to
    // which the loop below adds new pictures.
    std::array<engine::Image, FAMILY_COUNT> skins;
    for (std::size_t i = 0; i < FAMILY_COUNT; ++i) {
        const engine::Image* image = loaded_image(images, assets->skin_textures[i]);
        if (!image) return;
        skins[i] = *image;
    }
    if (!build_weapons(*assets, *icons, world)) return;

    // The lumberjack wears a full player-style skin: cut its parts out of that skin, as the
    // player's are; a skin that is no 64 x 64 picture keeps the parts built at start.
    auto& meshes = world.resource<engine::Assets<engine::Mesh>>();
    if (auto parts = preview::skin_part_meshes(false, skins[FAMILY_LUMBERJACK])) {
        std::vector<PartEntry> lumberjack;
        std::uint64_t kind = 0;
        for (auto& [mesh, pivot] : *parts) {
            PartEntry entry;
            entry.mesh = meshes.add(std::move(mesh));
            // The position in the list becomes the part number, so the parts must arrive in the
            // order the animation expects, with the head at 0 and the item arm at 4.
            entry.kind = kind++;
            entry.translation = pivot;
            lumberjack.push_back(entry);
        }
        if (!lumberjack.empty()) assets->parts[FAMILY_LUMBERJACK] = std::move(lumberjack);
    }

    auto& materials = world.resource<engine::Assets<engine::StandardMaterial>>();
    for (std::size_t i = 0; i < FAMILY_COUNT; ++i) {
        engine::Image tinted = skins[i];
        // Walks the whole buffer, including any smaller levels stored behind the first; the bound
        // leaves out an incomplete last pixel.
        for (std::size_t at = 0; at + 4 <= tinted.data.size(); at += 4) tint_hurt_pixel(tinted.data.data() + at);
        const auto handle = world.resource<engine::Assets<engine::Image>>().add(std::move(tinted));
        if (auto* hurt = materials.get_mut(assets->skins[i].second)) {
            hurt->base_color_texture = handle;
            // The red now lies in the pixels. Keeping the red tint from build_enemy_assets would
            // colour the skin twice.
            hurt->base_color = engine::Color::white();
        }
    }
    // Set last, because spawn_model hands out parts and weapons once per model. A model spawned
    // earlier would keep the start parts and an empty hand.
    assets->ready = true;
}

// --- motion ---------------------------------------------------------------------------------

std::optional<ActionRecord> action_record(const combat::RunState& state, const combat::Enemy& enemy) {
    if (!enemy.boss) return std::nullopt;
    ActionRecord record;
    // Points into the enemy passed in, so the record must not outlive it.
    record.boss = &*enemy.boss;
    record.recovery = enemy.boss->recovery;
    if (bosses::charging(*enemy.boss)) {
        record.kind = 1;
        record.duration = enemy.boss->charge_time;
        const auto& charges = class_combat::extras(state).charges;
        const auto charge = charges.find(enemy.id);
        // A charging boss without an entry counts as having no time left, which reads as a
        // finished charge.
        record.remaining = charge == charges.end() ? 0.0f : charge->second.left;
    }
    return record;
}

// Checks in order of priority: a running charge rises from 0 to 1, then the recovery after an
// ability does the same over 0.45 seconds, and last an ability about to start raises the arms part
// of the way.
float arm_raise_progress(const ActionRecord& action, std::uint64_t caster_row) {
    if (action.kind == 1) return std::clamp(1.0f - action.remaining / action.duration, 0.0f, 1.0f);
    if (action.recovery > 0.0f) return std::clamp(1.0f - action.recovery / 0.45f, 0.0f, 1.0f);
    if (action.boss) {
        // The early raise begins 0.8 seconds ahead and stops at 0.45: with 0.4 seconds to go it is
        // 0.225.
        if (const auto next = bosses::imminent_ability(*action.boss, caster_row); next && next->seconds <= 0.8) {
            const float t = static_cast<float>(next->seconds);
            return std::clamp((1.0f - t / 0.8f) * 0.45f, 0.0f, 0.45f);
        }
    }
    return 0.0f;
}

namespace {

// Seconds into the recoil when it is still moving, else none.
std::optional<float> recoil_time(float recoil_timer) {
    if (recoil_timer <= 0.0f) return std::nullopt;
    // The timer counts down from 0.5, so 0.4 means 0.1 seconds into the recoil. At 0.28 or less
    // the movement is over, and a timer above 0.5 counts as the start.
    const float u = std::max(0.5f - recoil_timer, 0.0f);
    if (u >= RECOIL_WINDOW) return std::nullopt;
    return u;
}

}  // namespace

float recoil_distance(float recoil_timer) {
    const auto u = recoil_time(recoil_timer);
    // Half a sine wave: out to 0.16 after 0.11 seconds and back to 0 at the end of the window, so
    // the model returns to its simulated place.
    return u ? std::sin(*u * PI / RECOIL_WINDOW) * RECOIL_DISTANCE : 0.0f;
}

// Fast at first, then levelling off: about 0.084 after a tenth of a second.
float corpse_slide(float age) { return (1.0f - std::exp(-SMOOTHING_RATE * age)) * CORPSE_SLIDE; }

float corpse_tip(float age, std::uint64_t family) {
    const float full = family == animation::FAMILY_SPIDER ? PI : PI / 2.0f;
    // Stands for 0.05 seconds, then tips quickly and slows down; the fall is complete at an age of
    // 0.675 seconds. The inner bound keeps the root from getting a negative number before that
    // start.
    return std::min(std::sqrt(std::max((age - 0.05f) * 1.6f, 0.0f)), 1.0f) * full;
}

float corpse_lift(float tip, std::uint64_t family) {
    // Raises the tipping body about its base. On its side a mob is lifted by 0.12; a spider fully
    // on its back loses the sine term but gains 1.0 from the cosine term.
    float h = std::abs(std::sin(tip)) * 0.12f;
    if (family == animation::FAMILY_SPIDER) h += (1.0f - std::cos(tip)) * 0.5f;
    return h;
}

float shadow_scale(std::uint64_t family, std::optional<float> corpse_age) {
    float k = family == animation::FAMILY_SPIDER ? 1.5f : 1.0f;
    // A corpse's shadow shrinks steadily: after half a second it has 70 percent of its size.
    if (corpse_age) k *= 1.0f - 0.6f * *corpse_age;
    return k;
}

float walk_amplitude_target(const combat::Enemy& enemy) {
    // Uses horizontal movement alone, so falling or climbing does not swing the legs.
    const float dx = enemy.position.x - enemy.previous.x;
    const float dz = enemy.position.z - enemy.previous.z;
    // One step's distance times the step rate is the speed. Dividing by size makes larger mobs
    // need more of it: at size 2, full swing takes 8.634.
    return std::clamp(std::sqrt(dx * dx + dz * dz) * STEP_RATE / (enemy.size * REFERENCE_WALK_SPEED), 0.0f, 1.0f);
}

float head_pitch(const combat::Enemy& enemy, glm::vec3 player) {
    // A mob on its way back looks level instead of at the player.
    if (enemy.returning) return 0.0f;
    const bool low = enemy.family == animation::FAMILY_SPIDER || enemy.family == animation::FAMILY_QUADRUPED;
    const float eye = low ? 0.6f : 1.5f;
    const float dx = player.x - enemy.position.x;
    const float dz = player.z - enemy.position.z;
    const float h = std::sqrt(dx * dx + dz * dz);
    // Aims from the mob's eye to a point 1.5 above the player's feet. A humanoid of size 1 on
    // level ground looks straight ahead; at size 2 and distance 3 it looks down by about 0.46. The
    // lower bound on h keeps the angle steady when both stand on one spot.
    return std::atan2(player.y - enemy.position.y + 1.5f - eye * enemy.size, std::max(h, 0.1f));
}

float walk_phase(const combat::Enemy& enemy, float fraction) {
    const float step = glm::length(enemy.position - enemy.previous);
    // Takes back the part of the last step that is not yet drawn: at a fraction of 0.25, three
    // quarters of it. The legs so advance smoothly between two simulation steps.
    return (enemy.walked - (1.0f - fraction) * step) / enemy.size * gameplay::WALK_CYCLE_RATE;
}

std::optional<std::string> boss_weapon(std::uint64_t boss_row) {
    // Row 1 and rows above 4 carry nothing.
    switch (boss_row) {
        case 0: return "axe";
        case 2: return "mace";
        case 3: return "axe";
        case 4: return "sword";
        default: return std::nullopt;
    }
}

glm::vec3 root_position(const combat::Enemy& enemy, std::optional<float> corpse_age, float fraction,
                        const physics::BlockWorld& world) {
    // A corpse no longer moves in the simulation, so its last position is used as it is; a living
    // enemy is drawn between its last two steps.
    const glm::vec3 p = corpse_age ? enemy.position : interpolated_position(enemy, fraction);
    const float d = corpse_age ? corpse_slide(*corpse_age) : recoil_distance(enemy.hit_recoil);
    // Saves the collision test for the usual case of an enemy that is not pushed.
    if (d == 0.0f) return p;
    const glm::vec3 displacement = d * enemy.hit_dir;
    const glm::vec3 lift(0.0f, 0.6f, 0.0f);
    // Both ends are raised by 0.6 so the ground under the feet does not count as an obstacle. If
    // anything blocks the way, the push is dropped completely rather than shortened.
    if (physics::segment_blocked(p + lift, p + displacement + lift, world, 0.3f)) return p;
    return p + displacement;
}

// --- death poofs ----------------------------------------------------------------------------

namespace {

// Neighbouring puffs differ by a fixed step whose low byte is tiny, so the raw value would
// line the puffs up in a thin chain; a full avalanche mix gives each its own direction.
std::uint32_t mixed_puff_bits(std::uint32_t r) {
    r ^= r >> 16;
    r *= 0x85EBCA6Bu;
    r ^= r >> 13;
    r *= 0xC2B2AE35u;
    r ^= r >> 16;
    return r;
}

}  // namespace

std::vector<PoofSeed> poof_pattern(const combat::Enemy& enemy) {
    // Limits how small or large the puffs of extreme mobs get.
    const float s = std::clamp(enemy.size, 0.75f, 2.0f);
    const glm::vec3 centre(enemy.position.x, enemy.position.y + 0.55f * s, enemy.position.z);
    // Depends on the enemy's id alone, so the same enemy gives the same directions each time;
    // unsigned overflow wraps by definition.
    const std::uint32_t seed = enemy.id * 747796405u;
    std::vector<PoofSeed> out;
    for (std::uint32_t j = 0; j < POOFS_PER_CORPSE; ++j) {
        const std::uint32_t r = mixed_puff_bits(seed - j * 1403630843u);
        // Three separate bytes give the three axes: sideways between -0.45 and 0.45, upwards
        // between 0.18 and 0.83, so a puff never sinks.
        const glm::vec3 v((static_cast<float>(r & 255u) / 255.0f - 0.5f) * 0.9f,
                          static_cast<float>((r >> 8) & 255u) / 255.0f * 0.65f + 0.18f,
                          (static_cast<float>((r >> 16) & 255u) / 255.0f - 0.5f) * 0.9f);
        // Starts away from the centre along its own direction, so the puffs are spread out from
        // the first frame.
        out.push_back({v, centre + v * 0.45f * s, s});
    }
    return out;
}

// `live` is the number of poofs already in the world. The returned count goes into the next call,
// so several corpses bursting in one frame share a single limit; puffs beyond it are left out.
std::size_t emit_death_poofs(engine::World& world, const combat::Enemy& enemy, std::size_t live) {
    const auto& assets = world.resource<EnemyAssets>();
    for (const PoofSeed& seed : poof_pattern(enemy)) {
        if (live >= MAX_POOFS) break;
        engine::Transform transform = engine::Transform::from_translation(seed.translation);
        transform.scale = glm::vec3(seed.size);
        world.spawn(DeathPoof{0.0f, seed.velocity, seed.size}, engine::Mesh3d{assets.poof_mesh},
                    engine::MeshMaterial3d{assets.poof_frames[0]}, transform, engine::Visibility::Inherited,
                    engine::NotShadowCaster{});
        ++live;
    }
    return live;
}

std::uint64_t poof_frame(float age) {
    // Sixteen frames a second: an age of 0.3 shows frame 4, and from 0.4375 on the last frame
    // stays.
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(std::floor(age * 16.0f), 0.0f)), 7);
}

namespace {

glm::quat camera_rotation(const engine::GlobalTransform& camera) {
    glm::mat3 basis(camera.matrix);
    // Parent or camera scale would lengthen the axes, and a quaternion can be taken from unit axes
    // only.
    for (int axis = 0; axis < 3; ++axis) basis[axis] = glm::normalize(basis[axis]);
    return glm::quat_cast(basis);
}

bool scene_ready(engine::World& world) {
    const auto* status = world.get_resource<launch::ProbeStatus>();
    return status && status->ready;
}

bool session_paused(engine::World& world) {
    const auto* session = world.get_resource<gameplay::Session>();
    return session && session->paused;
}

}  // namespace

void update_death_poofs(engine::World& world) {
    const auto* state = world.get_resource<combat::RunState>();
    const auto* assets = world.get_resource<EnemyAssets>();
    if (!state || !assets) return;
    const engine::GlobalTransform* camera = preview::main_camera(world);
    if (!camera) return;
    if (scene_ready(world)) {
        // Entities are collected first and despawned after the loop, so the query is not changed
        // while it is being walked; the expired poofs below are handled alike.
        std::vector<engine::Entity> warmups;
        for (engine::Entity e : world.query<engine::Entity, engine::With<PoofWarmup>>()) warmups.push_back(e);
        for (engine::Entity e : warmups) world.despawn(e);
    }
    // Comes after the warm-up removal, so that still happens during a pause, while ages and
    // positions stand still.
    if (scene_frozen(session_paused(world), *state)) return;
    const glm::quat facing = camera_rotation(*camera);
    const float dt = world.resource<engine::Time<engine::Virtual>>().delta_secs();
    std::vector<engine::Entity> expired;
    for (auto [entity, poof, transform, material] :
         world.query<engine::Entity, DeathPoof&, engine::Transform&, engine::MeshMaterial3d&>()) {
        poof.age += dt;
        if (poof.age >= POOF_SECONDS) {
            expired.push_back(entity);
            continue;
        }
        transform.translation += poof.velocity * dt;
        // Takes the camera's own rotation, so each puff lies parallel to the screen.
        transform.rotation = facing;
        // Grows with age: after half a second a puff is 1.5 times its starting size.
        transform.scale = glm::vec3((poof.age + 1.0f) * poof.size);
        material.handle = assets->poof_frames[poof_frame(poof.age)];
    }
    for (engine::Entity e : expired) world.despawn(e);
}

// --- the scene ------------------------------------------------------------------------------

bool scene_frozen(bool paused, const combat::RunState& state) { return paused || gameplay::choice_gate_closed(state); }

std::vector<combat::Enemy> update_corpses(EnemyVisuals& visuals, combat::RunState& state, float dt, bool frozen) {
    // Takes the list over, so each kill is seen here once. The clear that follows is needed
    // because a moved-from vector may hold anything.
    std::vector<combat::Enemy> killed = std::move(state.killed);
    state.killed.clear();
    // An id that already has a corpse starts again at age 0.
    for (auto& enemy : killed) visuals.corpses[enemy.id] = CorpseRecord{std::move(enemy), 0.0f};

    std::vector<std::uint32_t> expired;
    for (auto& [id, corpse] : visuals.corpses) {
        if (!frozen) corpse.age += dt;
        // Renewed each frame and kept above zero, so skin_for gives a corpse the hurt skin until
        // it bursts.
        corpse.enemy.hit_flash = 0.5f;
        if (corpse.age >= CORPSE_SECONDS) expired.push_back(id);
    }
    // Sorted by id, so which corpses still get puffs when the limit is near does not depend on the
    // order of the map.
    std::ranges::sort(expired);
    std::vector<combat::Enemy> bursting;
    for (std::uint32_t id : expired) {
        // The enemy is moved out before its record is erased, since the caller still needs its
        // position and size for the puffs.
        bursting.push_back(std::move(visuals.corpses.at(id).enemy));
        visuals.corpses.erase(id);
    }
    // Corpses above the limit go without puffs, oldest first; of two equally old ones with ids 7
    // and 9, 7 goes.
    while (visuals.corpses.size() > MAX_CORPSES) {
        auto oldest = visuals.corpses.begin();
        for (auto it = visuals.corpses.begin(); it != visuals.corpses.end(); ++it) {
            const bool older = it->second.age > oldest->second.age ||
                               (it->second.age == oldest->second.age && it->first < oldest->first);
            if (older) oldest = it;
        }
        visuals.corpses.erase(oldest);
    }
    return bursting;
}

namespace {

struct Shown {
    // Points into RunState's enemies or into the corpse map, so neither may change while the frame
    // is being shown.
    const combat::Enemy* enemy = nullptr;
    // Empty for a living enemy; its presence is what marks a corpse.
    std::optional<float> corpse_age;
};

// Built anew in each sync_combat_scene call; the references borrow from world resources and must
// not be kept longer.
struct SceneFrame {
    const combat::RunState& state;
    const EnemyAssets& assets;
    const physics::BlockWorld& blocks;
    glm::vec3 player{0.0f};
    float dt = 0.0f;
    // How far the drawn moment lies between the last two simulation steps.
    float fraction = 0.0f;
    bool frozen = false;
    // Wider than frozen: also true after a win or a death, when the leg swing stays as it is but
    // corpses still age.
    bool over = false;
    bool started = false;
};

glm::quat target_rotation(const combat::Enemy& enemy) { return animation::rotation_y(enemy.yaw); }

engine::Transform root_transform(const SceneFrame& frame, const Shown& shown) {
    engine::Transform transform = engine::Transform::from_translation(
        root_position(*shown.enemy, shown.corpse_age, frame.fraction, frame.blocks));
    transform.rotation = target_rotation(*shown.enemy);
    // Scales the parts and the shadow with it, so offsets below the root are measured for a mob of
    // size 1.
    transform.scale = glm::vec3(shown.enemy->size);
    return transform;
}

MaterialHandle skin_for(const EnemyAssets& assets, const combat::Enemy& enemy) {
    // A family number beyond the table uses the last skin; spawn_model and pose_part limit the
    // family for the parts in the same way.
    const auto& pair = assets.skins[std::min<std::size_t>(enemy.family, FAMILY_COUNT - 1)];
    return enemy.hit_flash > 0.0f ? pair.second : pair.first;
}

void spawn_carried_item(engine::World& world, const EnemyAssets& assets, const combat::Enemy& enemy,
                        engine::Entity arm) {
    // The boss row is tested first, so a boss without an entry in boss_weapon gets nothing, even
    // when it belongs to the skeleton family.
    if (enemy.boss_row) {
        if (assets.held_items.empty()) return;
        const auto weapon = boss_weapon(*enemy.boss_row);
        if (!weapon) return;
        const auto& [mesh, material] = support::find_or_stop(assets.held_items, *weapon);
        const engine::Entity item = world.spawn(engine::Mesh3d{mesh}, engine::MeshMaterial3d{material},
                                                gameplay::hand_placement(*weapon, false), engine::Visibility::Inherited,
                                                engine::NotShadowCaster{});
        if (*enemy.boss_row == 0) world.insert(item, EnemyHeldAxe{});
        world.add_child(arm, item);
    } else if (enemy.family == animation::FAMILY_SKELETON) {
        const engine::Entity bow =
            world.spawn(gameplay::HeldItem{assets.bow_texture, false}, engine::Mesh3d{},
                        engine::MeshMaterial3d{assets.bow_material}, gameplay::hand_placement("bow", false),
                        engine::Visibility::Inherited, engine::NotShadowCaster{});
        world.add_child(arm, bow);
    }
}

// Builds two levels below the root. The root carries place, facing and size; the body under it
// carries tipping and recoil and holds the parts. The shadow hangs on the root instead, so it
// stays flat while the body falls over.
engine::Entity spawn_model(engine::World& world, const SceneFrame& frame, const combat::Enemy& enemy,
                           const engine::Transform& root_placement) {
    const EnemyAssets& assets = frame.assets;
    const std::uint64_t family = std::min<std::uint64_t>(enemy.family, FAMILY_COUNT - 1);
    const engine::Entity root =
        world.spawn(engine::Name(enemy.name), EnemyVisual{}, root_placement, engine::Visibility::Inherited);
    const engine::Entity body =
        world.spawn(EnemyBody{enemy.id}, engine::Transform::identity(), engine::Visibility::Inherited);
    world.add_child(root, body);
    // Slightly above the ground, so the shadow and the floor do not flicker through each other.
    engine::Transform shadow_placement = engine::Transform::from_translation(glm::vec3(0.0f, 0.012f, 0.0f));
    // A turn of -90 degrees about x, with w first: it lays the upright rectangle flat with its
    // face up.
    shadow_placement.rotation = glm::quat(0.70710677f, -0.70710677f, 0.0f, 0.0f);
    shadow_placement.scale = glm::vec3(shadow_scale(family, std::nullopt));
    const engine::Entity shadow = world.spawn(EnemyShadow{enemy.id}, engine::Mesh3d{assets.shadow_mesh},
                                              engine::MeshMaterial3d{assets.shadow_material}, shadow_placement,
                                              engine::Visibility::Inherited, engine::NotShadowCaster{});
    world.add_child(root, shadow);
    const float phase = enemy.walked * gameplay::WALK_CYCLE_RATE;
    for (const PartEntry& entry : assets.parts[family]) {
        engine::Transform placement = engine::Transform::from_translation(entry.translation);
        placement.scale = entry.scale;
        placement.rotation = animation::mob_part_rotation(family, entry.kind, entry.rest, phase, 0.0f,
                                                          frame.state.elapsed, 0.0f, 0.0f, 0.0f);
        const engine::Entity part =
            world.spawn(EnemyJoint{entry.rest, entry.kind, enemy.id, 0.0f}, engine::Mesh3d{entry.mesh},
                        engine::MeshMaterial3d{skin_for(assets, enemy)}, placement, engine::Visibility::Inherited,
                        engine::NotShadowCaster{});
        world.add_child(body, part);
        // The item becomes a child of the arm and follows each of its poses without being posed
        // itself.
        if (entry.kind == KIND_ITEM_ARM) spawn_carried_item(world, assets, enemy, part);
    }
    return root;
}

void pose_body(const SceneFrame& frame, const Shown& shown, engine::Transform& transform,
               engine::Visibility& visibility) {
    const combat::Enemy& e = *shown.enemy;
    // A hexed enemy is drawn as a sheep by the run-object models instead.
    const bool sheep = !shown.corpse_age && combat::sheep_time(frame.state, e.id) > 0.0f;
    visibility = frame.started && !sheep ? engine::Visibility::Inherited : engine::Visibility::Hidden;
    // A corpse takes only the tipping; its backward slide is already in root_position, and recoil
    // and charge no longer apply.
    if (shown.corpse_age) {
        const float tip = corpse_tip(*shown.corpse_age, e.family);
        transform.rotation = animation::rotation_z(tip);
        transform.translation = glm::vec3(0.0f, corpse_lift(tip, e.family), 0.0f);
        return;
    }
    const auto u = recoil_time(e.hit_recoil);
    // Leans over the same half sine as recoil_distance, at most 0.072 radians, and ends on the
    // identity rotation.
    transform.rotation = u ? animation::rotation_x(-0.072f * std::sin(*u * PI / RECOIL_WINDOW)) : glm::quat(1, 0, 0, 0);
    // Back to zero each frame, so the hop below is set and not added up, and nothing remains when
    // a charge ends.
    transform.translation = glm::vec3(0.0f);
    // A charging boss hops once: up to 0.18 halfway through and down again at the end. The test on
    // the duration prevents a division by zero.
    if (const auto action = action_record(frame.state, e); action && action->kind == 1 && action->duration > 0.0f)
        transform.translation.y = std::sin((1.0f - action->remaining / action->duration) * PI) * 0.18f;
}

float attack_progress(const combat::RunState& state, const combat::Enemy& e) {
    if (e.windup <= 0.0f) return 0.0f;
    // The cast time comes from the enemy's row in the forest data; a row outside it gives 0, and
    // the lower bound of 0.01 in the division covers that.
    const float cast = e.row < state.forest.enemies.size() ? state.forest.enemies[e.row].cast_time : 0.0f;
    // Runs from 0 to 1 as the windup runs out: 0.2 left of a cast of 0.8 gives 0.75.
    return 1.0f - e.windup / std::max(cast, 0.01f);
}

void pose_part(const SceneFrame& frame, const Shown& shown, float body_yaw, EnemyJoint& joint,
               engine::Transform& transform) {
    const combat::Enemy& e = *shown.enemy;
    const std::uint64_t family = std::min<std::uint64_t>(e.family, FAMILY_COUNT - 1);
    // The swing eases towards the walking speed, so legs do not snap when a mob starts or stops.
    // While frozen or over it keeps its value, so a mob caught in mid-stride stays in it.
    if (!frame.frozen && !frame.over)
        joint.amplitude += smoothing(frame.dt) * (walk_amplitude_target(e) - joint.amplitude);
    const float pitch = head_pitch(e, frame.player);
    const float phase = walk_phase(e, frame.fraction);
    const float attack = attack_progress(frame.state, e);
    // The root turns gradually while the simulated yaw jumps, and the head makes up the
    // difference. Wrapping matters near half a turn: a yaw of 3.1 and a body at -3.1 differ by
    // about -0.08, not 6.2.
    const float head_yaw = gameplay::wrap_angle(e.yaw - body_yaw);
    const auto action = action_record(frame.state, e);
    const bool humanoid_boss = family == FAMILY_LUMBERJACK || (e.boss_row && family != animation::FAMILY_SPIDER);
    if (humanoid_boss) {
        // None of these values has a held pose, so humanoid_limb_angles takes its walk and strike
        // branch for each of them.
        const std::uint64_t pose = !e.boss_row ? 1 : *e.boss_row == 2 ? 2 : *e.boss_row == 4 ? 0 : 1;
        float arms = 0.0f;
        if (e.boss_row && action) {
            arms = arm_raise_progress(*action, *e.boss_row);
        } else if (e.windup > 0.0f) {
            // For a humanoid without a boss action the arms follow the last 0.35 seconds of the
            // windup: 0.07 left gives 0.8.
            arms = std::clamp(1.0f - e.windup / 0.35f, 0.0f, 1.0f);
        }
        // Indexed by part number, which fits as long as the parts are stored in that order, as
        // present_held_weapon stores the lumberjack's.
        const auto& entries = frame.assets.parts[family];
        // From the rest pivot each frame, so a strike's shoulder twist never outlives the strike.
        glm::vec3 base = joint.kind < entries.size() ? entries[joint.kind].translation : transform.translation;
        const engine::Transform limb = animation::humanoid_limb_pose(joint.kind, pose, base, phase, joint.amplitude,
                                                                     frame.state.elapsed, arms, pitch, head_yaw, false);
        transform.translation = limb.translation;
        transform.rotation = limb.rotation;
        return;
    }
    const glm::quat q = animation::mob_part_rotation(family, joint.kind, joint.rest, phase, joint.amplitude,
                                                     frame.state.elapsed, attack, pitch, head_yaw);
    float raise = 0.0f;
    if (const auto row = bosses::caster_row(e); row && action) raise = arm_raise_progress(*action, *row);
    // Head and body lean one way and the limbs the other, in the part's own frame. The sine brings
    // both back to zero at a full raise, and with no raise the rotation is unchanged.
    const float c = joint.kind <= 1 ? -0.22f : 0.3f;
    transform.rotation = q * animation::rotation_x(std::sin(raise * PI) * c);
}

// Despawns every model and poof when the run state has begun a new run.
void follow_area(engine::World& world, EnemyVisuals& visuals, std::uint64_t area) {
    if (visuals.area == area) return;
    for (const auto& [id, root] : visuals.models) world.despawn(root);
    visuals.models.clear();
    std::vector<engine::Entity> poofs;
    for (engine::Entity e : world.query<engine::Entity, engine::With<DeathPoof>>()) poofs.push_back(e);
    for (engine::Entity e : poofs) world.despawn(e);
    // Left in place, corpses of the old run would be given new models in the same frame.
    visuals.corpses.clear();
    visuals.area = area;
}

std::size_t live_poofs(engine::World& world) {
    std::size_t count = 0;
    for ([[maybe_unused]] engine::Entity e : world.query<engine::Entity, engine::With<DeathPoof>>()) ++count;
    return count;
}

void place_roots(engine::World& world, EnemyVisuals& visuals, const SceneFrame& frame,
                 const std::unordered_map<std::uint32_t, Shown>& shown) {
    for (const auto& [id, record] : shown) {
        const engine::Transform target = root_transform(frame, record);
        // A new model is spawned straight at its target with its final facing; only existing
        // models are eased.
        const auto model = visuals.models.find(id);
        if (model == visuals.models.end()) {
            visuals.models[id] = spawn_model(world, frame, *record.enemy, target);
            continue;
        }
        // The stored entity may have been despawned elsewhere, so its tag is checked before it is
        // moved.
        if (!world.has<EnemyVisual>(model->second)) continue;
        engine::Transform* root = world.get_mut<engine::Transform>(model->second);
        if (!root) continue;
        root->translation = target.translation;
        root->scale = target.scale;
        // During a freeze the living keep their facing, while corpses may finish their turn.
        const bool hold_facing = frame.frozen && !record.corpse_age;
        // Place and size are set at once, since the place is already interpolated; facing alone is
        // eased, and pose_part lets the head lead.
        if (!hold_facing) root->rotation = slerp_short(root->rotation, target.rotation, smoothing(frame.dt));
    }
}

}  // namespace

void sync_combat_scene(engine::World& world) {
    auto* assets_ptr = world.get_resource<EnemyAssets>();
    auto* state = world.get_resource<combat::RunState>();
    auto* visuals_ptr = world.get_resource<EnemyVisuals>();
    const auto* blocks = world.get_resource<physics::BlockWorld>();
    // Without ready this returns before update_corpses, so kills stay in RunState until models can
    // be shown.
    if (!assets_ptr || !assets_ptr->ready || !state || !visuals_ptr || !blocks) return;
    EnemyVisuals& visuals = *visuals_ptr;
    // Must come before the models are matched by id: an enemy of the new run with the same id
    // would otherwise take over an old model.
    follow_area(world, visuals, state->epoch);

    const float dt = world.resource<engine::Time<engine::Virtual>>().delta_secs();
    const bool frozen = scene_frozen(session_paused(world), *state);
    const std::vector<combat::Enemy> bursting = update_corpses(visuals, *state, dt, frozen);
    // Counted once before the loop; emit_death_poofs then carries the number on.
    std::size_t poofs = live_poofs(world);
    for (const combat::Enemy& enemy : bursting) poofs = emit_death_poofs(world, enemy, poofs);

    std::unordered_map<std::uint32_t, Shown> shown;
    shown.reserve(state->enemies.size() + visuals.corpses.size());
    for (const combat::Enemy& enemy : state->enemies) shown[enemy.id] = Shown{&enemy, std::nullopt};
    // Written after the living, so an id found in both is shown as a corpse.
    for (const auto& [id, corpse] : visuals.corpses) shown[id] = Shown{&corpse.enemy, corpse.age};

    // A burst corpse is no longer in the corpse map, so its model disappears in the same call that
    // spawns its puffs.
    for (auto it = visuals.models.begin(); it != visuals.models.end();) {
        if (shown.contains(it->first)) {
            ++it;
            continue;
        }
        world.despawn(it->second);
        it = visuals.models.erase(it);
    }

    const auto* motion = world.get_resource<physics::PlayerMotion>();
    const auto* ui = world.get_resource<hud::UiState>();
    SceneFrame frame{*state, *assets_ptr, *blocks};
    frame.player = motion ? motion->position : glm::vec3(0.0f);
    frame.dt = dt;
    frame.fraction = step_fraction(*state);
    frame.frozen = frozen;
    frame.over = frozen || state->won || state->dead;
    frame.started = ui && ui->started;
    // Has to run before the loops below: it spawns the bodies and joints they pose and turns the
    // roots whose yaw they read.
    place_roots(world, visuals, frame, shown);

    for (auto [body, transform, visibility] :
         world.query<const EnemyBody&, engine::Transform&, engine::Visibility&>()) {
        const auto found = shown.find(body.id);
        if (found != shown.end()) pose_body(frame, found->second, transform, visibility);
    }
    for (auto [shadow, transform] : world.query<const EnemyShadow&, engine::Transform&>()) {
        const auto found = shown.find(shadow.id);
        if (found == shown.end()) continue;
        transform.scale = glm::vec3(shadow_scale(found->second.enemy->family, found->second.corpse_age));
    }
    // Read back from the roots after they were turned, because the head angle depends on the
    // facing as drawn, not on the simulated yaw.
    std::unordered_map<std::uint32_t, float> body_yaws;
    body_yaws.reserve(visuals.models.size());
    for (const auto& [id, root] : visuals.models)
        if (const auto* placement = world.get<engine::Transform>(root)) body_yaws[id] = yaw_of(placement->rotation);
    for (auto [joint, transform, material] : world.query<EnemyJoint&, engine::Transform&, engine::MeshMaterial3d&>()) {
        const auto found = shown.find(joint.id);
        if (found == shown.end()) continue;
        const combat::Enemy& e = *found->second.enemy;
        // Set before the corpse check, so a corpse changes to the hurt skin while its limbs keep
        // the pose they had at death.
        material.handle = skin_for(*assets_ptr, e);
        if (found->second.corpse_age) continue;
        const auto yaw = body_yaws.find(joint.id);
        // If a model has no transform, the enemy's own yaw is used, which gives a head angle of
        // zero.
        pose_part(frame, found->second, yaw == body_yaws.end() ? e.yaw : yaw->second, joint, transform);
    }
}

// --- the simulation driver ------------------------------------------------------------------

void drive_simulation(engine::World& world) {
    auto* state = world.get_resource<combat::RunState>();
    const auto* config = world.get_resource<combat::CombatConfig>();
    const auto* epoch = world.get_resource<gameplay::SceneEpoch>();
    const auto* motion = world.get_resource<physics::PlayerMotion>();
    const auto* blocks = world.get_resource<physics::BlockWorld>();
    if (!state || !config || !epoch || !motion || !blocks) return;
    // A new epoch spends this step on the reset alone; the first tick follows in a later step.
    if (epoch->value != state->epoch) {
        combat::reset_run(*state, *config, epoch->value);
        // Copied after the reset, which is not given these options.
        if (const auto* options = world.get_resource<run_rules::RunOptions>()) state->options = *options;
        return;
    }
    if (!scene_ready(world) || session_paused(world)) return;
    if (const auto* hold = world.get_resource<simulation_hold::SimulationHold>(); hold && hold->tick_held()) return;
    const auto started = std::chrono::steady_clock::now();
    // The tick takes the player's height through the run state, so it has to be written first.
    state->player_height = motion->crouched ? physics::CROUCHED_HEIGHT : physics::STANDING_HEIGHT;
    const auto* rig = world.get_resource<gameplay::ViewRig>();
    // The fixed step and not the frame time, so the simulation advances equally at any frame rate.
    const float dt = world.resource<engine::Time<engine::Fixed>>().delta_secs();
    combat::tick(*state, *config, motion->position, rig ? rig->yaw : 0.0f, *blocks, dt);
    const auto spent = std::chrono::steady_clock::now() - started;
    // Added up rather than set, because one frame may contain several fixed steps.
    if (auto* performance = world.get_resource<Performance>())
        performance->simulation_ms += std::chrono::duration<double, std::milli>(spent).count();
}

// --- plugin ---------------------------------------------------------------------------------

void CombatPlugin::build(engine::App& app) {
    app.init_resource<EnemyVisuals>();
    app.init_resource<CombatPlaytest>();
    app.init_resource<Performance>();
    app.init_resource<HordeBenchmark>();
    app.init_resource<simulation_hold::SimulationHold>();
    app.configure_sets(engine::FixedUpdate, engine::set<CombatSystems>() | engine::in_set<phases::Simulation>());
    // Chained, so the playtest sees the result of the tick made in the same fixed step.
    app.add_systems(engine::FixedUpdate,
                    engine::chain(drive_simulation, run_m2_playtest) | engine::in_set<CombatSystems>());
    app.add_systems(engine::Update,
                    engine::group(present_held_weapon, sync_combat_scene, update_death_poofs, run_horde_benchmark) |
                        engine::in_set<phases::Presentation>());
}

}  // namespace combat_runtime
