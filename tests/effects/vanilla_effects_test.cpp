// World effects: the one-time build, reconciliation with the run state, and
// the fire, potion, TNT, explosion and wind requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "catalogues/items/arsenal.hpp"
#include "effects/effects_fixture.hpp"
#include "effects/vanilla_effects.hpp"

namespace {

using namespace vanilla_effects;
using effects_test::EffectWorld;

constexpr float PI = std::numbers::pi_v<float>;

// Runs one update to build the assets and returns a reference into the cache, so the cache
// resource must stay in place while a test uses it. The check is an EXPECT because gtest's ASSERT
// macros need a function that returns void.
const EffectAssets& built(EffectWorld& w) {
    update_effects(w.world);
    auto& cache = w.world.resource<EffectCache>();
    EXPECT_TRUE(cache.assets.has_value());
    return *cache.assets;
}

// Inserts an empty cache, which has to be there before the first update_effects. Doing it again
// would discard the built assets and leave references from built() dangling.
EffectWorld& with_cache(EffectWorld& w) {
    w.world.insert_resource(EffectCache{});
    return w;
}

// Keeps the first request for each id of one kind. Callers look requests up by ids computed from
// the owner's id, such as 7 * 16 for the first quad of explosion 7.
std::map<std::uint32_t, EffectRequest> of_kind(const std::vector<EffectRequest>& requests, std::uint8_t kind) {
    std::map<std::uint32_t, EffectRequest> out;
    for (const EffectRequest& r : requests)
        if (r.key.kind == kind) out.emplace(r.key.id, r);
    return out;
}

// The parameters flight and fuse go into the members delay and arming. The origin is fixed at
// zero, so a field in flight travels from there to its position.
forest_run::Field field(std::uint64_t kind, std::uint32_t id, glm::vec3 at, float flight, double life, float fuse,
                        float radius = 2.0f) {
    forest_run::Field f;
    f.kind = kind;
    f.id = id;
    f.position = at;
    f.origin = glm::vec3(0.0f);
    f.delay = flight;
    f.life = life;
    f.arming = fuse;
    f.radius = radius;
    return f;
}

// Starts at slot 12 and leaves out SLOT_SOUL_FIRE, which has its own flame strips. Since the
// search never reaches slot 0, a result of 0 can stand for no match.
std::uint64_t slot_of_school(std::uint8_t school) {
    const auto& defs = *arsenal::DEFINITIONS;
    for (std::uint64_t s = 12; s < defs.size(); ++s)
        if (defs[s].school == school && s != SLOT_SOUL_FIRE) return s;
    return 0;
}

void expect_near(glm::vec3 a, glm::vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// The glm constructor takes w first, so this is the identity: the camera looks along its default
// direction.
const glm::quat NO_TURN(1.0f, 0.0f, 0.0f, 0.0f);

// --- the build ------------------------------------------------------------------------------

TEST(vanilla_effects_cache, waits_for_its_textures_then_builds_and_shows_in_the_same_frame) {
    // The handles exist but no image is loaded. All textures except one then arrive, which must
    // not be enough for a partial build.
    EffectWorld w(false);
    with_cache(w);
    for (const std::string& key : effects_test::texture_keys())
        if (key != "wind_entity") w.load(key);
    // Present from the start, so that the update that builds the assets has something to show at
    // once.
    w.state().fields.push_back(field(FIELD_TNT, 3, {1, 0, 1}, 0.0f, 2.0, 1.0f));
    update_effects(w.world);
    EXPECT_FALSE(w.world.resource<EffectCache>().assets.has_value());
    EXPECT_EQ(w.count<EffectObject>(), 0u);

    w.load("wind_entity");
    update_effects(w.world);
    EXPECT_TRUE(w.world.resource<EffectCache>().assets.has_value());
    EXPECT_EQ(w.count<EffectObject>(), 6u) << "the TNT's six faces";
    // The build changes the stored image's sampler. The wind texture scrolls along u, so
    // coordinates leave the 0 to 1 range and have to wrap around.
    const auto& wind = *w.world.resource<engine::Assets<engine::Image>>().get(w.handles.at("wind_entity"));
    ASSERT_TRUE(wind.sampler.descriptor.has_value());
    EXPECT_EQ(wind.sampler.descriptor->address_mode_u, engine::AddressMode::Repeat);
}

TEST(vanilla_effects_cache, strip_frames_are_square_and_run_top_to_bottom) {
    const engine::Image strip = effects_test::texture_for("fire_0");  // green byte = frame number
    for (std::uint32_t i : {0u, 1u, 31u}) {
        const engine::Image frame = strip_frame(strip, i);
        EXPECT_EQ(frame.width, 16u);
        EXPECT_EQ(frame.height, 16u);
        ASSERT_EQ(frame.data.size(), 16u * 16u * 4u);
        // Byte 1 is the green of the frame's first pixel, which the fixture sets to the frame
        // number. The last byte is the alpha of the last pixel.
        EXPECT_EQ(frame.data[1], i);
        EXPECT_EQ(frame.data.back(), 255);
    }
    // A strip of 512 rows holds 512 / 16 = 32 frames, so 31 is the last valid index and 32 must
    // stop the process.
    EXPECT_DEATH(strip_frame(strip, 32), "outside");
}

TEST(vanilla_effects_cache, fire_cross_matches_its_rounded_placements) {
    const auto parts = fire_part_transforms();
    const glm::vec3 translations[4] = {
        {0, 0.7207f, -0.0328f}, {0, 0.7207f, 0.0328f}, {0.1328f, 0.6793f, 0}, {-0.1328f, 0.6793f, 0}};
    // Components are in the order w, x, y, z. The first pair tilts by 22.5 degrees either way
    // about x (cos 11.25° = 0.9808, sin 11.25° = 0.1951). The second pair adds a quarter turn
    // about y, which spreads each value over two components: 0.9808 x 0.7071 = 0.6935.
    const glm::quat rotations[4] = {{0.9808f, -0.1951f, 0, 0},
                                    {0.9808f, 0.1951f, 0, 0},
                                    {0.6935f, 0.1379f, 0.6935f, -0.1379f},
                                    {0.6935f, -0.1379f, 0.6935f, 0.1379f}};
    for (std::size_t p = 0; p < 4; ++p) {
        expect_near(parts[p].translation, translations[p]);
        // Compared component by component, so a negated quaternion would fail here although it
        // describes the same turn.
        EXPECT_NEAR(parts[p].rotation.w, rotations[p].w, 1e-4f) << p;
        expect_near({parts[p].rotation.x, parts[p].rotation.y, parts[p].rotation.z},
                    {rotations[p].x, rotations[p].y, rotations[p].z});
        // The height is stretched by 1 / cos 22.5° = 1.0824, which makes up for what the tilt
        // takes off the sheet's upright extent.
        expect_near(parts[p].scale, {1, 1.0824f, 1});
    }
}

TEST(vanilla_effects_cache, effect_frames_run_backwards_and_tnt_faces_take_their_textures) {
    EffectWorld w;
    const EffectAssets& a = built(with_cache(w));
    const auto& materials = w.world.resource<engine::Assets<engine::StandardMaterial>>();
    auto texture_of = [&](const MaterialHandle& m) { return *materials.get(m)->base_color_texture; };
    // Slot 0 holds the picture with the highest number, so playing the slots upwards shows
    // effect_7 first and effect_0 last.
    EXPECT_EQ(texture_of(a.effect_frames[0]), w.handles.at("effect_7"));
    EXPECT_EQ(texture_of(a.effect_frames[7]), w.handles.at("effect_0"));
    ASSERT_EQ(a.tnt_faces.size(), 6u);
    // The first four faces are the sides. Slots 4 and 5 are the top and the bottom, and the order
    // matters because each face carries its own material.
    for (std::size_t f = 0; f < 4; ++f) EXPECT_EQ(texture_of(a.tnt_faces[f].material), w.handles.at("tnt"));
    EXPECT_EQ(texture_of(a.tnt_faces[4].material), w.handles.at("tnt_top"));
    EXPECT_EQ(texture_of(a.tnt_faces[5].material), w.handles.at("tnt_bottom"));
    EXPECT_EQ(materials.get(a.explosion_frames[0])->alpha_mode.kind, engine::AlphaModeKind::Blend);
    EXPECT_TRUE(materials.get(a.fire_frames[0][0])->unlit);
    // No cull mode means that both sides of a sheet are drawn, so a flame is visible from behind
    // as well.
    EXPECT_FALSE(materials.get(a.fire_frames[0][0])->cull_mode.has_value());
}

TEST(vanilla_effects_shared, hash_bound_and_fire_clock) {
    EXPECT_EQ(hash_unit(0, 0), 0.0f);
    for (std::uint32_t id = 0; id < 50; ++id)
        for (std::uint32_t n = 0; n < 90; ++n) {
            // The ids are spread out by a factor so that the samples are not all small. ASSERT
            // ends the test at the first value outside the range instead of reporting up to 4500
            // of them.
            const float u = hash_unit(id * 7919u, n);
            ASSERT_GE(u, 0.0f);
            ASSERT_LE(u, 1.0f);
        }
    // The bound is exclusive: 71.7 is already outside. It applies to both axes and both signs.
    EXPECT_FALSE(in_playfield(71.7f, 0.0f));
    EXPECT_TRUE(in_playfield(71.69f, -71.69f));
    // The pair is the strip and the frame within it. Odd sheets use the other strip and run 16
    // frames apart from even ones, so neighbouring flames do not move in step. Each 0.05 s
    // advances both by one frame.
    EXPECT_EQ(fire_frame(0.0f, 0), std::make_pair(0u, 16u));
    EXPECT_EQ(fire_frame(0.0f, 1), std::make_pair(1u, 0u));
    EXPECT_EQ(fire_frame(0.05f, 0), std::make_pair(0u, 17u));
    EXPECT_EQ(fire_frame(0.05f, 1), std::make_pair(1u, 1u));
    EXPECT_NEAR(wind_scroll(2.5f), 0.5f, 1e-5f);
    // The scroll runs at 0.6 per second, so 5/3 s is one full cycle. Rounding may leave the value
    // just under 1 or just over 0; adding 0.5 before the fmod brings both cases close to 0.5.
    EXPECT_NEAR(std::fmod(wind_scroll(5.0f / 3.0f) + 0.5f, 1.0f), 0.5f, 1e-4f) << "back at 0 after 1 2/3 s";
}

// --- reconciliation -------------------------------------------------------------------------

TEST(vanilla_effects_update, an_effect_appears_keeps_its_entity_while_it_animates_and_leaves_with_the_state) {
    EffectWorld w;
    with_cache(w);
    // The values are id, position, age and radius. A radius of 1.5 is small enough for a single
    // quad.
    forest_run::Explosion boom{7, {2, 0, 2}, 0.0f, 1.5f};
    w.state().explosions.push_back(boom);
    update_effects(w.world);
    auto& cache = w.world.resource<EffectCache>();
    ASSERT_EQ(cache.objects.size(), 1u);
    // An explosion's keys start at its id times 16, which leaves room for the sixteen quads of a
    // large blast.
    const engine::Entity first = cache.objects.at({KIND_EXPLOSION, 7 * 16});
    const auto frame_0 = w.world.get<engine::MeshMaterial3d>(first)->handle;

    // The sixteen frames last 0.4 s, or 0.025 s each, so an age of 0.2 s selects frame 8. Only the
    // material changes; the entity stays the same.
    w.state().explosions[0].age = 0.2f;
    update_effects(w.world);
    EXPECT_EQ(cache.objects.at({KIND_EXPLOSION, 7 * 16}), first);
    EXPECT_NE(w.world.get<engine::MeshMaterial3d>(first)->handle, frame_0);
    EXPECT_EQ(w.world.get<engine::MeshMaterial3d>(first)->handle, cache.assets->explosion_frames[8]);

    w.state().explosions.clear();
    update_effects(w.world);
    EXPECT_TRUE(cache.objects.empty());
    EXPECT_FALSE(w.world.is_alive(first));
}

TEST(vanilla_effects_update, a_new_area_clears_everything_even_with_the_same_lists) {
    EffectWorld w;
    with_cache(w);
    w.state().fields.push_back(field(FIELD_TNT, 1, {0, 0, 0}, 0.0f, 2.0, 1.0f));
    update_effects(w.world);
    auto& cache = w.world.resource<EffectCache>();
    // A TNT's face keys start at its id times 6, so field 1 owns keys 6 to 11.
    const engine::Entity before = cache.objects.at({KIND_TNT_FACE, 6});
    // The field list still asks for the same six keys. Without the check on the epoch the old
    // entities would simply be kept in the new area.
    w.state().epoch = 2;
    update_effects(w.world);
    EXPECT_FALSE(w.world.is_alive(before));
    EXPECT_EQ(cache.area, 2u);
    EXPECT_EQ(cache.objects.size(), 6u) << "respawned for the new area";
    EXPECT_NE(cache.objects.at({KIND_TNT_FACE, 6}), before);
}

TEST(vanilla_effects_update, an_entity_removed_elsewhere_returns_only_after_its_key_lapses) {
    EffectWorld w;
    with_cache(w);
    w.state().explosions.push_back({4, {}, 0.1f, 1.0f});
    update_effects(w.world);
    auto& cache = w.world.resource<EffectCache>();
    // Removes the entity without telling the cache, which still lists key 4 * 16 = 64 as shown.
    // The next update therefore does not spawn it again.
    w.world.despawn(cache.objects.at({KIND_EXPLOSION, 64}));
    update_effects(w.world);
    EXPECT_EQ(w.count<EffectObject>(), 0u);
    auto kept = w.state().explosions;
    // One update without the explosion lets its key drop out of the cache. When the same explosion
    // returns, its key is new again and an entity is spawned.
    w.state().explosions.clear();
    update_effects(w.world);
    w.state().explosions = kept;
    update_effects(w.world);
    EXPECT_EQ(w.count<EffectObject>(), 1u);
}

TEST(vanilla_effects_update, no_single_camera_leaves_the_objects_as_they_are) {
    EffectWorld w;
    with_cache(w);
    w.state().explosions.push_back({4, {}, 0.1f, 1.0f});
    update_effects(w.world);
    // A second camera leaves no single one to face the sheets to. The update then changes nothing,
    // so the object stays although its explosion is gone from the state.
    w.world.spawn(engine::Camera3d{}, engine::GlobalTransform{});
    w.state().explosions.clear();
    update_effects(w.world);
    EXPECT_EQ(w.count<EffectObject>(), 1u);
}

// --- fire -----------------------------------------------------------------------------------

TEST(vanilla_effects_fire, sheets_per_body_shape_and_walls_block_only_fire_on_the_ground) {
    EffectWorld w;
    const EffectAssets& a = built(with_cache(w));
    auto& s = w.state();
    const std::uint64_t fire_slot = slot_of_school(arsenal::FIRE);
    ASSERT_NE(fire_slot, 0u);
    struct Case {
        std::uint64_t family;
        float size;
        std::size_t sheets;
    };
    // The number of sheets depends on the family: 6, 2 and 3 at normal size. The last case is a
    // larger body of family 1, which also has 6.
    for (const Case c : {Case{0, 1.0f, 6}, {2, 1.0f, 2}, {3, 1.0f, 3}, {1, 1.45f, 6}}) {
        s.enemies = {effects_test::enemy_at(1, {5, 0, 5}, c.family)};
        s.enemies[0].size = c.size;
        s.arsenal.dots = {combat::WeaponDot{fire_slot, 2.0, 1, 1.0f, 0.0, 3, 0.5}};
        EXPECT_EQ(of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_BODY_FIRE).size(), c.sheets) << c.family;
    }
    // The dot from the last case is still in the list, so it is the missing health alone that puts
    // the fire out.
    s.enemies[0].hp = 0.0f;
    EXPECT_TRUE(of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_BODY_FIRE).empty()) << "the dead never burn";

