// The composer's frame pass over a stand-in image store: it waits for
// sources to load, makes each icon once, skips missing potions and keeps
// going when a recipe's sources do not fit together.

#include <gtest/gtest.h>

#include "../combat/combat_fixture.hpp"
#include "engine/time.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "run/physics.hpp"
#include "world/cartography.hpp"
#include "world/forest_map.hpp"

namespace {

using engine::Image;

// Fixture reserves a handle for each of these keys, so the list has to cover the sources behind
// RESULTS; a key left out would count as missing and its icon would not appear.
const char* const SOURCES[] = {
    "class_texture_item_tipped_arrow_head",
    "class_texture_item_tipped_arrow_base",
    "class_vine",
    "tnt",
    "tnt_top",
    "tnt_bottom",
    "leather_helmet",
    "leather_helmet_overlay",
    "leather_chestplate",
    "leather_chestplate_overlay",
    "leather_leggings",
    "leather_leggings_overlay",
    "leather_boots",
    "leather_boots_overlay",
    "iron_armor",
    "leather_armor_overlay",
    "iron_pants",
    "leather_pants_overlay",
    "shield_base",
    "chest",
    "poison",
    "potion_overlay",
    "class_potion",
    "class_splash_potion",
    "class_lingering_potion",
    "gear_potion",
    "thorns",
    "cactus_top",
};

const char* const RESULTS[] = {
    "class_tipped_arrow_icon",
    "class_vine_icon",
    "tnt_held",
    "leather_helmet_icon",
    "leather_chestplate_icon",
    "leather_leggings_icon",
    "leather_boots_icon",
    "leather_armor",
    "leather_pants",
    "shield_icon",
    "chest_icon",
    "poison_icon",
    "class_potion_icon",
    "class_splash_potion_icon",
    "class_lingering_potion_icon",
    "gear_potion_icon",
    "tnt_icon",
    "cactus_icon",
};

// A handle is reserved for each source key, so the cache knows the key whether or not the store
// has an image for it. This keeps two states apart: a missing key and an image that has not loaded
// yet.
struct Fixture {
    engine::Assets<Image> store;
    hud::IconCache cache;
    // Every source present; `loaded` decides whether its image is in the store yet.
    explicit Fixture(bool loaded) {
        for (const char* key : SOURCES) {
            const auto handle = store.reserve_handle();
            cache.images.set(key, handle);
            if (loaded) store.insert(handle.id, Image::filled(16, 16, {120, 120, 120, 255}));
        }
    }
    // Puts the image under the handle the cache already holds, so it also replaces one loaded
    // before; the test with different sizes relies on that.
    void load(const std::string& key, Image image) {
        store.insert(texture_lookup::require(cache.images, key).id, std::move(image));
    }
};

TEST(hud_icon_composer, waits_for_sources_then_makes_every_icon_exactly_once) {
    Fixture f(false);
    hud::compose_icons(f.cache, f.store);
    for (const char* key : RESULTS) EXPECT_FALSE(texture_lookup::has(f.cache.images, key)) << key;
    // Reserved handles do not count as stored images, so an empty store shows that the early pass
    // made nothing.
    EXPECT_TRUE(f.store.empty());

    for (const char* key : SOURCES) f.load(key, Image::filled(16, 16, {120, 120, 120, 255}));
    hud::compose_icons(f.cache, f.store);
    for (const char* key : RESULTS) EXPECT_TRUE(texture_lookup::has(f.cache.images, key)) << key;
    // From 16-pixel sources the held block comes out 48 wide, three times the source, while the
    // cube icon has a width of 64.
    EXPECT_EQ(f.store.get(texture_lookup::require(f.cache.images, "tnt_held"))->width, 48u);
    EXPECT_EQ(f.store.get(texture_lookup::require(f.cache.images, "tnt_icon"))->width, 64u);
    // The styles' own keys now show their composed icons.
    EXPECT_TRUE(texture_lookup::has(f.cache.images, "icon_smite_composed"));
    EXPECT_EQ(texture_lookup::require(f.cache.images, "icon_smite").id,
              texture_lookup::require(f.cache.images, "icon_smite_composed").id);

    // A second pass must change nothing. The store would grow if an icon were drawn again and
    // added, and the cache comparison would catch a key moved to another handle.
    const std::size_t images = f.store.size();
    const auto before = f.cache.images;
    hud::compose_icons(f.cache, f.store);
    EXPECT_EQ(f.store.size(), images);
    EXPECT_EQ(f.cache.images, before);
}

TEST(hud_icon_composer, each_potion_waits_for_its_own_texture_and_a_missing_one_is_skipped) {
    Fixture f(true);
    // Two ways for a source to be absent: gear_potion has no key at all, while class_potion gets a
    // handle whose image comes later. Once that image is there, the next pass makes its icon; the
    // splash potion does not wait for it.
    f.cache.images.erase("gear_potion");
    const auto late = f.store.reserve_handle();
    f.cache.images.set("class_potion", late);
    hud::compose_icons(f.cache, f.store);
    EXPECT_FALSE(texture_lookup::has(f.cache.images, "class_potion_icon"));
    EXPECT_TRUE(texture_lookup::has(f.cache.images, "class_splash_potion_icon"));
    EXPECT_FALSE(texture_lookup::has(f.cache.images, "gear_potion_icon"));
    f.store.insert(late.id, Image::filled(16, 16, {1, 2, 3, 255}));
    hud::compose_icons(f.cache, f.store);
    EXPECT_TRUE(texture_lookup::has(f.cache.images, "class_potion_icon"));
    EXPECT_FALSE(texture_lookup::has(f.cache.images, "gear_potion_icon"));
}

TEST(hud_icon_composer, sources_of_different_sizes_give_no_icon_and_no_stop) {
    Fixture f(true);
    // The 8-pixel images replace 16-pixel ones, so tnt_top no longer fits tnt, and the boots'
    // overlay no longer fits the boots.
    f.load("tnt_top", Image::filled(8, 8, {1, 2, 3, 255}));
    f.load("leather_boots_overlay", Image::filled(8, 8, {1, 2, 3, 255}));
    for (int frame = 0; frame < 3; ++frame) hud::compose_icons(f.cache, f.store);
    EXPECT_FALSE(texture_lookup::has(f.cache.images, "tnt_held"));
    EXPECT_FALSE(texture_lookup::has(f.cache.images, "leather_boots_icon"));
    EXPECT_TRUE(texture_lookup::has(f.cache.images, "tnt_icon"));  // the cube samples each face by its own size
    EXPECT_EQ(f.cache.unfinished, (std::set<std::string>{"leather_boots_icon", "tnt_held"}));
    // A failure is not final: with a fitting size the next pass makes the icon.
    f.load("tnt_top", Image::filled(16, 16, {1, 2, 3, 255}));
    hud::compose_icons(f.cache, f.store);
    EXPECT_TRUE(texture_lookup::has(f.cache.images, "tnt_held"));
}

TEST(hud_icon_composer, a_style_with_its_marker_is_left_alone) {
    Fixture f(true);
    const auto plain = f.store.add(Image::filled(16, 16, {5, 5, 5, 255}));
    f.cache.images.set("icon_smite", plain);
    // The key ending in _composed is the marker. Since it exists, icon_smite keeps its plain
    // image, while icon_renew has no marker and is composed in the same pass.
    f.cache.images.set("icon_smite_composed", plain);
    hud::compose_icons(f.cache, f.store);
    EXPECT_EQ(texture_lookup::require(f.cache.images, "icon_smite").id, plain.id);
    EXPECT_TRUE(texture_lookup::has(f.cache.images, "icon_renew_composed"));
}

TEST(hud_map, redraws_twenty_times_a_second_and_at_once_when_the_large_map_toggles) {
    hud::UiState ui;
    const glm::vec3 player(10.0f, 3.0f, -6.0f);
    // A new UiState is due for a redraw at once. The centre keeps the player's x and z but sets
    // the height to 0.
    auto first = hud::map_view_choice(ui, 0.016f, player);
    ASSERT_TRUE(first.redraw);
    EXPECT_EQ(first.centre, glm::vec3(10.0f, 0.0f, -6.0f));
    EXPECT_EQ(first.span, 48.0f);
    EXPECT_FALSE(hud::map_view_choice(ui, 0.016f, player).redraw);
    ui.large_map = true;
    // Just 0.001 seconds pass, so this redraw comes from the toggle and not from the timer. The
    // large map is centred on the origin instead of the player.
    auto large = hud::map_view_choice(ui, 0.001f, player);
    ASSERT_TRUE(large.redraw);
    EXPECT_TRUE(large.large);
    EXPECT_EQ(large.centre, glm::vec3(0.0f));
    EXPECT_EQ(large.span, 144.0f);
    // 0.04 seconds falls short of the 0.05 interval; another 0.011 makes 0.051 and the redraw is
    // due.
    EXPECT_FALSE(hud::map_view_choice(ui, 0.04f, player).redraw);
    EXPECT_TRUE(hud::map_view_choice(ui, 0.011f, player).redraw);
    ui.large_map = false;
    // map_zoom is half the span: 12 gives 24 across and 48 gives 96.
    for (const float zoom : {12.0f, 48.0f}) {
        ui.map_zoom = zoom;
        ui.map_timer = 0.0f;
        EXPECT_EQ(hud::map_view_choice(ui, 0.016f, player).span, 2.0f * zoom);
    }
}

}  // namespace

