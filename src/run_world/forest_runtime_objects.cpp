// The models of the things that lie or fly in the glade: every frame the
// wanted list is built from the run state under stable keys, and entities are
// reused, moved and re-materialed by key, so a steady scene spawns nothing.

#include <algorithm>
#include <cmath>
#include <set>

#include "catalogues/classes/ability_presentation.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "preview/held_items.hpp"
#include "run_world/forest_runtime_systems.hpp"
#include "scene/animation.hpp"
#include "world/geometry.hpp"

#include <glm/gtx/quaternion.hpp>
#include "support/stop.hpp"
#include "world/texture_lookup.hpp"

namespace forest_runtime {

namespace {

// Keeps the run-object entities in step with the run state. sync_run_objects gets a full list from
// wanted_objects, which the want_ functions fill, then despawns entities whose key is gone,
// updates those that stay and spawns the rest. A key is a tag plus a number, so numbers need to be
// unique only within their tag. The mesh is set at spawn and not updated afterwards, so a key must
// stand for the same mesh as long as it stays in the cache.
constexpr std::uint8_t TAG_PICKUP = 0, TAG_CHEST = 1, TAG_ARROW = 2, TAG_HAZARD = 3, TAG_PROJECTILE = 6,
                       TAG_PACK_WOLF = 10, TAG_WEAPON_SHOT = 11, TAG_SHEEP = 14, TAG_COMPANION = 18,
                       TAG_COMPANION_SWORD = 19, TAG_FORM = 20;
constexpr std::uint64_t QUADRUPED = 3;
constexpr std::uint64_t NATURE_CLASS = 9;

glm::quat rotation_x(float angle) { return glm::quat(std::cos(angle / 2.0f), std::sin(angle / 2.0f), 0.0f, 0.0f); }

engine::Transform make_transform(glm::vec3 translation, glm::quat rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
                                 glm::vec3 scale = glm::vec3(1.0f)) {
    engine::Transform t;
    t.translation = translation;
    t.rotation = rotation;
    t.scale = scale;
    return t;
}

// World = root · local, as for a parent and child in the scene.
engine::Transform compose(const engine::Transform& root, const engine::Transform& local) {
    // The local offset is scaled, then turned, then moved: with a root scale of 1.2 and no turn, a
    // part 0.5 up sits 0.6 above the root.
    return make_transform(root.translation + root.rotation * (root.scale * local.translation),
                          root.rotation * local.rotation, root.scale * local.scale);
}

struct CompanionLook {
    std::string_view model;
    std::string_view material;
    float scale;
};

// The sword's place in the wither skeleton's hand: the held sword's display,
// turned a quarter down about X.
engine::Transform sword_in_hand() {
    const class_models::Display display = held_items::hand_transform("sword");
    constexpr float degrees = 0.017453292f;
    // Minus a quarter turn about X, w first. It is applied to the offset as well as to the turn,
    // so the whole placement rotates about the arm's origin and not only the blade.
    const glm::quat q(0.70710677f, -0.70710677f, 0.0f, 0.0f);
    const glm::quat turn = glm::angleAxis(display.rotation[0] * degrees, glm::vec3(1, 0, 0)) *
                           glm::angleAxis(display.rotation[1] * degrees, glm::vec3(0, 1, 0)) *
                           glm::angleAxis(display.rotation[2] * degrees, glm::vec3(0, 0, 1));
    const glm::vec3 offset((display.translation[0] + 1.0f) / 16.0f, (display.translation[1] + 2.0f) / 16.0f,
                           (display.translation[2] - 10.0f) / 16.0f);
    return make_transform(q * offset, q * turn, glm::vec3(display.scale[0], display.scale[1], display.scale[2]));
}

// Both names must exist in the model and material tables, since want_companions looks them up with
// find_or_stop. An unlisted kind gives the copper wolf; kind 6, which pose_companion_part moves
// like kind 1, gets its look that way.
CompanionLook companion_look(std::uint64_t kind) {
    switch (kind) {
        case 0: return {"snow_golem", "snow_golem", 1.0f};
        case 1: return {"wolf", "companion_wolf", 1.0f};
        case 2: return {"cat", "companion_cat", 1.0f};
        case 3: return {"blaze", "companion_blaze", 1.0f};
        case 4: return {"skeleton", "companion_wither_skeleton", 1.2f};
        case 5: return {"iron_golem", "companion_iron_golem", 1.0f};
        default: return {"wolf", "companion_copper_wolf", 1.0f};
    }
}

void want_single_meshes(const combat::RunState& state, const ObjectModels& models, float t,
                        std::vector<WantedObject>& wanted) {
    // The chests read entry 7, the highest index used below, so eight entries are needed.
    SUPPORT_ASSERT(models.kind_materials.size() >= 8);
    for (const forest_run::Pickup& pickup : state.pickups) {
        // The id shifts the phase, so pickups with different ids do not bob in step; the lift
        // stays between 0.22 and 0.38.
        const float lift = 0.3f + 0.08f * std::sin(static_cast<float>(pickup.id) + 3.0f * t);
        const float scale = pickup.kind == 0 ? 1.0f : pickup.kind == 1 ? 0.18f : 0.4f;
        // Kinds above 5 share material 5, which keeps pickups away from the later entries: kind 9
        // reads entry 5, not the chest's 7.
        wanted.push_back({pickup.kind == 0 ? models.orb_mesh : models.pickup_mesh,
                          models.kind_materials[std::min<std::size_t>(pickup.kind, 5)],
                          {TAG_PICKUP, pickup.id},
                          make_transform(pickup.position + glm::vec3(0.0f, lift, 0.0f), engine::yaw_rotation(1.7f * t),
                                         glm::vec3(scale))});
    }
    for (const forest_run::Chest& chest : state.chests)
        wanted.push_back(
            {models.chest_mesh, models.kind_materials[7], {TAG_CHEST, chest.id}, make_transform(chest.position)});
    for (const forest_run::Arrow& arrow : state.arrows)
        wanted.push_back({models.arrow_mesh,
                          models.arrow_material,
                          {TAG_ARROW, arrow.id},
                          make_transform(arrow.position, look_to(arrow.velocity))});
    // The boss's ground hazards: a ring that rises as its strike comes.
    for (const combat::BossHazard& hazard : state.boss_runtime.hazards) {
        const float left = hazard.delay;
        // Rises to 1 as the delay runs out: a duration of 2 with 0.5 left gives 0.75 and a height
        // scale of 0.6. A duration of zero counts as finished, which avoids the division.
        const float progress = hazard.duration > 0.0f ? 1.0f - left / hazard.duration : 1.0f;
        const float r = hazard.radius * (1.0f + 0.03f * std::sin(18.0f * left));
        wanted.push_back({models.field_mesh,
                          models.kind_materials[4],
                          {TAG_HAZARD, hazard.id},
                          make_transform(hazard.position, glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
                                         glm::vec3(r, 0.3f + 0.4f * progress, r))});
    }
}

void want_pack_wolves(const combat::RunState& state, const ObjectModels& models, std::vector<WantedObject>& wanted) {
    const auto& material = support::find_or_stop(models.materials, std::string_view("companion_wolf"));
    // The key is made from the place in the list: wolf 2, part 3 gives 67. Part numbers must stay
    // below 32, or two wolves would share keys. When a wolf leaves the list, later ones take over
    // its entities, which works because equal parts share a mesh.
    for (std::size_t w = 0; w < state.wolves.size(); ++w) {
        const forest_run::Wolf& wolf = state.wolves[w];
        const engine::Transform root = make_transform(wolf.position, engine::yaw_rotation(wolf.yaw));
        for (const ModelPart& part : models.pack_wolf_parts) {
            engine::Transform local = part.rest;
            local.rotation =
                animation::mob_part_rotation(QUADRUPED, part.index, part.rest.rotation, wolf.walked * 2.6648f,
                                             wolf.motion, state.elapsed, wolf.bite, 0.0f, 0.0f);
            // Part 0 gets the bite on top of the animated pose: a full bite of 1 turns it by -0.35
            // radians about its own X axis.
            if (part.index == 0) local.rotation = local.rotation * rotation_x(-0.35f * wolf.bite);
            wanted.push_back({part.mesh,
                              material,
                              {TAG_PACK_WOLF, static_cast<std::uint32_t>(32 * w + part.index)},
                              compose(root, local)});
        }
    }
}

void want_companions(const combat::RunState& state, const ObjectModels& models, std::vector<WantedObject>& wanted) {
    for (const combat::Companion& companion : state.arsenal.companions) {
        const CompanionLook look = companion_look(companion.kind);
        const auto& material = support::find_or_stop(models.materials, look.material);
        const engine::Transform root =
            make_transform(companion.position, engine::yaw_rotation(companion.facing), glm::vec3(look.scale));
        for (const ModelPart& part : support::find_or_stop(models.models, look.model)) {
            const engine::Transform local =
                pose_companion_part(companion.kind, companion.walk_phase, companion.walk_blend, companion.attack_swing,
                                    part.index, part.rest, state.elapsed);
            const engine::Transform arm = compose(root, local);
            wanted.push_back({part.mesh,
                              material,
                              {TAG_COMPANION, 32u * companion.id + static_cast<std::uint32_t>(part.index)},
                              arm});
            // The sword hangs on the arm's world transform, so it follows the swing and the scale
            // of the body. Until finish_object_models has built the mesh, the companion is drawn
            // without it.
            if (companion.kind == 4 && part.index == 4 && models.sword_mesh)
                wanted.push_back({*models.sword_mesh,
                                  support::find_or_stop(models.materials, std::string_view("companion_sword")),
                                  {TAG_COMPANION_SWORD, companion.id},
                                  compose(arm, sword_in_hand())});
        }
    }
}

// A hexed enemy is drawn as a sheep gliding between two mob steps; its own
// body is hidden meanwhile.
void want_sheep(const combat::RunState& state, const ObjectModels& models, std::vector<WantedObject>& wanted) {
    // Share of the current step that has passed, at 30 steps a second: a timer of 1/60 gives 0.5,
    // which puts the sheep halfway between its previous and current positions.
    const float alpha = std::clamp(state.separation_timer * 30.0f, 0.0f, 1.0f);
    for (const combat::Enemy& enemy : state.enemies) {
        // The hex outlives its enemy in the run state; a corpse is no sheep.
        if (!(enemy.hp > 0.0f) || !(combat::sheep_time(state, enemy.id) > 0.0f)) continue;
        const engine::Transform root =
            make_transform(enemy.previous + (enemy.position - enemy.previous) * alpha, engine::yaw_rotation(enemy.yaw));
        // Parts 0 to 5 take the skin and later ones the wool. Sixteen keys are set aside per
        // enemy, so a part index must stay below 16.
        for (const ModelPart& part : models.sheep_parts)
            wanted.push_back({part.mesh,
                              support::find_or_stop(models.materials, part.index < 6 ? "sheep" : "sheep_wool"),
                              {TAG_SHEEP, 16u * enemy.id + static_cast<std::uint32_t>(part.index)},
                              compose(root, part.rest)});
    }
}

void want_form(const combat::RunState& state, const ObjectModels& models, const physics::PlayerMotion& motion,
               const engine::Transform* player, std::vector<WantedObject>& wanted) {
    // sync_run_objects passes null while the player root is hidden, and the form vanishes with it.
    if (player == nullptr) return;
    const auto form = shapeshift_models(state);
    if (!form) return;
    // Full swing from a speed of 3.5 up; at 1.75 the limbs swing half as far, and at rest they
    // keep their rest pose.
    const float amplitude = std::min(1.0f, glm::length(motion.velocity) / 3.5f);
    const engine::Transform root = make_transform(player->translation, player->rotation);
    const auto& material = support::find_or_stop(models.materials, form->material);
    // The form number is part of the key, so a change from cat to bear replaces the entities
    // instead of reusing cat meshes: part 3 has key 3 as the cat and 103 as the bear.
    for (const ModelPart& part : support::find_or_stop(models.models, form->model))
        wanted.push_back({part.mesh,
                          material,
                          {TAG_FORM, 100u * form->form + static_cast<std::uint32_t>(part.index)},
                          compose(root, swing_form_limb(part.index, part.rest, motion.walked, amplitude))});
}

// The extruded sprite of a key, built once its icon image has loaded; none
// while it is still loading.
const engine::Handle<engine::Mesh>* sprite_mesh(std::string_view key, const SpriteSources& sources) {
    SpriteMeshes& sprites = sources.sprites;
    if (const auto found = sprites.find(key); found != sprites.end()) return &found->second;
    // The trident has its own geometry and needs no icon, so it is handled before the test for the
    // icon library.
    if (key == "trident") return &sprites.emplace(key, sources.meshes.add(geometry::trident_mesh())).first->second;
    if (sources.icons == nullptr) return nullptr;
    const engine::Image* image =
        sources.images.get(texture_lookup::require(sources.icons->images, held_items::item_model(key)));
    // A passing state: nothing is stored, so the next frame asks again, and callers leave the
    // object out until then.
    if (image == nullptr) return nullptr;
    auto built = held_items::build_mesh(key, image);
    if (!built) return nullptr;
    return &sprites.emplace(key, sources.meshes.add(std::move(*built))).first->second;
}

// Player projectiles in their list's order: the bow's and the crossbow's as
// arrows, the wind charge left to the world effects, the rest as sprites.
void want_projectiles(const combat::RunState& state, const ObjectModels& models, const SpriteSources& sources,
                      std::vector<WantedObject>& wanted) {
    for (const forest_run::Projectile& projectile : state.projectiles) {
        if (projectile.row == 4 || projectile.row == 5) {
            wanted.push_back({models.arrow_mesh,
                              models.arrow_material,
                              {TAG_PROJECTILE, projectile.id},
                              make_transform(projectile.position, look_to(projectile.velocity))});
            continue;
        }
        if (projectile.row == 10) continue;
        const std::string_view key = projectile.row == 6 ? "trident" : "piercing";
        const engine::Handle<engine::Mesh>* mesh = sprite_mesh(key, sources);
        if (mesh == nullptr) continue;
        // A zero or non-finite velocity has no direction to normalise, so -Z stands in for it.
        const float length = glm::length(projectile.velocity);
        const glm::vec3 direction =
            length > 0.0f && std::isfinite(length) ? projectile.velocity / length : glm::vec3(0.0f, 0.0f, -1.0f);
        // The shortest turn from -Z to the flight direction. It is applied after the quarter turn
        // about X below, which lays the sprite's +Y along -Z, so the +Y end of the mesh leads in
        // flight.
        const glm::quat arc = glm::rotation(glm::vec3(0.0f, 0.0f, -1.0f), direction);
        wanted.push_back({*mesh,
                          support::find_or_stop(models.materials, key),
                          {TAG_PROJECTILE, projectile.id},
                          make_transform(projectile.position, arc * rotation_x(-1.5707964f),
                                         glm::vec3(key == "trident" ? 1.0f : 0.65f))});
    }
}

// Shots of slots that the ability visuals do not draw: their upgrade's icon
// as a sprite that always faces the camera.
void want_weapon_shots(const combat::RunState& state, const ObjectModels& models, const SpriteSources& sources,
                       std::vector<WantedObject>& wanted) {
    for (const combat::Missile& shot : state.extras.missiles) {
        // A shot that is still waiting is not drawn. NaN is tested separately because it would
        // fail the > comparison and slip through. Slots with a presentation profile are left out
        // here.
        if (shot.delay > 0.0f || std::isnan(shot.delay) || ability_presentation::profile(shot.slot)) continue;
        if (shot.slot >= progression::WEAPON_UPGRADES.size()) support::stop("index out of bounds");
        const std::string_view key = class_progression::UPGRADE_ICONS.at(progression::WEAPON_UPGRADES[shot.slot]);
        const engine::Handle<engine::Mesh>* mesh = sprite_mesh(key, sources);
        if (mesh == nullptr) continue;
        // The pitch tilts the sprite about its own X axis and the yaw then turns it about the
        // vertical; with the factors swapped, the tilt would no longer follow the camera's
        // heading.
        const glm::quat facing = engine::yaw_rotation(sources.rig.yaw) * rotation_x(-sources.rig.pitch);
        wanted.push_back({*mesh,
                          support::find_or_stop(models.materials, key),
                          {TAG_WEAPON_SHOT, shot.id},
                          make_transform(shot.position, facing, glm::vec3(shot.slot == 29 ? 1.1f : 0.65f))});
    }
}

}  // namespace

// Rotation that carries -Z onto the given direction, built from three perpendicular axes. For (0,
// 0, -5), back is +Z, right is +X and up is +Y, which is the identity. A zero, NaN or infinite
// length gives the identity too.
glm::quat look_to(glm::vec3 forward) {
    const float length = glm::length(forward);
    if (!(length > 0.0f) || !std::isfinite(length)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    const glm::vec3 back = -forward / length;
    glm::vec3 right = glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), back);
    // Straight up or down, the cross product with the vertical vanishes and could not be
    // normalised, so +X serves as right.
    if (glm::length(right) < 1e-6f) right = glm::vec3(1.0f, 0.0f, 0.0f);
    right = glm::normalize(right);
    const glm::vec3 up = glm::cross(back, right);
    return glm::quat_cast(glm::mat3(right, up, back));
}

