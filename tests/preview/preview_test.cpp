// The character preview: its views, camera, target, held item choice, parts,
// and the scene system on in-memory stores.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "catalogues/classes/class_progression.hpp"
#include "engine/assets/asset_store.hpp"
#include "engine/query.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/components.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/style.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "hud/inventory.hpp"
#include "meta/profile.hpp"
#include "meta/skins.hpp"
#include "preview/class_models.hpp"
#include "preview/held_items.hpp"
#include "preview/preview.hpp"
#include "run/combat.hpp"
#include "scene/gameplay_state.hpp"
#include "support/stop.hpp"

namespace {

using preview::View;
using preview::ViewInputs;

// Exercises the character preview from its plain functions up to the whole scene. The first tests
// feed inputs to the view, camera, held item, part and skin functions and compare the answers. The
// atlas tests use images whose colours carry their own coordinates, which shows exactly which
// texel was copied. The scene tests work on a SceneFixture, a world held in memory, and call
// sync_preview_scene once for each simulated frame. Order matters there: the first call builds the
// body and the held item follows on a later one, so a finished preview takes more than one call.
TEST(preview_view, the_context_follows_the_interface_flags) {
    // The three answers are independent: a hidden view can still have an active camera, as the
    // loading row shows.
    struct Case {
        ViewInputs in;
        View view;
        bool idle;
        bool camera;
    };
    // Pages 0 and 7 show the armory, while pages 3 and 4 hide it even though its flag is set. The
    // last two rows differ only in that flag, which wins over the results of a finished run.
    const Case cases[] = {
        // started, equipment, armory visible, page, run over, presented
        {{false, false, true, 0, false, true}, View::Armory, true, true},
        {{false, false, true, 7, false, true}, View::Armory, true, true},
        {{false, false, true, 3, false, true}, View::Hidden, false, false},
        {{false, false, true, 4, false, false}, View::Hidden, false, true},  // loading: always draws
        {{true, false, false, 0, false, true}, View::Hidden, false, false},  // a run under way
        {{true, true, false, 0, false, true}, View::Inventory, true, true},
        {{true, false, false, 0, true, true}, View::Results, true, true},
        {{true, false, true, 0, true, true}, View::Armory, true, true},  // the armory over a finished run
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preview::current_view(c.in), c.view);
        EXPECT_EQ(preview::idle_runs(c.in), c.idle);
        EXPECT_EQ(preview::camera_active(c.in), c.camera);
    }
}

TEST(preview_view, a_fresh_preview_has_its_defaults_and_the_idle_pose_sways_the_arms) {
    // The orbit test below also starts from a default Preview, so a change to the pitch or
    // distance here moves its expected positions as well.
    const preview::Preview fresh;
    EXPECT_FLOAT_EQ(fresh.yaw, 2.6915927f);
    EXPECT_FLOAT_EQ(fresh.pitch, 0.12f);
    EXPECT_FLOAT_EQ(fresh.distance, 4.5f);
    EXPECT_EQ(fresh.pose, 0u);
    EXPECT_FALSE(fresh.ready);
    // The quaternions are turned back into angles in radians. Limbs 4 and 5 mirror each other
    // about z, 0.1 against -0.1, but at this moment only limb 4 turns about x, by a tenth of pi or
    // 18 degrees.
    const glm::vec3 right = glm::eulerAngles(preview::idle_limb_rotation(4, 0, 0.0f));
    const glm::vec3 left = glm::eulerAngles(preview::idle_limb_rotation(5, 0, 0.0f));
    EXPECT_NEAR(right.z, 0.1f, 1e-5f);
    EXPECT_NEAR(right.x, 0.31415927f, 1e-5f);
    EXPECT_NEAR(left.z, -0.1f, 1e-5f);
    EXPECT_NEAR(left.x, 0.0f, 1e-5f);
    // A w of 1 is the identity rotation, so limb 0 stays still in this pose even at a time other
    // than 0.
    const glm::quat head = preview::idle_limb_rotation(0, 0, 1.7f);
    EXPECT_NEAR(head.w, 1.0f, 1e-6f);
}