    // standing in a burning field behind a wall: no fire from the field, fire from the dot
    s.enemies = {effects_test::enemy_at(1, {3, 0, 0})};
    s.arsenal.dots.clear();
    s.fields = {field(FIELD_FIRE, 9, {0, 0, 0}, 0.0f, 3.0, 0.0f, 4.0f)};
    EXPECT_EQ(of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_BODY_FIRE).size(), 6u);
    // The wall stands at x 1.4 to 1.6, between the field's centre at 0 and the enemy at 3. The
    // enemy is still within the radius of 4, so only the blocked line can stop the field's fire.
    effects_test::add_wall(w.blocks(), {1.4f, 0, -2}, {1.6f, 3, 2});
    EXPECT_TRUE(of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_BODY_FIRE).empty());
    // A dot is attached to its target and needs no line to a source, so the wall does not matter
    // to it.
    s.arsenal.dots = {combat::WeaponDot{fire_slot, 2.0, 1, 1.0f, 0.0, 3, 0.5}};
    EXPECT_EQ(of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_BODY_FIRE).size(), 6u);
}

TEST(vanilla_effects_fire, a_field_in_flight_does_nothing_and_one_with_its_fuse_burning_lights_only_enemies) {
    EffectWorld w;
    const EffectAssets& a = built(with_cache(w));
    auto& s = w.state();
    s.enemies = {effects_test::enemy_at(1, {1, 0, 0})};
    // The field still has 0.2 s of flight and a 1 s fuse. The steps below take these away one at a
    // time, and the requests are made anew after each change because they are a snapshot of the
    // state.
    s.fields = {field(FIELD_FIRE, 2, {0, 0, 0}, 0.2f, 3.0, 1.0f)};
    auto requests = effect_requests(a, s, w.blocks(), NO_TURN);
    EXPECT_TRUE(of_kind(requests, KIND_BODY_FIRE).empty());
    EXPECT_TRUE(of_kind(requests, KIND_GROUND_FIRE).empty());
    // Once landed, the field sets enemies alight even while its fuse burns. The flames on the
    // ground wait until the fuse is at zero.
    s.fields[0].delay = 0.0f;
    requests = effect_requests(a, s, w.blocks(), NO_TURN);
    EXPECT_FALSE(of_kind(requests, KIND_BODY_FIRE).empty());
    EXPECT_TRUE(of_kind(requests, KIND_GROUND_FIRE).empty());
    s.fields[0].arming = 0.0f;
    EXPECT_FALSE(of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_GROUND_FIRE).empty());
}