// Returns the rest pose with the current motion added; rest is a copy, so the model's own pose is
// untouched. A kind without a case comes back unchanged.
engine::Transform pose_companion_part(std::uint64_t kind, float phase, float amplitude, float attack,
                                      std::uint64_t part, engine::Transform rest, float time) {
    const float walk = 2.6648f * phase;
    const bool leg = part >= 2 && part <= 5;
    // Parts 2 and 5 swing together against 3 and 4, which gives a four-legged body a diagonal
    // gait.
    const float side = part == 2 || part == 5 ? 1.0f : -1.0f;
    switch (kind) {
        case 1:
        case 6:
            if (part == 0) rest.rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
            if (leg) rest.rotation = rest.rotation * rotation_x(1.4f * amplitude * std::cos(walk) * side);
            break;
        case 2:
            if (leg) rest.rotation = rest.rotation * rotation_x(amplitude * std::cos(walk) * side);
            break;
        case 3:
            if (part >= 10) rest.translation = blaze_rod_position(part - 10, time);
            break;
        case 4: {
            glm::vec3 base = rest.translation;
            const engine::Transform posed =
                animation::humanoid_limb_pose(part, 0, base, walk, amplitude, time, attack, 0.0f, 0.0f, false);
            rest.rotation = posed.rotation;
            rest.translation = posed.translation;
            break;
        }
        case 5:
            if (leg) {
                // A triangle wave with a period of 13 instead of a cosine: x = 0 gives w = 1, 3.25
                // gives 0 and 6.5 gives -1. fmod keeps the sign of its input, so a negative phase
                // is shifted into range first.
                float x = std::fmod(4.0f * phase, 13.0f);
                if (x < 0.0f) x += 13.0f;
                const float w = (std::abs(x - 6.5f) - 3.25f) / 3.25f;
                const float c = part == 2 || part == 5 ? 1.5f : -1.5f;
                rest.rotation = rest.rotation * rotation_x(w * amplitude * c);
                // The attack turns parts 4 and 5 the same way, on top of their opposed walking
                // swing.
                if (part >= 4) rest.rotation = rest.rotation * rotation_x(-1.5f * attack);
            }
            break;
        default: break;
    }
    return rest;
}