TEST(preview_camera, orbits_sit_where_the_views_ask) {
    const preview::Preview defaults;
    // The numbers follow from the default pitch and distance: 4.5 * sin(0.12) = 0.5387 above an
    // orbited point at height 1.0 gives y, and 4.5 * cos(0.12) = 4.4676 gives z. Since z takes the
    // full cosine, the default yaw does not move the camera.
    const glm::vec3 armory = preview::camera_transform(preview::orbit_for(View::Armory, defaults)).translation;
    EXPECT_NEAR(armory.y, 1.5387f, 1e-4f);
    EXPECT_NEAR(armory.z, 4.4676f, 1e-4f);
    const glm::vec3 results = preview::camera_transform(preview::orbit_for(View::Results, defaults)).translation;
    EXPECT_NEAR(results.y, 1.3516f, 1e-4f);
    EXPECT_NEAR(results.z, 4.3859f, 1e-4f);
    // The inventory has a distance of its own and does not take the default 4.5.
    EXPECT_FLOAT_EQ(preview::orbit_for(View::Inventory, defaults).distance, 4.2f);
}

TEST(preview_camera, the_target_is_clamped_and_the_aspect_follows_it) {
    struct Case {
        glm::vec2 node;
        glm::uvec2 size;
        float aspect;
    };
    // The aspect comes from the clamped size, not from the node. In the tall case 40 is raised to
    // 64 and 2000 lowered to 1536, giving about 0.042, where the node itself would give 0.02. The
    // wide case also shows that the half pixel of 1200.5 is dropped.
    const Case cases[] = {
        {{640.0f, 640.0f}, {640, 640}, 1.0f},             // square
        {{1200.5f, 300.0f}, {1200, 300}, 4.0f},           // wide
        {{40.0f, 2000.0f}, {64, 1536}, 64.0f / 1536.0f},  // tall, clamped on both sides
    };
    for (const Case& c : cases) {
        const glm::uvec2 size = preview::target_size(c.node);
        EXPECT_EQ(size, c.size);
        EXPECT_FLOAT_EQ(preview::target_aspect(size), c.aspect);
        // The projection built with that aspect keeps a unit square square on screen.
        engine::PerspectiveProjection projection = preview::preview_projection();
        projection.aspect_ratio = preview::target_aspect(size);
        const glm::mat4 m = engine::projection_matrix(projection, glm::vec2(0.0f));
        // The two diagonal entries are the horizontal and vertical scales, so multiplying each by
        // its pixel count gives the size of one unit on screen. At 1200 x 300 the horizontal scale
        // is a quarter of the vertical one, and 1200 / 4 = 300 makes them equal. The tolerance is
        // relative, one thousandth of the vertical size.
        EXPECT_NEAR(m[0][0] * static_cast<float>(size.x), m[1][1] * static_cast<float>(size.y),
                    1e-3f * m[1][1] * static_cast<float>(size.y));
    }
}

TEST(preview_held, the_item_and_pose_follow_view_class_and_gear) {
    // The base case is class 1 in both the profile and the run, outside a run. The blade, archer
    // and geared inputs are copies that override only what they test.
    preview::HeldInputs menu;
    menu.profile_class = 1;
    menu.run_class = 1;
    EXPECT_EQ(preview::held_choice(menu).key, "sword");

    preview::HeldInputs blade = menu;
    blade.leather_blade = true;
    EXPECT_EQ(preview::held_choice(blade).key, "diamond_sword");
    // The leather_blade flag is still set here, but it turns only the sword of class 1 into a
    // diamond one; class 3 keeps its pickaxe.
    blade.profile_class = 3;
    EXPECT_EQ(preview::held_choice(blade).key, "class_iron_pickaxe");

    preview::HeldInputs archer = menu;
    archer.profile_class = 4;
    archer.granted_upgrade = 9;
    const preview::HeldChoice bow = preview::held_choice(archer);
    EXPECT_EQ(bow.key, "class_bow");
    EXPECT_EQ(bow.pose, 4u);

    preview::HeldInputs geared = menu;
    geared.gear_weapon = "class_iron_sword";
    EXPECT_EQ(preview::held_choice(geared).key, "class_iron_sword");
    geared.started = true;
    geared.run_class = 2;  // another class's run keeps its own item
    EXPECT_EQ(preview::held_choice(geared).key, "sword");

    preview::HeldInputs results;
    // In the results view the slot of the run picks the item: slot 3 gives the spear and pose 3,
    // with class, upgrade and gear left at their defaults.
    results.results_view = true;
    results.started = true;
    results.run_slot = 3;
    const preview::HeldChoice spear = preview::held_choice(results);
    EXPECT_EQ(spear.key, "spear_held");
    EXPECT_EQ(spear.pose, 3u);
}