TEST(vanilla_effects_fire, soul_marked_bodies_switch_strips_with_the_mark) {
    EffectWorld w;
    const EffectAssets& a = built(with_cache(w));
    auto& s = w.state();
    s.enemies = {effects_test::enemy_at(1, {1, 0, 0})};
    // The fire zone keeps the enemy burning by itself, so the body still has flames to compare
    // after the soul mark runs out.
    s.arsenal.zones = {combat::Zone{SLOT_FIRE_ZONE, 3.0, {0, 0, 0}, 3.0f, 1.0f, 0.25, 0.5, 5, 4}};
    s.arsenal.dots = {combat::WeaponDot{SLOT_SOUL_FIRE, 1.0, 1, 1.0f, 0.0, 2, 0.5}};
    auto sheets = of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_BODY_FIRE);
    // Body sheets are keyed from the enemy's id times 16. At time zero sheet 0 uses strip 0 at
    // frame 16 and sheet 1 uses strip 1 at frame 0, the same pairs that fire_frame gives above.
    EXPECT_EQ(sheets.at(16).material, a.soul_fire_frames[0][16]);
    EXPECT_EQ(sheets.at(17).material, a.soul_fire_frames[1][0]);
    // The dot stays in the list with no time left, so an expired entry must count as no mark at
    // all.
    s.arsenal.dots[0].remaining = 0.0;
    sheets = of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_BODY_FIRE);
    EXPECT_EQ(sheets.at(16).material, a.fire_frames[0][16]);
}