// Rods 0 to 3, 4 to 7 and 8 upward form three rings with radii 9/16, 7/16 and 5/16, their rods a
// quarter turn apart; the middle ring turns against the other two. For rod 0 at time 0, r is 1 - 2
// = -1, so it sits at (-0.5625, 1.5625, 0).
glm::vec3 blaze_rod_position(std::uint64_t h, float time) {
    const float pi = 3.14159265358979f;
    const float g = 20.0f * time;
    const float hf = static_cast<float>(h);
    float o, l, m, c, d;
    if (h < 4) {
        o = pi / 2.0f * hf - 0.1f * pi * g, l = 9.0f, m = -2.0f, c = 0.25f, d = 2.0f;
    } else if (h < 8) {
        o = pi / 2.0f * (hf - 4.0f) + pi / 4.0f + 0.03f * pi * g, l = 7.0f, m = 2.0f, c = 0.25f, d = 2.0f;
    } else {
        o = pi / 2.0f * (hf - 8.0f) + 0.4712389f - 0.05f * pi * g, l = 5.0f, m = 11.0f, c = 0.5f, d = 1.5f;
    }
    const float r = std::cos((g + d * hf) * c) + m;
    return glm::vec3(-std::cos(o) * l / 16.0f, (24.0f - r) / 16.0f, std::sin(o) * l / 16.0f);
}