TEST(preview_held, a_slot_or_upgrade_past_its_table_stops) {
    preview::HeldInputs results;
    results.results_view = true;
    // An index equal to the length is the first one refused, so the last valid slot is 119 and,
    // below, the last valid upgrade is 134. held_choice ends the process instead of falling back
    // to another item, which is why both calls run inside EXPECT_EXIT, in a child process whose
    // error output is matched against the message.
    results.run_slot = 120;
    EXPECT_EXIT(preview::held_choice(results), testing::ExitedWithCode(3),
                "index out of bounds: the len is 120 but the index is 120");
    preview::HeldInputs menu;
    menu.granted_upgrade = 135;
    EXPECT_EXIT(preview::held_choice(menu), testing::ExitedWithCode(3),
                "index out of bounds: the len is 135 but the index is 135");
}

TEST(preview_held, the_hand_transform_moves_slim_arms_inward) {
    // The second argument selects the slim arm. The wide arm puts the item at x = 1/16 and the
    // slim one at 1/32, half as far out.
    const engine::Transform wide = preview::held_item_transform("class_iron_sword", false);
    EXPECT_NEAR(wide.translation.x, 0.0625f, 1e-6f);
    EXPECT_NEAR(wide.translation.y, -0.59375f, 1e-6f);
    EXPECT_NEAR(wide.translation.z, -0.375f, 1e-6f);
    EXPECT_NEAR(wide.scale.x, 0.85f, 1e-6f);
    EXPECT_NEAR(preview::held_item_transform("class_iron_sword", true).translation.x, 0.03125f, 1e-6f);
}

TEST(preview_parts, skins_and_armour_need_their_own_sizes) {
    // The two kinds of sheet need different sizes: a skin must be 64 x 64 and is refused at 64 x
    // 32, while armour must be 64 x 32 and is refused at 64 x 64. A refusal yields no meshes at
    // all, not a partial set.
    EXPECT_FALSE(preview::skin_part_meshes(false, engine::Image::filled(64, 32, {255, 255, 255, 255})));
    const auto skin = preview::skin_part_meshes(false, engine::Image::filled(64, 64, {200, 150, 100, 255}));
    ASSERT_TRUE(skin);
    EXPECT_EQ(skin->size(), 6u);
    EXPECT_FALSE(preview::armour_part_meshes(0, engine::Image::filled(64, 64, {255, 255, 255, 255})));
    const engine::Image armour = engine::Image::filled(64, 32, {255, 255, 255, 255});
    // The body parts each armour group covers, in the order they are returned. Groups overlap:
    // part 1 lies in groups 2 and 3, and parts 2 and 3 lie in groups 1 and 2, so one body part can
    // carry two overlays.
    const std::vector<std::vector<std::uint64_t>> covered{{0}, {2, 3}, {1, 2, 3}, {1, 4, 5}};
    for (std::uint64_t group = 0; group < 4; ++group) {
        const auto parts = preview::armour_part_meshes(group, armour);
        ASSERT_TRUE(parts);
        std::vector<std::uint64_t> indices;
        for (const auto& part : *parts) indices.push_back(part.index);
        EXPECT_EQ(indices, covered[group]) << "group " << group;
    }
    // Group 2 reads a sheet of its own, so one tier can need two textures. The worn armour test
    // below loads them one after the other for this reason.
    EXPECT_EQ(preview::armour_texture_key(2, "iron"), "gear_pants_iron");
    EXPECT_EQ(preview::armour_texture_key(0, "iron"), "gear_armor_iron");
    EXPECT_EQ(preview::tier_name(5), "diamond");
}

TEST(preview_skin, keys_tell_skins_apart_and_thin_custom_skins_are_refused) {
    // Skin 2 takes the class into its key and skin 1 does not: for class 5 they give 105 and 1.
    EXPECT_EQ(preview::skin_key(2, 5, nullptr, false), 105u);
    EXPECT_EQ(preview::skin_key(1, 5, nullptr, false), 1u);
    // 64 * 64 pixels of 4 bytes each make 16384; the alpha of pixel p sits at p * 4 + 3.
    std::vector<std::uint8_t> custom(16384, 0);
    // Leaves the skin one pixel short. These 127 pixels have alpha 128, which already counts as
    // covered, and the 128th pixel set further down makes the skin usable.
    for (std::size_t p = 0; p < 127; ++p) custom[p * 4 + 3] = 128;
    EXPECT_FALSE(preview::custom_skin_usable(custom));
    const std::uint64_t first = preview::skin_key(3, 1, &custom, false);
    custom[127 * 4 + 3] = 200;
    EXPECT_TRUE(preview::custom_skin_usable(custom));
    const std::uint64_t second = preview::skin_key(3, 1, &custom, false);
    // The key depends on the pixels themselves: one changed alpha byte is enough, so an edited
    // skin is not taken for the earlier one.
    EXPECT_NE(first, second);
    // The marker bit keeps custom keys apart from small ones such as 1 and 105, and the slim flag
    // changes the key even when the pixels are the same.
    EXPECT_NE(first & preview::CUSTOM_SKIN_BIT, 0u);
    EXPECT_NE(preview::skin_key(3, 1, &custom, true), second);
}

