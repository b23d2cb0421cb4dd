// The icon audit in the real game under the offscreen driver, and its key
// list and icon checks without a window.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/ui/ui_draw.hpp"
#include "engine/ui/ui_layout.hpp"
#include "headless_fixture.hpp"
#include "hud/game_font.hpp"
#include "hud/hud.hpp"
#include "validation/icon_audit.hpp"

namespace {

namespace fs = std::filesystem;

// Checks the icon audit from its single functions up to the whole run. The key lists, the icon and
// file name checks and the ability mappings are called directly, and the header page is laid out
// in a bare engine::World with the game font. The last test starts the real game with --icons-test
// and reads the files it exported. It derives the expected file names and page count from
// collect_icon_keys, the same list this first test examines, so the keys sampled here are what
// ties that list to fixed names.
TEST(icon_audit, key_list_is_sorted_distinct_and_covers_every_source) {
    const auto keys = icon_audit::collect_icon_keys();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // adjacent_find compares neighbours only, so it finds every duplicate just because the list is
    // sorted; binary_search below needs the same order.
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    for (const char* key : {"sword", "result_xp", "class_iron_hoe", "status_invisibility", "armor_half", "shield"})
        EXPECT_TRUE(std::binary_search(keys.begin(), keys.end(), std::string(key))) << key;
}

TEST(icon_audit, header_page_keys_are_the_upgrade_icons_and_seven_more_once_each) {
    const auto keys = icon_audit::header_keys();
    EXPECT_EQ(keys.size(), 106u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "snowball"), 1);
    // In a sorted list the ends are the smallest and the largest key, so a new key sorting before
    // amethyst or after wind fails here as well as in the count.
    EXPECT_EQ(keys.front(), "amethyst");
    EXPECT_EQ(keys.back(), "wind");
}

// Laid out with the game font, every tile of the header page lies inside the page, from
// a small window to a large one, and the tiles keep their full size where they fit; a
// caption too long for its tile breaks after an underscore.
TEST(icon_audit, header_page_shows_every_key_inside_the_window) {
    for (const glm::vec2 window :
         {glm::vec2(1024, 720), glm::vec2(1280, 800), glm::vec2(1920, 1080), glm::vec2(2560, 1440)}) {
        engine::World world;
        engine::Assets<engine::Image> images;
        hud::IconCache icons;
        icons.font = game_font::load(world);
        // One flat grey image per key is enough, because the checks below read tile rectangles and
        // captions, not pixels.
        for (const std::string& key : icon_audit::header_keys())
            icons.images.emplace(key, images.add(engine::Image::filled(4, 4, {200, 200, 200, 255})));
        world.insert_resource(engine::UiViewport{window, 1.0f});
        engine::CommandQueue queue;
        engine::Commands commands(world, queue);
        icon_audit::build_audit_header(commands, icons, window);
        // The header is built through the command queue, so it has to be applied before the layout
        // runs; the layout in turn provides the rectangles and line widths read below.
        queue.apply(world);
        engine::update_ui_layout(world);

        // A first line as wide as the key up to one of its underscores, drawn alone.
        const auto breaks_after_an_underscore = [&](const engine::Text& caption, float first_line) {
            const std::string key = caption.full_text();
            // For "class_iron_hoe" the prefixes tried are "class_" and "class_iron_", each with
            // its underscore, as the break falls after it.
            for (std::size_t at = key.find('_'); at != std::string::npos; at = key.find('_', at + 1)) {
                engine::Text prefix = caption;
                prefix.spans.front().text = key.substr(0, at + 1);
                // Without wrapping, the prefix stays on one line and its size is the full width to
                // compare with the caption's first line.
                prefix.linebreak = engine::LineBreak::NoWrap;
                const auto alone = engine::layout_text(prefix, world.resource<engine::Assets<engine::Font>>(), nullptr,
                                                       1.0f, std::nullopt);
                if (std::abs(alone.size.x - first_line) < 0.75f) return true;
            }
            return false;
        };
        std::size_t tiles = 0;
        std::size_t wrapped = 0;
        for (auto [entity, image] : world.query<engine::Entity, const engine::ImageNode&>()) {
            (void)image;
            // Tiles are found through their images: the parent of each ImageNode is taken as a
            // tile, so the total below is right only with one image per tile.
            const engine::Entity tile = world.parent_of(entity);
            const engine::UiScreenRect r = engine::screen_rect(*world.get<engine::ComputedNode>(tile), nullptr);
            // The page keeps 32 units free at the right and the bottom, with half a unit of
            // tolerance: in a 1024 by 720 window a tile may reach 992.5 across and 688.5 down.
            EXPECT_LE(r.max.y, window.y - 32.0f + 0.5f) << "a tile falls off the page at " << window.x;
            EXPECT_LE(r.max.x, window.x - 32.0f + 0.5f);
            for (const engine::Entity part : world.children_of(tile)) {
                // A tile's children include its image, which has no text layout and is passed over
                // here.
                if (const auto* text = world.get<engine::TextLayoutInfo>(part)) {
                    const engine::Text& caption = *world.get<engine::Text>(part);
                    const std::string key = caption.full_text();
                    EXPECT_LE(text->size.x, r.max.x - r.min.x) << key << " is wider than its tile";
                    if (text->line_widths.size() > 1) {
                        ++wrapped;
                        EXPECT_TRUE(breaks_after_an_underscore(caption, text->line_widths.front()))
                            << key << " breaks inside a word at " << window.x;
                    }
                }
            }
            ++tiles;
        }
        // The checks in the loop would pass with no tiles at all, so the count proves that they
        // ran. The next line does the same for the check on line breaks, at each window size.
        EXPECT_EQ(tiles, 106u);
        EXPECT_GT(wrapped, 0u) << "no caption takes two lines at " << window.x;
    }
    EXPECT_FLOAT_EQ(icon_audit::header_grid({2560, 1440}, 106).scale, 1.0f);
}