TEST(vanilla_effects_fire, ground_cells_nearest_first_within_reach_and_at_most_64) {
    physics::BlockWorld open;
    const auto cells = ground_fire_cells({10.4f, 0, -3.5f}, 1.2f, open);
    ASSERT_FALSE(cells.empty());
    float last = 0.0f;
    for (const glm::vec3& c : cells) {
        const float d = std::hypot(c.x - 10.4f, c.z + 3.5f);
        EXPECT_LE(d, 1.35f);
        // Each distance may equal the one before it but not fall below it, which is the
        // nearest-first order. Where the cap of 64 applies, the cells lost are then the far ones.
        EXPECT_GE(d, last);
        EXPECT_GE(c.x, 8.0f);
        EXPECT_LE(c.x, 12.0f);
        EXPECT_GE(c.z, -6.0f);
        EXPECT_LE(c.z, -2.0f);
        last = d;
    }
    // The cells (10, -4) and (10, -3) are equally far from (10.4, -3.5), about 0.64, and the lower
    // z comes first.
    EXPECT_EQ(cells.front(), glm::vec3(10, 0, -4)) << "ties keep the scan order";
    // The cells at x 11 are about 0.78 away and still count. The next one out, (9, -4), is about
    // 1.49 away and beyond the reach of 1.35, which leaves four.
    EXPECT_EQ(cells.size(), 4u);
    EXPECT_EQ(ground_fire_cells({0, 0, 0}, 8.0f, open).size(), 64u);
    // A radius that is not a number yields no cells, where a careless scan could loop over a
    // meaningless range.
    EXPECT_TRUE(ground_fire_cells({0, 0, 0}, std::nanf(""), open).empty());
}