// --- the atlas copy -------------------------------------------------------------------------

engine::Image numbered(std::uint32_t w, std::uint32_t h) {
    // Red holds the column and green the row, so a copied texel tells where it came from. The cast
    // to a byte would wrap from 256 on; the largest image built here is 64 x 64.
    engine::Image image = engine::Image::filled(w, h, {0, 0, 0, 255});
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            image.set_pixel(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255});
    return image;
}

TEST(class_models_icons, atlas_tiles_take_the_top_square_scaled_by_width) {
    struct Case {
        std::uint32_t w, h;
        bool copied;
        std::uint32_t step;  // source texels per atlas texel
    };
    const Case cases[] = {{16, 16, true, 1},
                          {16, 32, true, 1},
                          {32, 32, true, 2},
                          {8, 8, true, 0},
                          {32, 16, false, 0}};  // wider than tall: not available, never read past the last row
    for (const Case& c : cases) {
        // Room for two tiles of 16 x 16 RGBA texels side by side, 2048 bytes, all zero so that any
        // write can be seen.
        std::vector<std::uint8_t> atlas(2 * 16 * 16 * 4, 0);
        const bool copied = class_models::copy_atlas_tile(numbered(c.w, c.h), 1, 2, atlas);
        EXPECT_EQ(copied, c.copied) << c.w << "x" << c.h;
        // An atlas row spans both tiles, 32 texels, so this is texel 15 * 32 + 31 = 511 at byte
        // 2044, the very last one.
        const std::size_t at = (15 * 32 + 16 + 15) * 4;  // row 15, column 15 of tile 1
        if (!c.copied) {
            // A refused image must leave the atlas wholly unchanged, not half written.
            EXPECT_EQ(atlas, std::vector<std::uint8_t>(atlas.size(), 0));
            continue;
        }
        // Step 0 marks a source smaller than a tile, whose texels repeat: 15 * 8 / 16 = 7 in whole
        // numbers. A 32 x 32 source gives 15 * 2 = 30. The 16 x 32 source still gives row 15,
        // which shows that its lower half is not squeezed in.
        const std::uint32_t expected = c.step == 0 ? 15 * c.w / 16 : 15 * c.step;
        EXPECT_EQ(atlas[at], expected);
        EXPECT_EQ(atlas[at + 1], expected);
        EXPECT_EQ(atlas[0], 0);  // tile 0 untouched
    }
    engine::Image short_data = numbered(16, 16);
    // The size still says 16 x 16, which takes 1024 bytes, but only 100 are there. The copy must
    // check the data as well as the dimensions.
    short_data.data.resize(100);
    std::vector<std::uint8_t> atlas(16 * 16 * 4, 0);
    EXPECT_FALSE(class_models::copy_atlas_tile(short_data, 0, 1, atlas));
    EXPECT_FALSE(class_models::copy_atlas_tile(numbered(16, 16), 1, 1, atlas));  // no such tile
}

// Every import key the block-shaped entries name, with a loaded 16 x 16 image.
texture_lookup::Textures all_model_textures(engine::Assets<engine::Image>& images) {
    texture_lookup::Textures icons;
    // A texture named by more than one entry is added only once, so the size of the table counts
    // distinct keys, which the next test relies on.
    for (const auto& [key, entry] : class_models::MODELS.get())
        if (entry.needs_model_projection)
            for (const auto& [path, import_key] : entry.atlas_keys)
                if (!texture_lookup::has(icons, import_key)) icons.set(import_key, images.add(numbered(16, 16)));
    return icons;
}