namespace {

// A world with the glade's layout, the HUD's icon cache and a run; the map
// textures are present but load only when asked.
struct MapWorld {
    engine::World world;
    engine::Handle<Image> map;
    explicit MapWorld() {
        physics::BlockWorld blocks;
        world.insert_resource(forest_map::generate_forest_map(blocks));
        world.insert_resource(hud::UiState{});
        const auto config = combat_fixture::config();
        world.insert_resource(combat_fixture::forest_state(config));
        world.insert_resource(engine::Time<>{});
        world.insert_resource(engine::Assets<Image>{});
        hud::IconCache cache;
        auto& store = world.resource<engine::Assets<Image>>();
        for (const std::string_view key : cartography::MAP_TEXTURES)
            cache.images.set(std::string(key), store.reserve_handle());
        // The map image is stored from the start, in a colour the tests use to tell an untouched
        // image from a drawn one.
        map = cache.map_image = store.add(Image::filled(512, 512, {1, 2, 3, 255}));
        world.insert_resource(std::move(cache));
    }
    void load_textures() {
        auto& store = world.resource<engine::Assets<Image>>();
        for (const auto& [key, handle] : world.resource<hud::IconCache>().images)
            if (!store.contains(handle.id)) store.insert(handle.id, Image::filled(4, 4, {90, 140, 60, 255}));
    }
    // The clock moves first so that the update sees this frame's step; 0.1 seconds is more than
    // the 0.05 interval.
    void frame(float dt) {
        world.resource<engine::Time<>>().advance_by(engine::duration_from_secs(dt));
        hud::update_map_image(world);
    }
    const Image& image() { return *world.resource<engine::Assets<Image>>().get(map); }
};

TEST(hud_map, nothing_is_drawn_until_the_block_textures_load) {
    MapWorld m;
    m.frame(0.1f);
    EXPECT_TRUE(m.world.resource<hud::IconCache>().map_pixels.empty());
    EXPECT_EQ(m.image().pixel(256, 256), (std::array<std::uint8_t, 4>{1, 2, 3, 255}));
    m.load_textures();
    m.frame(0.1f);
    // map_pixels is a 1152 x 1152 buffer at 4 bytes a pixel, 5308416 bytes, separate from the
    // 512-wide image on show.
    EXPECT_EQ(m.world.resource<hud::IconCache>().map_pixels.size(), std::size_t{1152} * 1152 * 4);
    EXPECT_NE(m.image().pixel(256, 256), (std::array<std::uint8_t, 4>{1, 2, 3, 255}));
    EXPECT_EQ(m.image().pixel(0, 0)[3], 0);  // the minimap is cut to its disc
    m.world.resource<hud::UiState>().large_map = true;
    m.frame(0.001f);
    EXPECT_EQ(m.world.resource<hud::UiState>().map_span, 144.0f);
    EXPECT_EQ(m.image().pixel(0, 0)[3], 255);  // the large map is square
}

}  // namespace