TEST(icon_audit, blank_and_smoothed_icons_fail) {
    engine::Image clear = engine::Image::filled(2, 2, {9, 9, 9, 0});
    EXPECT_EQ(icon_audit::icon_fault("a", &clear), "a: empty icon");
    // A single pixel with alpha 1 of 255 makes the icon count as drawn, even in black; the colour
    // 9 with alpha 0 above did not. The image's default sampler is accepted too.
    clear.set_pixel(1, 1, {0, 0, 0, 1});
    EXPECT_EQ(icon_audit::icon_fault("a", &clear), std::nullopt);
    engine::Image smooth = clear;
    smooth.sampler = engine::ImageSampler::with(engine::SamplerDescriptor::linear());
    EXPECT_EQ(icon_audit::icon_fault("b", &smooth), "b: pixel sampling");
    smooth.sampler = engine::ImageSampler::with(engine::SamplerDescriptor::nearest());
    EXPECT_EQ(icon_audit::icon_fault("b", &smooth), std::nullopt);
    engine::Image none = clear;
    none.data.clear();
    // An image whose pixel data is gone and a null image both give the bare key, with no reason
    // after it.
    EXPECT_EQ(icon_audit::icon_fault("c", &none), "c");
    EXPECT_EQ(icon_audit::icon_fault("d", nullptr), "d");
}

// Keys name their PNG files; a game file's key must not reach out of the export folder.
TEST(icon_audit, only_plain_keys_name_an_exported_file) {
    for (const char* key : {"sword", "result_xp", "leather_helmet", "a.b", "..x"})
        EXPECT_TRUE(icon_audit::is_file_name(key)) << key;
    // The NUL key is built with its length of 3, because a plain literal would stop at the NUL and
    // become "a", a key that is allowed. Dots are refused only where they are the whole name, so
    // "..x" passes above.
    for (const std::string& key : {std::string(), std::string("."), std::string(".."), std::string("../save"),
                                   std::string("gui/button"), std::string("a\\b"), std::string("a\0b", 3)})
        EXPECT_FALSE(icon_audit::is_file_name(key)) << key;
}

TEST(icon_audit, mappings_list_every_upgrade_and_talent) {
    const auto abilities = support::json::write(icon_audit::ability_mappings());
    std::size_t finisher = 0;
    for (auto at = abilities.find("\"Diamond Finisher\""); at != std::string::npos;
         at = abilities.find("\"Diamond Finisher\"", at + 1))
        ++finisher;
    EXPECT_EQ(finisher, 2u);
    // Finding 134 but not 135 fixes the end of the numbering, so an upgrade added as number 135
    // fails here until the test is changed.
    EXPECT_NE(abilities.find("\"upgrade\": 134"), std::string::npos);
    EXPECT_EQ(abilities.find("\"upgrade\": 135"), std::string::npos);
}

TEST(icon_audit, every_icon_is_exported_and_every_gallery_page_and_class_menu_captured) {
    headless_fixture::WindowedBase base("icon-audit");
    const auto outcome = headless_fixture::run(base.path / "TellwickDunmarrows", {"--icons-test"});
    // The test stops here on a failed run, with the game's error output as the message, instead of
    // listing each file that was not written.
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    const fs::path folder = base.path / "artifacts" / "icons";
    const auto keys = icon_audit::collect_icon_keys();
    // Rounds up to pages of 60 keys: 60 keys give 1 page and 61 give 2.
    const std::size_t pages = (keys.size() + 59) / 60;
    EXPECT_NE(outcome.err.find("ALL_ICONS_NATIVE_PASSED " + std::to_string(keys.size()) + " keys, " +
                               std::to_string(pages) + " pages"),
              std::string::npos)
        << outcome.err;
    for (const std::string& key : keys) EXPECT_TRUE(fs::exists(folder / (key + ".png"))) << key;
    for (std::size_t p = 1; p <= pages; ++p)
        EXPECT_TRUE(fs::exists(folder / ("gallery-" + std::to_string(p) + ".png"))) << p;
    // The scene numbers run on from one class to the next, 0 to 3 and then 4 and 5, which makes
    // the six scenes that audit.json must state below.
    for (const char* scene : {"brewer-menu-0.png", "brewer-menu-1.png", "brewer-menu-2.png", "brewer-menu-3.png",
                              "treasure-hunter-4.png", "treasure-hunter-5.png"})
        EXPECT_TRUE(fs::exists(folder / scene)) << scene;
    const std::string audit = headless_fixture::read_file(folder / "audit.json");
    EXPECT_NE(audit.find("\"passed\": true"), std::string::npos);
    EXPECT_NE(audit.find("\"class_menu_scenes\": 6"), std::string::npos);
    EXPECT_NE(audit.find("\"gallery_pages\": " + std::to_string(pages)), std::string::npos);
    EXPECT_TRUE(fs::exists(folder / "mappings.json"));
    EXPECT_FALSE(headless_fixture::files_below(folder / "ui").empty());
}

}  // namespace