// The same leg swing as the wolf case of pose_companion_part, driven by the player's walked
// distance: full amplitude reaches 1.4 radians, about 80 degrees.
engine::Transform swing_form_limb(std::uint64_t part, engine::Transform rest, float phase, float amplitude) {
    if (part < 2 || part > 5) return rest;
    const float side = part == 2 || part == 5 ? 1.0f : -1.0f;
    rest.rotation = rest.rotation * rotation_x(1.4f * amplitude * std::cos(2.6648f * phase) * side);
    return rest;
}

// The bear wins when both talents are learned. The first tree of the class decides; once it is
// found, no further tree is searched.
std::optional<FormModel> shapeshift_models(const combat::RunState& state) {
    if (state.progress.class_of != NATURE_CLASS) return std::nullopt;
    const auto& ranks = state.progress.talents.talent_ranks;
    for (const class_progression::Tree& tree : *class_progression::TREES) {
        if (tree.archetype != NATURE_CLASS) continue;
        // Ranks are matched to nodes by position, so both lists must keep the same order. Nodes
        // beyond the end of a shorter rank list count as not learned.
        const auto learned = [&](std::string_view id) {
            for (std::size_t i = 0; i < tree.nodes.size(); ++i)
                if (tree.nodes[i].id == id) return i < ranks.size() && ranks[i] != 0;
            return false;
        };
        if (learned("leader_of_pack")) return FormModel{"polar_bear", "form_polar_bear", 1};
        if (learned("cat_form")) return FormModel{"cat", "companion_cat", 0};
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<WantedObject> wanted_objects(const combat::RunState& state, const ObjectModels& models, float t,
                                         const physics::PlayerMotion& motion, const engine::Transform* player,
                                         const SpriteSources& sources) {
    std::vector<WantedObject> wanted;
    want_single_meshes(state, models, t, wanted);
    want_projectiles(state, models, sources, wanted);
    want_weapon_shots(state, models, sources, wanted);
    want_pack_wolves(state, models, wanted);
    want_form(state, models, motion, player, wanted);
    want_companions(state, models, wanted);
    want_sheep(state, models, wanted);
    return wanted;
}

void sync_run_objects(
    engine::Commands commands, engine::Res<combat::RunState> state, engine::Res<engine::Time<>> time,
    engine::Res<physics::PlayerMotion> motion, engine::Res<gameplay::ViewRig> rig,
    engine::OptionalRes<ObjectModels> models, engine::ResMut<ObjectCache> cache,
    engine::OptionalRes<hud::IconCache> icons, engine::Res<engine::Assets<engine::Image>> images,
    engine::ResMut<engine::Assets<engine::Mesh>> meshes, engine::Local<SpriteMeshes> sprites,
    engine::Query<const engine::Transform&, const engine::Visibility*, engine::With<gameplay::PlayerRoot>> players,
    engine::Query<engine::Transform&, engine::MeshMaterial3d&, engine::With<RunObject>> objects) {
    // Without exactly one player root the frame is skipped, as for a single-entity parameter.
    const auto found = players.single();
    if (!found || !models) return;
    // Ids could recur in a new epoch, and a recurring key would keep its old mesh, so the whole
    // cache is dropped first.
    if (cache->area != state->epoch) {
        for (const auto& [key, entity] : cache->entities) commands.despawn(entity);
        cache->entities.clear();
        cache->area = state->epoch;
    }
    const auto& [player_transform, visibility] = *found;
    // A player root without a visibility component counts as shown. Hiding it removes only the
    // form; the other objects are still drawn.
    const bool shown = visibility == nullptr || *visibility != engine::Visibility::Hidden;
    const engine::Transform* player = shown ? &player_transform : nullptr;
    const SpriteSources sources{*sprites, icons.get(), *images, *meshes, *rig};
    const std::vector<WantedObject> wanted =
        wanted_objects(*state, *models, time->elapsed_secs(), *motion, player, sources);

    std::set<ObjectKey> keys;
    for (const WantedObject& object : wanted) keys.insert(object.key);
    // Entries are removed together with their entities, so the loop below finds in the cache only
    // keys that are still wanted.
    std::erase_if(cache->entities, [&](const auto& entry) {
        if (keys.contains(entry.first)) return false;
        commands.despawn(entry.second);
        return true;
    });
    for (const WantedObject& object : wanted) {
        if (const auto found = cache->entities.find(object.key); found != cache->entities.end()) {
            if (auto item = objects.get(found->second)) {
                auto [transform, material] = *item;
                transform = object.transform;
                material.handle = object.material;
            }
            continue;
        }
        cache->entities[object.key] =
            commands
                .spawn(RunObject{}, engine::Mesh3d{object.mesh}, engine::MeshMaterial3d{object.material},
                       object.transform, engine::Visibility::Inherited)
                .id();
    }
}

}  // namespace forest_runtime