// --- thrown potions -------------------------------------------------------------------------

TEST(vanilla_effects_potion, the_bottle_arcs_and_the_splash_runs_its_course) {
    EffectWorld w;
    const EffectAssets& a = built(with_cache(w));
    auto& s = w.state();
    // The whole flight of 0.35 s is still ahead, so the bottle is drawn above the origin and not
    // at the landing point x = 4.
    s.fields = {field(FIELD_POTION, 3, {4, 0, 0}, 0.35f, 4.0, 0.0f, 2.0f)};
    auto bottle = of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_POTION);
    expect_near(bottle.at(3).transform.translation, {0, 1, 0});
    // Half the flight is left, so x is half way at 2, and the height of 1.625 is above the
    // starting height of 1.
    s.fields[0].delay = 0.175f;
    bottle = of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_POTION);
    expect_near(bottle.at(3).transform.translation, {2, 1.625f, 0});

    s.fields[0].delay = 0.0f;
    // The life was 4.0 at the landing, so 3.9 means that the splash is 0.1 s old. The ages in the
    // table further down follow the same way: 3.6 is 0.4 s and 3.3 is 0.7 s.
    s.fields[0].life = 3.9;
    auto requests = effect_requests(a, s, w.blocks(), NO_TURN);
    EXPECT_TRUE(of_kind(requests, KIND_POTION).empty());
    const auto shards = of_kind(requests, KIND_POTION_SHARD);
    ASSERT_EQ(shards.size(), 8u);
    for (const auto& [id, r] : shards) {
        const glm::vec3 d = r.transform.translation - glm::vec3(4, 0, 0);
        EXPECT_NEAR(std::hypot(d.x, d.z), 0.3f, 1e-4f);
    }
    const auto particles = of_kind(requests, KIND_POTION_PARTICLE);
    // A potion's particle keys start at its id times 80. The first 32 are the droplets of the
    // splash, and the cloud's particles begin at offset 32.
    for (std::uint32_t n = 0; n < 32; ++n) EXPECT_TRUE(particles.contains(3 * 80 + n)) << n;
    EXPECT_TRUE(particles.contains(3 * 80 + 32));
    // The phase times the eight frames is 0.1538 x 8 = 1.23, which is cut down to frame 1.
    EXPECT_EQ(particles.at(3 * 80).material, a.effect_frames[1]) << "phase 0.1538 is frame 1";

    for (const auto& [life, shards_left, droplets_left] :
         {std::tuple{3.6, false, true}, std::tuple{3.3, false, false}, std::tuple{0.5, false, false}}) {
        s.fields[0].life = life;
        requests = effect_requests(a, s, w.blocks(), NO_TURN);
        EXPECT_EQ(!of_kind(requests, KIND_POTION_SHARD).empty(), shards_left) << life;
        const auto left = of_kind(requests, KIND_POTION_PARTICLE);
        EXPECT_EQ(left.contains(3 * 80), droplets_left) << life;
        EXPECT_FALSE(left.empty()) << "the cloud stays while the field lives";
    }
}

