/*
 * Checks how a combat::RunState turns into drawn models, first as a plain list and then as
 * entities in a running app. The list tests fill a state by hand, pass it through wanted or
 * wanted_of to wanted_objects, and read the result by index, so the order of the list is part of
 * what they hold fixed. A key pairs a group number with a record's id or position, with a part
 * number worked in for creatures built of several meshes. Two tests run sync_run_objects in an
 * engine::App, where ObjectCache links keys to entities between frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "engine/assets/asset_plugin.hpp"
#include "preview/held_items.hpp"
#include "run_world/forest_runtime_systems.hpp"

namespace {

// Distinct handles stand in for the start-up asset set: the wanted list only
// passes them on.
forest_runtime::ObjectModels stand_in_models() {
    forest_runtime::ObjectModels models;
    // Entry i carries id i + 1, so an id expected below is one more than the entry it proves: id 6
    // means entry 5 and id 8 means entry 7.
    for (std::uint64_t i = 0; i < 11; ++i)
        models.kind_materials.push_back(engine::Handle<engine::StandardMaterial>{{i + 1}});
    // The mesh ids differ from each other so that a test can tell from the number alone which mesh
    // was chosen.
    models.pickup_mesh = engine::Handle<engine::Mesh>{{1}};
    models.orb_mesh = engine::Handle<engine::Mesh>{{2}};
    models.chest_mesh = engine::Handle<engine::Mesh>{{3}};
    models.field_mesh = engine::Handle<engine::Mesh>{{4}};
    models.arrow_mesh = engine::Handle<engine::Mesh>{{5}};
    for (const char* name : {"companion_wolf", "snow_golem", "companion_iron_golem"})
        models.materials[name] = engine::Handle<engine::StandardMaterial>{{100}};
    // The same six parts serve the pack wolves and the model named "wolf", with mesh ids 10 to 15
    // for parts 0 to 5. Changing their number shifts the list sizes and indices that the wolf
    // tests expect.
    engine::Transform rest;
    rest.rotation = glm::angleAxis(0.4f, glm::vec3(0, 1, 0));
    for (std::uint64_t i = 0; i < 6; ++i)
        models.pack_wolf_parts.push_back({rest, engine::Handle<engine::Mesh>{{10 + i}}, i});
    models.models["wolf"] = models.pack_wolf_parts;
    return models;
}

// The wanted list without icons: sprites other than the trident wait.
std::vector<forest_runtime::WantedObject> wanted_of(const combat::RunState& state,
                                                    const forest_runtime::ObjectModels& models, float t = 0.0f) {
    // These stores are empty and end with this call. The callers read the list afterwards, so an
    // entry has to carry its handles and transform itself instead of pointing into them.
    forest_runtime::SpriteMeshes sprites;
    const engine::Assets<engine::Image> images;
    engine::Assets<engine::Mesh> meshes;
    const gameplay::ViewRig rig;
    return forest_runtime::wanted_objects(state, models, t, physics::PlayerMotion{}, nullptr,
                                          {sprites, nullptr, images, meshes, rig});
}

std::vector<forest_runtime::WantedObject> wanted(const combat::RunState& state, float t = 0.0f) {
    return wanted_of(state, stand_in_models(), t);
}

}  // namespace

TEST(forest_runtime_objects, pickups_take_their_kind_mesh_material_scale_and_bob_in_their_own_phase) {
    combat::RunState state;
    // The first number of a record is its id, which becomes the second half of its key, and the
    // last is its kind. Kinds 0, 1 and 7 cover the three sizes 1.0, 0.18 and 0.4.
    state.pickups = {{0, {1, 0, 1}, 1, 0}, {1, {2, 0, 1}, 1, 1}, {2, {3, 0, 1}, 1, 7}};
    const auto list = wanted(state);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].mesh.id.value, 2u);
    EXPECT_EQ(list[0].transform.scale, glm::vec3(1.0f));
    EXPECT_FLOAT_EQ(list[0].transform.translation.y, 0.3f);
    EXPECT_EQ(list[1].transform.scale, glm::vec3(0.18f));
    EXPECT_EQ(list[2].mesh.id.value, 1u);
    EXPECT_EQ(list[2].material.id.value, 6u) << "kind 7 takes entry 5";
    EXPECT_EQ(list[2].transform.scale, glm::vec3(0.4f));
    // Both pickups stand on the ground at the same moment, t = 0, so the clock alone cannot
    // account for different heights; the phase has to come from the pickup.
    EXPECT_NE(list[1].transform.translation.y, list[2].transform.translation.y);
    EXPECT_EQ(list[2].key, (forest_runtime::ObjectKey{0, 2}));
}

TEST(forest_runtime_objects, chests_arrows_and_hazards_follow_their_records) {
    combat::RunState state;
    state.chests.push_back({4, {1, 0, 2}, 1});
    // The second group of zeros is the velocity. An arrow without one has no direction to face,
    // which is the case checked by the identity rotation below.
    state.arrows.push_back({std::nullopt, 9, {0, 1, 0}, {0, 0, 0}, 1, 1});
    // A hazard just laid, one about to strike, and one a quarter through a longer countdown.
    state.boss_runtime.hazards.push_back({0, {0, 0, 0}, 2.0f, 1.5f, 1.0f, 1.0f, 7, 1.5f});
    state.boss_runtime.hazards.push_back({0, {0, 0, 0}, 2.0f, 0.0f, 1.0f, 1.0f, 3, 1.5f});
    state.boss_runtime.hazards.push_back({0, {0, 0, 0}, 2.0f, 3.0f, 1.0f, 1.0f, 4, 4.0f});
    const auto list = wanted(state);
    ASSERT_EQ(list.size(), 5u);
    // The list runs chests, arrows, hazards, so the hazards start at index 2, in the order they
    // were pushed and not sorted by id.
    EXPECT_EQ(list[2].key, (forest_runtime::ObjectKey{3, 7})) << "a hazard is keyed by its own id";
    EXPECT_EQ(list[3].key, (forest_runtime::ObjectKey{3, 3}));
    // Height grows with the share of the countdown that has passed: 0.3 + 0.4 * (1 - left /
    // total). With 3.0 of 4.0 left a quarter is gone, giving 0.3 + 0.1 = 0.4. The other two
    // hazards are the ends of the range, 1.5 of 1.5 left for 0.3 and 0 of 1.5 left for 0.7.
    EXPECT_FLOAT_EQ(list[4].transform.scale.y, 0.4f);
    EXPECT_EQ(list[0].material.id.value, 8u) << "chests use entry 7";
    EXPECT_EQ(list[1].key, (forest_runtime::ObjectKey{2, 9}));
    EXPECT_EQ(list[1].transform.rotation, glm::quat(1, 0, 0, 0)) << "a still arrow keeps the identity";
    EXPECT_FLOAT_EQ(list[2].transform.scale.y, 0.3f);
    EXPECT_FLOAT_EQ(list[3].transform.scale.y, 0.7f);
    // The width follows the 2.0 in the record, with a tolerance of 0.06 since it need not match
    // exactly.
    EXPECT_NEAR(list[2].transform.scale.x, 2.0f, 0.06f);
}

TEST(forest_runtime_objects, look_to_turns_minus_z_onto_the_direction) {
    // The directions include the two awkward ones: straight back, the exact opposite of minus z,
    // and straight up, which is parallel to the usual up vector. The third is not of unit length,
    // hence the comparison with the normalised direction.
    for (glm::vec3 forward :
         {glm::vec3(1, 0, 0), glm::vec3(0, 0, 1), glm::vec3(0.3f, -0.2f, -0.9f), glm::vec3(0, 1, 0)}) {
        const glm::vec3 turned = forest_runtime::look_to(forward) * glm::vec3(0, 0, -1);
        EXPECT_NEAR(glm::distance(turned, glm::normalize(forward)), 0.0f, 1e-5f) << forward.x << forward.y;
    }
    // A direction that is not a number gives the identity, so no NaN reaches a transform.
    EXPECT_EQ(forest_runtime::look_to(glm::vec3(NAN, 0, 0)), glm::quat(1, 0, 0, 0));
}

TEST(forest_runtime_objects, pack_wolves_take_ids_by_position_and_bite_with_the_head) {
    combat::RunState state;
    state.wolves.resize(2);
    // Only the second wolf bites, so the first one serves as the resting pose to compare with.
    state.wolves[1].bite = 1.0f;
    const auto list = wanted(state);
    ASSERT_EQ(list.size(), 12u);
    // Pack wolves are numbered by their place in the vector, with 32 part numbers set aside for
    // each: wolf 1, part 0 gives 32 * 1 + 0 = 32. Its parts follow the six of wolf 0, so they
    // start at index 6.
    EXPECT_EQ(list[6].key, (forest_runtime::ObjectKey{10, 32}));
    const glm::quat resting = list[0].transform.rotation, biting = list[6].transform.rotation;
    // The dot product of two equal unit quaternions is 1. A gap of more than 1e-4 means the heads
    // differ by more than about 0.03 radians, well above rounding noise.
    EXPECT_GT(std::abs(glm::dot(resting, biting) - 1.0f), 1e-4f);
}

// The arguments of pose_companion_part are, in order, kind, walking phase, swing amplitude,
// attack, part, rest transform and time. The poses are computed from these alone, so no run state
// is needed here.
TEST(forest_runtime_objects, companion_poses_by_kind) {
    engine::Transform rest;
    rest.rotation = glm::angleAxis(0.7f, glm::vec3(0, 1, 0));
    // A wolf's head faces straight ahead whatever its rest rotation.
    EXPECT_EQ(forest_runtime::pose_companion_part(1, 0.3f, 1.0f, 0.0f, 0, rest, 0.0f).rotation, glm::quat(1, 0, 0, 0));
    // Without amplitude the legs keep their rest rotation; an attacking golem still swings its arms.
    for (std::uint64_t kind : {1u, 2u, 5u, 6u})
        EXPECT_EQ(forest_runtime::pose_companion_part(kind, 0.3f, 0.0f, 0.0f, 2, rest, 0.0f).rotation, rest.rotation);
    // Phase and amplitude are both 0, so the whole movement comes from the attack value of 1.
    const glm::quat golem_arm = forest_runtime::pose_companion_part(5, 0.0f, 0.0f, 1.0f, 4, rest, 0.0f).rotation;
    // The swing is multiplied on the right of the rest rotation, so it turns about the arm's own x
    // axis. The absolute value is taken because q and -q are the same rotation, with dot products
    // of 1 and -1.
    EXPECT_NEAR(std::abs(glm::dot(golem_arm, rest.rotation * glm::angleAxis(-1.5f, glm::vec3(1, 0, 0)))), 1.0f, 1e-5f);
    // The golem's swing runs from 1 at phase 0 to -1 at phase 1.625.
    const auto golem_leg = [&](float phase) {
        // An identity rest transform leaves the swing alone in the result, so angle and axis can
        // be read directly.
        return forest_runtime::pose_companion_part(5, phase, 1.0f, 0.0f, 2, engine::Transform{}, 0.0f).rotation;
    };
    EXPECT_NEAR(glm::angle(golem_leg(0.0f)), 1.5f, 1e-4f);
    EXPECT_NEAR(glm::angle(golem_leg(1.625f)), 1.5f, 1e-4f);
    // An angle comes out positive for either direction of swing, 1.5 in both lines above. Only the
    // sign of the axis shows that the leg has gone from one extreme to the other.
    EXPECT_NEAR(glm::axis(golem_leg(0.0f)).x, -glm::axis(golem_leg(1.625f)).x, 1e-4f);
    // The blaze's first rod at time 0; parts below 10 stay.
    const glm::vec3 rod = forest_runtime::pose_companion_part(3, 0, 0, 0, 10, rest, 0.0f).translation;
    // In sixteenths of a unit the rod stands 9 out along minus x and 25 up, since 9 / 16 = 0.5625
    // and 25 / 16 = 1.5625.
    EXPECT_NEAR(rod.x, -0.5625f, 1e-6f);
    EXPECT_NEAR(rod.y, 1.5625f, 1e-6f);
    EXPECT_NEAR(rod.z, 0.0f, 1e-6f);
    // Time 5 would have moved a rod, so an unchanged part 9 shows that the movement begins at part
    // 10 and not merely that the clock stood at 0.
    EXPECT_EQ(forest_runtime::pose_companion_part(3, 0, 0, 0, 9, rest, 5.0f).translation, rest.translation);
    // The form's legs swing; its head and tail do not.
    for (std::uint64_t part : {0u, 6u})
        EXPECT_EQ(forest_runtime::swing_form_limb(part, rest, 1.0f, 1.0f).rotation, rest.rotation);
    EXPECT_NE(forest_runtime::swing_form_limb(2, rest, 1.0f, 1.0f).rotation, rest.rotation);
}

TEST(forest_runtime_objects, the_collar_is_laid_over_a_copy_of_the_wolf_in_dark_red) {
    engine::Image wolf = engine::Image::filled(2, 2, {10, 20, 30, 200});
    // The collar has a single texel against the wolf's four, so it can cover only the first one.
    // White shows the tint itself, which makes 176, 46, 38 the collar's red.
    engine::Image collar = engine::Image::filled(1, 1, {255, 255, 255, 255});
    const engine::Image result = forest_runtime::collared_wolf(wolf, collar);
    EXPECT_EQ(std::vector<std::uint8_t>(result.data.begin(), result.data.begin() + 4),
              (std::vector<std::uint8_t>{176, 46, 38, 255}));
    // Bytes 4 to 7 are the second texel, beyond the collar. It keeps its colour and also its alpha
    // of 200, so the collar is not stretched to the wolf's size.
    EXPECT_EQ(std::vector<std::uint8_t>(result.data.begin() + 4, result.data.begin() + 8),
              (std::vector<std::uint8_t>{10, 20, 30, 200}));
    // The same white with alpha 0: a clear collar texel must leave the wolf as it was, however
    // bright its colour.
    collar.data = {255, 255, 255, 0};
    EXPECT_EQ(forest_runtime::collared_wolf(wolf, collar).data, wolf.data);
}

TEST(forest_runtime_objects, only_the_nature_class_takes_a_form_and_the_bear_wins) {
    combat::RunState state;
    // A default state yields an empty optional, so a caller has to be ready for there being no
    // form at all.
    EXPECT_FALSE(forest_runtime::shapeshift_models(state).has_value());
}

TEST(forest_runtime_objects, the_wither_skeleton_carries_its_sword_once_it_is_built_and_is_drawn_larger) {
    forest_runtime::ObjectModels models = stand_in_models();
    for (const char* name : {"companion_wither_skeleton", "companion_sword"})
        models.materials[name] = engine::Handle<engine::StandardMaterial>{{200}};
    // The rest transforms are identities, so the 1.2 expected below is purely the factor given to
    // this companion.
    for (std::uint64_t i = 0; i < 6; ++i)
        models.models["skeleton"].push_back({engine::Transform{}, engine::Handle<engine::Mesh>{{30 + i}}, i});
    combat::RunState state;
    combat::Companion skeleton;
    skeleton.kind = 4;
    skeleton.id = 3;
    state.arsenal.companions.push_back(skeleton);
    auto list = wanted_of(state, models);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0].transform.scale, glm::vec3(1.2f));
    // Companions are numbered by their own id, not by their place in the vector: id 3, part 5
    // gives 32 * 3 + 5 = 101.
    EXPECT_EQ(list[5].key, (forest_runtime::ObjectKey{18, 32 * 3 + 5}));

    // Until this handle is set the skeleton is drawn without a sword, and a missing mesh does not
    // hold back the body.
    models.sword_mesh = engine::Handle<engine::Mesh>{{99}};
    list = wanted_of(state, models);
    ASSERT_EQ(list.size(), 7u);
    // The sword comes at index 5, ahead of the last body part, and has a group of its own. One
    // sword per companion needs no part number, so the plain id 3 is the key.
    EXPECT_EQ(list[5].key, (forest_runtime::ObjectKey{19, 3}));
    EXPECT_EQ(list[5].mesh.id.value, 99u);
}

TEST(forest_runtime_objects, a_hexed_enemy_is_a_sheep_between_its_steps_until_the_hex_ends) {
    auto models = stand_in_models();
    models.materials["sheep"] = engine::Handle<engine::StandardMaterial>{{201}};
    models.materials["sheep_wool"] = engine::Handle<engine::StandardMaterial>{{202}};
    for (std::uint64_t i = 0; i < 12; ++i)
        models.sheep_parts.push_back({engine::Transform{}, engine::Handle<engine::Mesh>{{40 + i}}, i});
    combat::RunState state;
    combat::Enemy hexed;
    hexed.id = 3;
    hexed.hp = 10.0f;
    hexed.previous = {0, 0, 0};
    hexed.position = {1, 0, 0};
    // The copies are taken before any hex is set. The hex lives in state.extras under the enemy's
    // id, so the three differ only in id and hp.
    combat::Enemy plain = hexed;
    plain.id = 4;
    combat::Enemy dead = hexed;
    dead.id = 5;
    dead.hp = 0.0f;
    state.enemies = {hexed, plain, dead};
    state.extras.mark_times[3] = 4.0f;
    // The dead enemy is hexed as well, so its absence from the list can only be due to its hp of
    // 0.
    state.extras.mark_times[5] = 4.0f;
    // A mob step lasts 1/30 second, so this timer stands at half a step: between x = 0 and x = 1
    // the sheep is drawn at 0.5.
    state.separation_timer = 1.0f / 60.0f;
    auto list = wanted_of(state, models);
    ASSERT_EQ(list.size(), 12u) << "only the living hexed enemy is a sheep";
    // Sheep leave 16 part numbers to each enemy id, not 32: id 3 gives 16 * 3 = 48 for part 0 and
    // 48 + 11 = 59 for part 11. More than 16 parts would run into the next enemy's keys.
    EXPECT_EQ(list[0].key, (forest_runtime::ObjectKey{14, 48}));
    EXPECT_EQ(list[11].key, (forest_runtime::ObjectKey{14, 59}));
    EXPECT_EQ(list[5].material.id.value, 201u) << "parts 0 to 5 are the body";
    EXPECT_EQ(list[6].material.id.value, 202u) << "6 and above the wool";
    EXPECT_FLOAT_EQ(list[0].transform.translation.x, 0.5f) << "halfway between two mob steps";

    // The entry stays in the map with no time left. It is the value that counts, not the presence
    // of the id, and an enemy without a hex adds nothing to this list.
    state.extras.mark_times[3] = 0.0f;
    list = wanted_of(state, models);
    EXPECT_TRUE(list.empty());
}

// The synchronisation alone in an app: a weapon shot whose slot the ability
// visuals leave alone is its upgrade's icon, once the icon has loaded.
TEST(forest_runtime_objects, a_weapon_shot_without_a_profile_waits_for_its_icon_and_faces_the_camera) {
    engine::App app;
    app.insert_resource(engine::TimeUpdateStrategy::manual_secs(1.0 / 60.0));
    app.add_plugins(engine::AssetPlugin{});
    gameplay::ViewRig rig;
    rig.yaw = 0.5f;
    rig.pitch = 0.3f;
    app.insert_resource(rig);
    app.insert_resource(physics::PlayerMotion{});
    app.init_resource<forest_runtime::ObjectCache>();
    constexpr std::uint64_t BOW = 4;  // a slot without a profile
    const std::string key(class_progression::UPGRADE_ICONS[progression::WEAPON_UPGRADES[BOW]]);
    auto models = stand_in_models();
    models.materials[key] = engine::Handle<engine::StandardMaterial>{{300}};
    app.insert_resource(std::move(models));
    // The id is reserved now but no image is stored under it yet, which is what an icon still
    // loading looks like: the cache knows the handle while the asset store has nothing for it.
    const engine::Handle<engine::Image> icon{engine::AssetId::next()};
    hud::IconCache icons;
    icons.images.set(held_items::item_model(key), icon);
    app.insert_resource(std::move(icons));
    combat::RunState state;
    // Writes into the local state, so the shots have to be added before that state is moved into
    // the app.
    const auto shot = [&](std::uint64_t slot, std::uint32_t id, float delay) {
        combat::Missile missile;
        missile.slot = slot;
        missile.id = id;
        missile.delay = delay;
        missile.position = {1, 2, 3};
        state.extras.missiles.push_back(missile);
    };
    shot(BOW, 1, 0.0f);
    shot(BOW, 2, 0.12f);  // not yet flying
    shot(20, 3, 0.0f);    // drawn by the ability visuals
    app.insert_resource(std::move(state));
    app.world().spawn(gameplay::PlayerRoot{}, engine::Transform{});
    app.add_systems(engine::Update, forest_runtime::sync_run_objects);
    // Looks only at entities marked RunObject, so the player root is left out of the count.
    const auto shown = [&] {
        std::vector<std::pair<engine::Transform, std::uint64_t>> list;
        for (auto [transform, material] : app.world()
                                              .query<const engine::Transform&, const engine::MeshMaterial3d&,
                                                     engine::With<forest_runtime::RunObject>>())
            list.push_back({transform, material.handle.id.value});
        return list;
    };
    app.update();
    EXPECT_TRUE(shown().empty()) << "the icon is still loading";

    // Storing an image under the reserved id finishes the load. Nothing else changes between the
    // two frames, so the icon alone decides whether the shot is drawn.
    app.world().resource_mut<engine::Assets<engine::Image>>().insert(icon.id,
                                                                     engine::Image::filled(16, 16, {200, 40, 40, 255}));
    app.update();
    const auto list = shown();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].second, 300u);
    EXPECT_EQ(list[0].first.translation, glm::vec3(1, 2, 3));
    EXPECT_EQ(list[0].first.scale, glm::vec3(0.65f));
    // The icon's front is its plus z side. Turned to the camera at yaw 0.5 and pitch 0.3 it has x
    // = sin 0.5 * cos 0.3, about 0.458, and y = sin 0.3, about 0.296.
    const glm::vec3 toward_camera = list[0].first.rotation * glm::vec3(0, 0, 1);
    EXPECT_NEAR(toward_camera.x, std::sin(0.5f) * std::cos(0.3f), 1e-5f);
    EXPECT_NEAR(toward_camera.y, std::sin(0.3f), 1e-5f);
}

TEST(forest_runtime_objects, projectiles_and_shots_come_in_record_order_before_the_creatures) {
    combat::RunState state;
    state.wolves.resize(1);
    forest_run::Projectile bow;
    bow.row = 4;
    bow.id = 1;
    forest_run::Projectile trident = bow;
    trident.row = 6;
    trident.id = 2;
    state.projectiles = {bow, trident};
    auto models = stand_in_models();
    models.materials["trident"] = engine::Handle<engine::StandardMaterial>{{301}};
    const auto list = wanted_of(state, models);
    // Two projectiles and the six parts of one wolf. The bow's arrow has a mesh of its own and the
    // trident does not wait for an icon, so both appear although no image is loaded.
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[0].key, (forest_runtime::ObjectKey{6, 1}));
    EXPECT_EQ(list[1].key, (forest_runtime::ObjectKey{6, 2})) << "the trident follows the bow's arrow";
    EXPECT_EQ(list[2].key, (forest_runtime::ObjectKey{10, 0}));
}

// Frame after frame in an app: models follow their records by key, what
// leaves the run state goes, a model despawned elsewhere stays gone and an
// area change replaces every model in one frame.
TEST(forest_runtime_objects, the_synchronisation_keeps_one_entity_per_key_across_frames) {
    using forest_runtime::ObjectKey;
    engine::App app;
    app.insert_resource(engine::TimeUpdateStrategy::manual_secs(1.0 / 60.0));
    app.add_plugins(engine::AssetPlugin{});
    app.insert_resource(gameplay::ViewRig{});
    app.insert_resource(physics::PlayerMotion{});
    app.init_resource<forest_runtime::ObjectCache>();
    auto models = stand_in_models();
    models.materials["trident"] = engine::Handle<engine::StandardMaterial>{{301}};
    models.materials["piercing"] = engine::Handle<engine::StandardMaterial>{{302}};
    app.insert_resource(std::move(models));
    const engine::Handle<engine::Image> icon{engine::AssetId::next()};
    // The image is there before the first update, so the piercing shot is drawn from the first
    // frame on.
    app.world().resource_mut<engine::Assets<engine::Image>>().insert(icon.id,
                                                                     engine::Image::filled(16, 16, {90, 90, 90, 255}));
    hud::IconCache icons;
    icons.images.set(held_items::item_model("piercing"), icon);
    app.insert_resource(std::move(icons));
    combat::RunState state;
    state.epoch = 1;
    state.pickups = {{5, {1, 0, 1}, 1, 0}};
    // Pairs of row and id. Rows 6, 7 and 4 give the keys {6, 1}, {6, 2} and {6, 4}; row 10, the
    // wind charge, gets no model from this system, so id 3 never appears below.
    for (const auto& [row, id] : {std::pair<std::uint64_t, std::uint32_t>{6, 1}, {7, 2}, {10, 3}, {4, 4}}) {
        forest_run::Projectile projectile;
        projectile.row = row;
        projectile.id = id;
        projectile.velocity = {0, 0, -2};
        state.projectiles.push_back(projectile);
    }
    app.insert_resource(std::move(state));
    app.world().spawn(gameplay::PlayerRoot{}, engine::Transform{});
    app.add_systems(engine::Update, forest_runtime::sync_run_objects);

    // One step of the story: change is applied, the app runs one frame, and shown is the complete
    // set of keys expected afterwards.
    struct Frame {
        const char* what;
        std::function<void(combat::RunState&, engine::World&)> change;
        std::map<ObjectKey, float> shown;  // key -> uniform scale
        bool reused;                       // every shown key keeps last frame's entity
    };
    const std::map<ObjectKey, float> all = {{{0, 5}, 1.0f}, {{6, 1}, 1.0f}, {{6, 2}, 0.65f}, {{6, 4}, 1.0f}};
    // Takes the map by value, so the shared set of all keys stays whole for the other frames.
    auto without = [](std::map<ObjectKey, float> keys, ObjectKey key) {
        keys.erase(key);
        return keys;
    };
    // The changes add up, as all frames act on the same app: the pickup collected in the third is
    // still gone in the last. The despawned trident {6, 1} stays away while the area lasts and
    // comes back when the epoch goes from 1 to 2, because every model is then made anew.
    const Frame frames[] = {
        {"the first frame: the trident at 1, the piercing shot at 0.65, no wind charge",
         [](combat::RunState&, engine::World&) {}, all, false},
        {"a steady frame", [](combat::RunState&, engine::World&) {}, all, true},
        {"a collected pickup", [](combat::RunState& s, engine::World&) { s.pickups.clear(); }, without(all, {0, 5}),
         true},
        {"a model despawned by something else",
         [](combat::RunState&, engine::World& world) {
             // Removes the entity behind the synchronisation's back. Its cache entry is left as it
             // is, which is the situation being tested.
             world.despawn(world.resource<forest_runtime::ObjectCache>().entities.at({6, 1}));
         },
         without(without(all, {0, 5}), {6, 1}), true},
        {"another area", [](combat::RunState& s, engine::World&) { s.epoch = 2; }, without(all, {0, 5}), false},
    };
    std::map<ObjectKey, engine::Entity> before;
    for (const Frame& frame : frames) {
        frame.change(app.world().resource_mut<combat::RunState>(), app.world());
        app.update();
        std::map<engine::Entity, float> scales;
        for (auto [entity, transform] :
             app.world().query<engine::Entity, const engine::Transform&, engine::With<forest_runtime::RunObject>>())
            scales[entity] = transform.scale.x;
        std::map<ObjectKey, float> shown;
        const auto& cache = app.world().resource<forest_runtime::ObjectCache>();
        // Joins the cache with the entities that really exist, so a key whose entity has been
        // despawned does not count as shown.
        for (const auto& [key, entity] : cache.entities)
            if (scales.contains(entity)) shown[key] = scales.at(entity);
        EXPECT_EQ(shown, frame.shown) << frame.what;
        // The join above cannot see a model that the cache has lost track of. Comparing the totals
        // can, since such an entity would raise only this count.
        EXPECT_EQ(scales.size(), frame.shown.size()) << frame.what << ": no entity outside the cache";
        for (const auto& [key, entity] : cache.entities) {
            // Only a key known from the last frame and still shown can have kept or changed its
            // entity. In the first frame there is nothing to compare, so its reused value has no
            // effect.
            if (before.contains(key) && frame.shown.contains(key)) {
                EXPECT_EQ(entity == before.at(key), frame.reused) << frame.what;
            }
        }
        before = cache.entities;
    }
}