TEST(class_models_icons, render_icons_waits_for_textures_then_adds_every_atlas_once) {
    engine::Assets<engine::Image> images;
    texture_lookup::Textures none;
    EXPECT_FALSE(class_models::render_icons(none, images));
    EXPECT_TRUE(none.empty());

    texture_lookup::Textures icons = all_model_textures(images);
    // Counted before any atlas is made, so atlases added by the incomplete call below still fall
    // into the final difference.
    const std::size_t textures = icons.size();
    const std::string wide_key = class_models::find("class_anvil")->atlas_keys.begin()->second;
    // Kept so that the good texture can be put back after both failure cases.
    const engine::Handle<engine::Image> kept = texture_lookup::require(icons, wide_key);
    icons.set(wide_key, engine::Handle<engine::Image>{});  // not loaded yet: the anvil waits
    EXPECT_FALSE(class_models::render_icons(icons, images));
    EXPECT_FALSE(texture_lookup::has(icons, "class_anvil_atlas"));
    icons.set(wide_key, images.add(numbered(32, 16)));  // wider than tall: never usable
    // Waiting cannot mend a loaded texture of the wrong shape, so this case ends the process where
    // a missing one only returns false. The call runs in a child process, so the tables here stay
    // as they were and the test can go on.
    EXPECT_EXIT(class_models::render_icons(icons, images), testing::ExitedWithCode(support::STOP_EXIT_CODE),
                "Verified model textures: " + wide_key + " of class_anvil is 32 x 16, wider than tall");
    icons.set(wide_key, kept);

    EXPECT_TRUE(class_models::render_icons(icons, images));
    std::size_t atlases = 0;
    for (const auto& [key, entry] : class_models::MODELS.get()) atlases += entry.needs_model_projection ? 1 : 0;
    EXPECT_EQ(atlases, 26u);
    // Each of the 26 entries adds two keys, its atlas and its finished icon: "class_tnt_atlas" and
    // "class_tnt", for example.
    EXPECT_EQ(icons.size(), textures + 2 * atlases);
    const engine::Image* tnt = images.get(texture_lookup::require(icons, "class_tnt_atlas"));
    ASSERT_NE(tnt, nullptr);
    // 48 x 16 is three tiles of 16 x 16 in a row.
    EXPECT_EQ(tnt->width, 48u);
    EXPECT_EQ(tnt->height, 16u);
    const engine::Image* icon = images.get(texture_lookup::require(icons, "class_tnt"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 64u);
    EXPECT_NE(icon->pixel(32, 32)[3], 0);  // the cube covers the middle
    EXPECT_EQ(icon->pixel(0, 0)[3], 0);
    // Comparing the whole table, not just its size, shows that a second call neither adds a key
    // nor swaps an image for a new one.
    const texture_lookup::Textures before = icons;
    EXPECT_TRUE(class_models::render_icons(icons, images));
    EXPECT_EQ(icons, before);
}

// --- the scene system on in-memory stores ---------------------------------------------------

struct SceneFixture {
    engine::World world;
    // The cache receives a copy, so a test can take a texture out of the cache and later put this
    // full set back.
    texture_lookup::Textures icons;

    SceneFixture() {
        // This reference is used again after more resources go in, so it relies on insert_resource
        // leaving earlier resources in place.
        auto& images = world.insert_resource(engine::Assets<engine::Image>{});
        world.insert_resource(engine::Assets<engine::Mesh>{});
        world.insert_resource(engine::Assets<engine::StandardMaterial>{});
        world.insert_resource(preview::Preview{});
        world.insert_resource(profile::ProfileStore{profile::default_profile(), std::nullopt, true});
        world.insert_resource(combat::RunState{});
        world.insert_resource(hud::UiState{});
        // The sheets have the sizes the mesh builders accept, 64 x 32 for armour and 64 x 64 for
        // skins; with other sizes no parts could be built.
        for (const char* key : {"leather_armor", "leather_pants"}) icons.set(key, images.add(numbered(64, 32)));
        for (const char* key : {"player", "player_tesmer"}) icons.set(key, images.add(numbered(64, 64)));
        icons.set("stone", images.add(numbered(16, 16)));
        icons.set("sword", images.add(numbered(16, 16)));
        hud::IconCache cache;
        cache.images = icons;
        world.insert_resource(std::move(cache));
    }
    preview::Preview& preview() { return world.resource<preview::Preview>(); }
    std::size_t count_limbs() { return world.query<const preview::PreviewLimb&>().count(); }
};

TEST(preview_scene, waits_for_the_leather_textures_then_builds_once_and_holds_the_sword) {
    SceneFixture f;
    // One missing leather sheet holds back the whole scene: neither limbs nor a target image may
    // appear.
    f.world.resource<hud::IconCache>().images.erase("leather_pants");
    preview::sync_preview_scene(f.world);
    EXPECT_EQ(f.count_limbs(), 0u);
    EXPECT_FALSE(f.preview().image.is_valid());

    f.world.resource<hud::IconCache>().images = f.icons;
    preview::sync_preview_scene(f.world);
    EXPECT_EQ(f.count_limbs(), 6u);
    EXPECT_EQ(f.world.query<const preview::PreviewCamera&>().count(), 1u);
    const engine::Image* target = f.world.resource<engine::Assets<engine::Image>>().get(f.preview().image);
    ASSERT_NE(target, nullptr);
    // The starting width, used as long as no interface node gives a size.
    EXPECT_EQ(target->width, 640u);
    EXPECT_FALSE(f.preview().ready);  // the held item comes on the next frame

    preview::sync_preview_scene(f.world);
    EXPECT_TRUE(f.preview().ready);
    // Still six, so the second call reused the body and did not build another.
    EXPECT_EQ(f.count_limbs(), 6u);
    std::size_t layered = 0;
    // The query passes over a limb without render layers, so the count must reach six to show that
    // each limb has them.
    for (auto [limb, layers] : f.world.query<const preview::PreviewLimb&, const engine::RenderLayers&>()) {
        ++layered;
        EXPECT_EQ(layers, engine::RenderLayers::layer(preview::RENDER_LAYER));
    }
    EXPECT_EQ(layered, 6u);
}

TEST(preview_scene, the_target_follows_the_shown_node_and_the_camera_keeps_its_aspect) {
    SceneFixture f;
    preview::sync_preview_scene(f.world);
    auto& ui = f.world.resource<hud::UiState>();
    // A started run with the equipment open is the inventory view, so the node marked
    // InventoryPreview below is the one to follow.
    ui.started = true;
    ui.equipment_open = true;
    engine::ComputedNode node;
    node.size = {300.0f, 600.0f};
    f.world.spawn(node, inventory::InventoryPreview{});
    preview::sync_preview_scene(f.world);
    const engine::Image* target = f.world.resource<engine::Assets<engine::Image>>().get(f.preview().image);
    ASSERT_NE(target, nullptr);
    // 300 x 600 lies within the clamping range and is taken as it is, which makes the aspect 300 /
    // 600 = 0.5.
    EXPECT_EQ(target->width, 300u);
    EXPECT_EQ(target->height, 600u);
    std::size_t cameras = 0;
    // The query is not limited to the preview, so the count of one also shows that resizing did
    // not spawn a second camera.
    for (auto [camera, projection] : f.world.query<const engine::Camera&, const engine::Projection&>()) {
        ++cameras;
        EXPECT_TRUE(camera.is_active);
        EXPECT_FLOAT_EQ(std::get<engine::PerspectiveProjection>(projection).aspect_ratio, 0.5f);
    }
    EXPECT_EQ(cameras, 1u);
}

TEST(preview_scene, a_block_item_waits_for_its_atlas_without_a_stand_in) {
    SceneFixture f;
    f.world.resource<profile::ProfileStore>().data.meta.archetype = 7;  // holds class_lightning_rod
    // A flat item such as the sword is ready on the second call, so the third one shows that the
    // wait is for the atlas and not the usual delay of one frame.
    preview::sync_preview_scene(f.world);
    preview::sync_preview_scene(f.world);
    preview::sync_preview_scene(f.world);
    EXPECT_FALSE(f.preview().ready);

    const std::string atlas = class_models::find("class_lightning_rod")->runtime_atlas;
    auto& images = f.world.resource<engine::Assets<engine::Image>>();
    f.world.resource<hud::IconCache>().images.set(atlas, images.add(numbered(32, 16)));
    preview::sync_preview_scene(f.world);
    EXPECT_TRUE(f.preview().ready);
}

// The textures and visibility of one armour group's overlays: those on the player's body in the
// world, and those on the preview that share their meshes.
struct Worn {
    std::vector<engine::Handle<engine::Image>> world, shown;
    // Holds the overlays of the world first and then those of the preview, so one check covers
    // both.
    std::vector<engine::Visibility> visibility;
};

// Gathers a group in two passes. The first finds the world overlays by their WornArmour group and
// remembers their meshes; the second takes the layered entities that reuse one of those meshes.
// The shared mesh is what ties a preview overlay to its group here, so the first pass has to
// finish before the second begins.
Worn worn_group(engine::World& world, std::uint64_t group) {
    const auto& materials = world.resource<engine::Assets<engine::StandardMaterial>>();
    const auto texture = [&](const engine::MeshMaterial3d& material) {
        const engine::StandardMaterial* m = materials.get(material.handle);
        // A missing material or texture becomes an empty handle, which equals none of the expected
        // images and so fails the comparison.
        return m && m->base_color_texture ? *m->base_color_texture : engine::Handle<engine::Image>{};
    };
    Worn worn;
    std::vector<engine::Handle<engine::Mesh>> meshes;
    for (auto [armour, mesh, material, visibility] :
         world.query<const preview::WornArmour&, const engine::Mesh3d&, const engine::MeshMaterial3d&,
                     const engine::Visibility&>()) {
        if (armour.group != group) continue;
        meshes.push_back(mesh.handle);
        worn.world.push_back(texture(material));
        worn.visibility.push_back(visibility);
    }
    for (auto [entity, mesh, material, visibility, layers] :
         world.query<engine::Entity, const engine::Mesh3d&, const engine::MeshMaterial3d&, const engine::Visibility&,
                     const engine::RenderLayers&>()) {
        // Entities with WornArmour were already taken in the first pass; without this test one
        // that also has render layers would be counted twice.
        if (world.has<preview::WornArmour>(entity) || std::ranges::find(meshes, mesh.handle) == meshes.end()) continue;
        worn.shown.push_back(texture(material));
        worn.visibility.push_back(visibility);
    }
    return worn;
}

TEST(preview_scene, worn_armour_takes_its_tier_once_loaded_and_hides_with_its_position) {
    SceneFixture f;
    // Parts 0 to 5 of a player's body in the world. The fixture has none, and the test needs
    // overlays there as well as on the preview.
    for (std::uint64_t part = 0; part < 6; ++part) f.world.spawn(engine::Transform::identity(), gameplay::Limb{part});
    auto& meta = f.world.resource<profile::ProfileStore>().data.meta;
    meta.archetype = 1;
    meta.class_gear.active_classes = {1};
    // The iron helm and the iron greaves of the Swordmaster, collected and worn.
    meta.class_gear.owned = meta.class_gear.equipped = {101020, 101420};
    preview::sync_preview_scene(f.world);
    preview::sync_preview_scene(f.world);

    // A reference into the cache, so each texture set below is there for the next
    // sync_preview_scene call.
    auto& icons = f.world.resource<hud::IconCache>().images;
    const auto leather_armor = texture_lookup::require(icons, "leather_armor");
    const auto leather_pants = texture_lookup::require(icons, "leather_pants");
    // Both lists must hold something, because counting matches in an empty list gives 0 == 0 and
    // would pass with no armour at all.
    const auto all_are = [](const Worn& worn, engine::Handle<engine::Image> image) {
        return !worn.world.empty() && !worn.shown.empty() &&
               std::ranges::count(worn.world, image) == std::ssize(worn.world) &&
               std::ranges::count(worn.shown, image) == std::ssize(worn.shown);
    };
    // This holds for an empty list too, so it means something only next to an all_are check of the
    // same group.
    const auto all_shown = [](const Worn& worn, engine::Visibility visibility) {
        return std::ranges::count(worn.visibility, visibility) == std::ssize(worn.visibility);
    };
    // The iron textures are not loaded yet: the leather sets stay, shown, and are tried again.
    EXPECT_TRUE(all_are(worn_group(f.world, 0), leather_armor));
    EXPECT_TRUE(all_are(worn_group(f.world, 2), leather_pants));
    EXPECT_TRUE(all_shown(worn_group(f.world, 0), engine::Visibility::Inherited));

    auto& images = f.world.resource<engine::Assets<engine::Image>>();
    const auto iron_armor = images.add(numbered(64, 32));
    icons.set("gear_armor_iron", iron_armor);
    preview::sync_preview_scene(f.world);
    EXPECT_TRUE(all_are(worn_group(f.world, 0), iron_armor));
    EXPECT_TRUE(all_are(worn_group(f.world, 2), leather_pants));  // leggings wait for their own texture

    const auto iron_pants = images.add(numbered(64, 32));
    icons.set("gear_pants_iron", iron_pants);
    preview::sync_preview_scene(f.world);
    EXPECT_TRUE(all_are(worn_group(f.world, 2), iron_pants));

    meta.class_gear.hidden_slots.push_back({1, 0});  // the helm's appearance hidden
    preview::sync_preview_scene(f.world);
    EXPECT_TRUE(all_shown(worn_group(f.world, 0), engine::Visibility::Hidden));
    EXPECT_TRUE(all_shown(worn_group(f.world, 2), engine::Visibility::Inherited));
}

}  // namespace