TEST(vanilla_effects_potion, particles_over_blocks_or_past_the_bound_are_missing) {
    EffectWorld w;
    const EffectAssets& a = built(with_cache(w));
    auto& s = w.state();
    s.fields = {field(FIELD_POTION, 3, {0, 0, 0}, 0.0f, 2.0, 0.0f, 2.0f)};
    const std::size_t open = of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_POTION_PARTICLE).size();
    // The wall covers the half of the cloud with x above 0. Particles must also keep about 0.3
    // clear of it, hence the limit of -0.29 below.
    effects_test::add_wall(w.blocks(), {0, 0, -3}, {3, 2, 3});
    const auto walled = of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_POTION_PARTICLE);
    EXPECT_LT(walled.size(), open);
    EXPECT_FALSE(walled.empty());
    for (const auto& [id, r] : walled) EXPECT_LT(r.transform.translation.x, -0.29f);
    // The field's centre is inside the bound but its radius of 2 reaches to x = 73. A block world
    // without boxes is passed, so only the bound of 71.7 can remove particles.
    s.fields[0].position = {71.0f, 0, -40};
    const auto at_the_rim = of_kind(effect_requests(a, s, physics::BlockWorld{}, NO_TURN), KIND_POTION_PARTICLE);
    EXPECT_FALSE(at_the_rim.empty());
    for (const auto& [id, r] : at_the_rim) EXPECT_LT(r.transform.translation.x, 71.7f);
}

// --- TNT and explosions ---------------------------------------------------------------------

TEST(vanilla_effects_tnt, flashes_swells_and_goes_with_its_fuse) {
    EffectWorld w;
    const EffectAssets& a = built(with_cache(w));
    auto& s = w.state();
    struct Case {
        float flight;
        float fuse;
        bool drawn;
        bool white;
        float scale;
    };
    // The swelling starts in the last half second: at 0.25 left it is 0.3 x 0.5^4 = 0.01875. The
    // colours fit a change every quarter second of fuse, white when floor(fuse / 0.25) is even:
    // 0.6 gives 2 and is white, 0.8 gives 3 and is not. A block in flight does not flash, and one
    // whose fuse is at zero is not drawn.
    for (const Case c : {Case{0.0f, 0.2f, true, true, 1.0f + 0.3f * 0.6f * 0.6f * 0.6f * 0.6f},
                         {0.0f, 0.25f, true, false, 1.01875f},
                         {0.0f, 0.5f, true, true, 1.0f},
                         {0.0f, 0.6f, true, true, 1.0f},
                         {0.0f, 0.8f, true, false, 1.0f},
                         {0.0f, 0.0f, false, false, 0.0f},
                         {0.1f, 1.0f, true, false, 1.0f},
                         {0.0f, 1.0f, true, true, 1.0f}}) {
        // With id 2 the six faces have the keys 12 to 17.
        s.fields = {field(FIELD_TNT, 2, {1, 0, 1}, c.flight, 5.0, c.fuse)};
        const auto faces = of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_TNT_FACE);
        ASSERT_EQ(faces.size(), c.drawn ? 6u : 0u) << c.fuse;
        if (!c.drawn) continue;
        EXPECT_EQ(faces.at(12).material == a.flash_material, c.white) << c.flight << " " << c.fuse;
        EXPECT_NEAR(faces.at(17).transform.scale.x, c.scale, 1e-5f) << c.fuse;
        // Checked for landed blocks only, because in flight the position also depends on the
        // origin and the flight time left.
        if (c.flight == 0.0f) expect_near(faces.at(12).transform.translation, {1, 0.49f, 1});
    }
}

TEST(vanilla_effects_explosion, small_blasts_are_one_quad_and_large_ones_sixteen_in_waves) {
    EffectWorld w;
    const EffectAssets& a = built(with_cache(w));
    auto& s = w.state();
    s.explosions = {{5, {0, 0, 0}, 0.0f, 1.5f}};
    // Each of the sixteen frames lasts 0.025 s: 0.026 is just into frame 1, and 0.39 / 0.025 =
    // 15.6 is still frame 15. At 0.4 the quad is gone, so no index beyond 15 is used.
    for (const auto& [age, frame] : {std::pair{0.0f, 0u}, {0.026f, 1u}, {0.39f, 15u}}) {
        s.explosions[0].age = age;
        const auto quads = of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_EXPLOSION);
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_EQ(quads.at(80).material, a.explosion_frames[frame]) << age;
        // The size comes from the explosion's id, so it is steady from frame to frame. For id 5
        // the product is 3738982025, whose last three digits give 0.025 and a scale of 1.025.
        EXPECT_NEAR(quads.at(80).transform.scale.x, static_cast<float>(5u * 747796405u % 1000u) / 1000.0f + 1.0f,
                    1e-6f);
    }
    s.explosions[0].age = 0.4f;
    EXPECT_TRUE(of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_EXPLOSION).empty());

    s.explosions = {{5, {0, 0, 0}, 0.1f, 4.0f}};
    EXPECT_EQ(of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_EXPLOSION).size(), 12u) << "last wave not yet";
    // These counts fit four waves of four quads that start 0.05 s apart and last 0.4 s each. At
    // 0.1 s three waves are out, at 0.52 s only the last is left, and at 0.56 s none. A negative
    // age draws nothing.
    for (const auto& [age, count] : {std::pair{0.16f, 16u}, {0.52f, 4u}, {0.56f, 0u}, {-0.01f, 0u}}) {
        s.explosions[0].age = age;
        const auto quads = of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_EXPLOSION);
        EXPECT_EQ(quads.size(), count) << age;
    }
}

// --- wind charges ---------------------------------------------------------------------------

TEST(vanilla_effects_wind, charge_parts_turn_opposite_ways_and_other_projectiles_draw_nothing) {
    EffectWorld w;
    const EffectAssets& a = built(with_cache(w));
    auto& s = w.state();
    forest_run::Projectile charge;
    charge.row = PROJECTILE_WIND;
    charge.id = 4;
    charge.position = {1, 1, 1};
    // Copies the charge and changes only its row and id, so the row alone decides that nothing is
    // drawn for it.
    forest_run::Projectile arrow = charge;
    arrow.row = 3;
    arrow.id = 5;
    s.projectiles = {charge, arrow};
    // At this moment both parts have made half a turn, where turning left and turning right look
    // the same. That checks the speed but not the direction, so a second time is tested below.
    s.elapsed = 0.5625f;
    const auto parts = of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_WIND_MODEL);
    ASSERT_EQ(parts.size(), 2u);
    // A charge has two keys, its id times 2 for the core and one more for the ring, so id 4 gives
    // 8 and 9.
    const glm::vec3 core_x = parts.at(8).transform.rotation * glm::vec3(1, 0, 0);
    const glm::vec3 ring_x = parts.at(9).transform.rotation * glm::vec3(1, 0, 0);
    expect_near(core_x, {-1, 0, 0});
    expect_near(ring_x, {-1, 0, 0});
    EXPECT_EQ(parts.at(8).mesh, a.wind_core_mesh);
    EXPECT_EQ(parts.at(9).mesh, a.wind_ring_mesh);
    s.elapsed = 0.3f;
    const auto turned = of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_WIND_MODEL);
    EXPECT_NEAR(glm::angle(turned.at(8).transform.rotation), glm::angle(turned.at(9).transform.rotation), 1e-5f);
    // Equal angles in opposite directions cancel, so the two rotations multiplied together leave
    // the x axis where it was.
    expect_near((turned.at(8).transform.rotation * turned.at(9).transform.rotation) * glm::vec3(1, 0, 0), {1, 0, 0});
}