namespace {

// The pixels the preview's body parts wear now.
std::vector<std::uint8_t> worn_pixels(engine::World& world) {
    // Returns on the first limb it meets, so one body part stands for the whole skin. A missing
    // material, texture or image gives an empty list, which the size check in the test below turns
    // into a failure.
    for (auto [limb, material] : world.query<const preview::PreviewLimb&, const engine::MeshMaterial3d&>()) {
        const auto* m = world.resource<engine::Assets<engine::StandardMaterial>>().get(material.handle);
        if (!m || !m->base_color_texture) return {};
        const engine::Image* image = world.resource<engine::Assets<engine::Image>>().get(*m->base_color_texture);
        return image ? image->data : std::vector<std::uint8_t>{};
    }
    return {};
}

TEST(preview_scene, the_class_skin_dresses_each_class_and_the_rest_wear_the_default) {
    std::vector<std::vector<std::uint8_t>> seen;
    for (std::uint64_t class_of = 0; class_of <= 9; ++class_of) {
        // A new world for each class, so that no skin, gear or held item carries over from the one
        // before.
        SceneFixture f;
        auto& meta = f.world.resource<profile::ProfileStore>().data.meta;
        // Class 0 means that none is chosen, so there is nothing to select.
        if (class_of > 0) class_progression::select_class(meta, class_of);
        meta.skin = 2;
        meta.archetype = class_of;
        preview::HeldInputs held;  // the class's starter item must be there for the held step
        // Filled from the same profile and run as the scene, so that held_choice names the item
        // this class will hold and its texture can be supplied beforehand.
        held.profile_class = class_of;
        held.run_class = f.world.resource<combat::RunState>().progress.class_of;
        held.granted_upgrade = class_progression::granted_upgrade(meta);
        held.gear_weapon = class_progression::gear_in_slot(meta);
        const std::string item = preview::held_choice(held).key;
        auto& images = f.world.resource<engine::Assets<engine::Image>>();
        // Supplies both the item's own key and the name item_model gives for it, as the two may
        // differ.
        for (const std::string& key : {item, held_items::item_model(item)})
            f.world.resource<hud::IconCache>().images.emplace(key, images.add(numbered(16, 16)));
        preview::sync_preview_scene(f.world);
        preview::sync_preview_scene(f.world);
        const std::vector<std::uint8_t> worn = worn_pixels(f.world);
        // 64 * 64 * 4 bytes. An empty answer from worn_pixels stops the test here, before any
        // comparison.
        ASSERT_EQ(worn.size(), 16384u) << class_of;
        const auto png = skins::class_skin_png(class_of);
        // Classes 0 and 1 have no skin of their own and wear the "player" texture unchanged.
        if (class_of < 2) {
            EXPECT_FALSE(png.has_value());
            EXPECT_EQ(worn, f.world.resource<engine::Assets<engine::Image>>()
                                .get(texture_lookup::require(f.icons, "player"))
                                ->data);
            continue;
        }
        ASSERT_TRUE(png.has_value()) << class_of;
        // The comparison is made on decoded pixels, as the PNG bytes themselves are compressed and
        // could not match what the limbs wear.
        const skins::SkinResult decoded = skins::decode_skin_png(std::vector<std::uint8_t>(png->begin(), png->end()));
        ASSERT_TRUE(decoded.has_value()) << class_of << ": " << decoded.error();
        EXPECT_FALSE(decoded->slim);
        EXPECT_EQ(worn, decoded->rgba) << class_of;
        // Each skin is compared with those seen before it, which covers every pair once: 8 * 7 / 2
        // = 28 comparisons.
        for (const auto& other : seen) EXPECT_NE(worn, other) << "class " << class_of << " looks like another";
        seen.push_back(worn);
    }
    // Classes 2 to 9 make eight; classes 0 and 1 leave the loop body before they are recorded.
    EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