TEST(vanilla_effects_wind, gusts_play_once_behind_each_other_within_a_capped_reach) {
    EffectWorld w;
    const EffectAssets& a = built(with_cache(w));
    auto& s = w.state();
    // The life of 0.65 puts the wind at its very start, when one gust shows its first frame. A
    // field's gust keys start at its id times 5, here 30.
    s.fields = {field(FIELD_WIND, 6, {0, 0, 0}, 0.0f, 0.65, 0.0f, 5.0f)};
    auto gusts = of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_GUST);
    ASSERT_EQ(gusts.size(), 1u);
    EXPECT_EQ(gusts.at(30).material, a.gust_frames[0]);
    expect_near(gusts.at(30).transform.scale, glm::vec3(2.0f));

    // Half a second later the first gust has ended and is not repeated. The other four started
    // after one another, so the later ones are still on earlier frames.
    s.fields[0].life = 0.15;
    gusts = of_kind(effect_requests(a, s, w.blocks(), NO_TURN), KIND_GUST);
    EXPECT_FALSE(gusts.contains(30));
    const std::uint32_t frames[4] = {11, 10, 10, 9};
    for (std::uint32_t n = 1; n <= 4; ++n) {
        ASSERT_TRUE(gusts.contains(30 + n)) << n;
        EXPECT_EQ(gusts.at(30 + n).material, a.gust_frames[frames[n - 1]]) << n;
        const glm::vec3 at = gusts.at(30 + n).transform.translation;
        // The field's radius is 5, yet the gusts stay 0.9 from the centre, so their reach is
        // capped and does not follow the radius. Odd gusts sit at height 0.9 and even ones at
        // 0.65.
        EXPECT_NEAR(std::hypot(at.x, at.z), 0.9f, 1e-4f);
        EXPECT_FLOAT_EQ(at.y, n % 2 ? 0.9f : 0.65f);
    }
}

TEST(vanilla_effects_wind, the_wind_texture_scrolls_with_the_run_clock) {
    EffectWorld w;
    with_cache(w);
    w.state().elapsed = 2.5f;
    update_effects(w.world);
    const auto& cache = w.world.resource<EffectCache>();
    const auto* wind = w.world.resource<engine::Assets<engine::StandardMaterial>>().get(cache.assets->wind_material);
    // The third column of the matrix holds the offset, which must equal wind_scroll(2.5) = 0.5.
    // The first column stays as it was, so the texture is moved but not scaled or turned.
    EXPECT_NEAR(wind->uv_transform[2].x, 0.5f, 1e-5f);
    EXPECT_EQ(wind->uv_transform[0], glm::vec3(1, 0, 0));
}

TEST(vanilla_effects_shared, upright_sheets_turn_with_the_camera_yaw_only) {
    // Yaw is applied after pitch, as for a camera that turns and then looks up or down. The result
    // must keep the 0.7 and drop the -0.4, or upright flames would lean with the view.
    const glm::quat camera = glm::angleAxis(0.7f, glm::vec3(0, 1, 0)) * glm::angleAxis(-0.4f, glm::vec3(1, 0, 0));
    const glm::quat yaw = yaw_rotation(camera);
    const glm::vec3 forward = yaw * glm::vec3(0, 0, 1);
    EXPECT_NEAR(forward.y, 0.0f, 1e-6f);
    EXPECT_NEAR(std::atan2(forward.x, forward.z), 0.7f, 1e-5f);
    EXPECT_NEAR(glm::angle(yaw_rotation(glm::angleAxis(PI / 2, glm::vec3(0, 1, 0)))), PI / 2, 1e-5f);
}

}  // namespace
