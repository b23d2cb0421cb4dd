/*
 * Tests the parts the armory pages are built from. The kit tests queue widgets under one parent
 * node, apply the queue and then read the components that were spawned. The others call functions
 * that turn sizes, offsets or texts into plain results, for the text steps, the scroll thumb, the
 * menu scale and the ability tooltip, and need no world.
 */
#include <gtest/gtest.h>

#include "armory/ability_tooltip.hpp"
#include "armory/armory.hpp"
#include "armory/armory_interaction.hpp"
#include "armory/armory_view.hpp"
#include "armory_fixture.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_draw.hpp"

namespace {

using armory::ArmoryAction;

// Commands work on the world and the queue, and the icon cache is made from the images, so those
// members are declared first. Nothing spawned through commands can be read before
// queue.apply(world).
struct menu_widgets_kit : ::testing::Test {
    engine::World world;
    engine::Assets<engine::Image> images;
    hud::IconCache icons = armory_fixture::icons(images);
    engine::CommandQueue queue;
    engine::Commands commands{world, queue};
    engine::Entity parent = world.spawn(engine::Node{});

    std::string text_of(engine::Entity e) { return world.get<engine::Text>(e)->full_text(); }
    engine::Entity first_child(engine::Entity e) { return world.children_of(e).front(); }
};

TEST(menu_widgets, text_sizes_follow_the_menu_steps) {
    // Sizes in the table move up one step, and 16.9 gets the 18 that belongs to 16. Sizes outside
    // it, even a negative one, come back unchanged.
    const std::vector<std::pair<float, float>> cases{{12, 14}, {14, 16}, {16, 18},    {18, 20}, {20, 24}, {24, 28},
                                                     {32, 40}, {48, 56}, {16.9f, 18}, {13, 13}, {22, 22}, {-3, -3}};
    for (auto [asked, shown] : cases) EXPECT_EQ(armory_view::shown_text_size(asked), shown) << asked;
}

TEST_F(menu_widgets_kit, digits_are_grouped_except_in_the_players_name) {
    const auto text = armory_view::spawn_menu_text(commands, parent, icons, "Kills 12345", 16, armory_view::LABEL);
    const auto name =
        armory_view::spawn_menu_button(commands, parent, icons, "Ace 2024", ArmoryAction::of(ArmoryAction::Name), true);
    const auto title = armory_view::spawn_name_text(commands, parent, icons, "Ace 2024", 24, armory_view::LABEL);
    const auto other = armory_view::spawn_menu_button(commands, parent, icons, "Pay 12345",
                                                      ArmoryAction::of(ArmoryAction::Select, 1), true);
    queue.apply(world);
    EXPECT_EQ(text_of(text), "Kills 12,345");
    EXPECT_TRUE(world.has<armory_view::MenuText>(text));
    EXPECT_EQ(text_of(first_child(name)), "Ace 2024");
    EXPECT_EQ(text_of(title), "Ace 2024");
    // A name can be of any width, so its text is marked to shrink instead of running over its
    // place.
    EXPECT_TRUE(world.get<engine::Text>(title)->shrink_to_fit);
    EXPECT_EQ(text_of(first_child(other)), "Pay 12,345");
}

TEST_F(menu_widgets_kit, a_disabled_button_is_greyed_but_keeps_its_action_and_start_reads_larger) {
    const auto off = armory_view::spawn_menu_button(commands, parent, icons, "Run options",
                                                    ArmoryAction::of(ArmoryAction::Options), false);
    const auto start = armory_view::spawn_menu_button(commands, parent, icons, "Start run",
                                                      ArmoryAction::of(ArmoryAction::Start), true);
    queue.apply(world);
    // A disabled button still carries its action, so code that reacts to a press has to look at
    // MenuEnabled too.
    EXPECT_EQ(*world.get<ArmoryAction>(off), ArmoryAction::of(ArmoryAction::Options));
    EXPECT_FALSE(world.get<armory::MenuEnabled>(off)->enabled);
    EXPECT_EQ(world.get<engine::ImageNode>(off)->color, engine::Color::srgb(0.42f, 0.42f, 0.42f));
    EXPECT_EQ(world.get<engine::Text>(first_child(off))->spans[0].color, armory_view::LABEL_DISABLED);
    // 18 and 28 are shown sizes: the text steps tested above give them for 16 and 24.
    EXPECT_EQ(world.get<engine::Text>(first_child(off))->spans[0].font.font_size, 18.0f);
    EXPECT_EQ(world.get<engine::Text>(first_child(start))->spans[0].font.font_size, 28.0f);
}

TEST_F(menu_widgets_kit, progress_bars_clamp_and_scroll_panels_start_without_a_bar) {
    armory_view::spawn_progress_bar(commands, parent, 1.7f);
    armory_view::spawn_progress_bar(commands, parent, -0.3f);
    const auto area = armory_view::spawn_scroll_panel(commands, parent);
    queue.apply(world);
    const auto bars = world.children_of(parent);
    // The fill is the bar's first child, and its width is the clamped fraction: 1.7 gives 100 %
    // and -0.3 gives 0 %.
    EXPECT_EQ(world.get<engine::Node>(first_child(bars[0]))->width, engine::Val::percent(100));
    EXPECT_EQ(world.get<engine::Node>(first_child(bars[1]))->width, engine::Val::percent(0));
    EXPECT_TRUE(world.has<armory::ScrollArea>(area));
    std::size_t tracks = 0;
    for (auto [track, visibility] : world.query<const armory_view::MenuScrollTrack&, const engine::Visibility&>()) {
        ++tracks;
        EXPECT_EQ(track.area, area);
        EXPECT_EQ(visibility, engine::Visibility::Hidden);
    }
    EXPECT_EQ(tracks, 1u);
}

TEST(menu_widgets, scrollbars_show_only_for_taller_content_and_keep_a_usable_thumb) {
    // Content up to 2 taller than the view counts as fitting, so rounding doesn't bring up a
    // scrollbar.
    EXPECT_TRUE(armory::scroll_thumb(100, 102, 0, 1).hidden);
    EXPECT_FALSE(armory::scroll_thumb(100, 103, 0, 1).hidden);
    // The true share would be 100 / 2000 = 5 %, and is raised to 8 % so that the thumb can still
    // be grabbed.
    EXPECT_FLOAT_EQ(armory::scroll_thumb(100, 2000, 0, 1).height_percent, 8.0f);
    const auto end = armory::scroll_thumb(100, 400, 300, 1);
    // The furthest offset is 400 - 100 = 300, which puts the thumb's top at 300 / 400 = 75 %. An
    // offset of 900 is held to the same place.
    EXPECT_FLOAT_EQ(end.top_percent, 75.0f);
    EXPECT_FLOAT_EQ(armory::scroll_thumb(100, 400, 900, 1).top_percent, 75.0f);
}

TEST(armory_interaction, the_menu_scales_with_the_window_and_stays_within_1800) {
    struct Case {
        float w, h, factor;
        armory::MenuSize expected;
    };
    for (const Case& c : std::vector<Case>{{1920, 1080, 1, {1800, 1080, 1}},
                                           {3840, 2160, 1.5f, {1800, 1080, 2}},
                                           {700, 500, 1, {700, 500, 1}},
                                           {1280, 720, 1, {1280, 720, 1}}}) {
        const auto size = armory::menu_size(c.w, c.h, c.factor);
        EXPECT_EQ(size.width, c.expected.width) << c.w;
        EXPECT_EQ(size.height, c.expected.height) << c.w;
        EXPECT_FLOAT_EQ(size.scale, c.expected.scale) << c.w;
    }
}

TEST(ability_tooltip, the_panel_stays_inside_the_menu_frame_and_the_window) {
    using armory_view::TooltipGeometry;
    const auto at = [](glm::vec2 centre, glm::vec2 tile, float height) {
        return armory_view::tooltip_position(TooltipGeometry{{1920, 1080}, 1.0f, centre, tile, height});
    };
    // The frame is 1800 wide and centred in 1920, so it starts at 60 and x is measured from there.
    // This tile's left edge is at 1700 - 60 - 20 = 1620, and the panel opens to its left.
    EXPECT_FLOAT_EQ(at({1700, 500}, {40, 40}, 100).x, 1258.0f);
    // With room on the right the panel starts 12 past the tile's edge, at 72.
    EXPECT_FLOAT_EQ(at({100, 500}, {40, 40}, 100).x, 100 - 60 + 20 + 12);
    EXPECT_FLOAT_EQ(at({960, 500}, {3000, 40}, 100).x, 8.0f);
    EXPECT_FLOAT_EQ(at({960, 500}, {40, 40}, 20).y, 480.0f);
    // A height of 20 is counted as 80 here, which with the margin of 8 gives 992. A panel taller
    // than the window starts at the top margin instead.
    EXPECT_FLOAT_EQ(at({960, 1070}, {40, 40}, 20).y, 1080 - 80 - 8);
    EXPECT_FLOAT_EQ(at({960, 500}, {40, 40}, 5000).y, 8.0f);
}

TEST(ability_tooltip, the_text_keeps_three_paragraphs) {
    // Blank lines separate the paragraphs, and those after the third are dropped. Digits are
    // grouped as in other menu texts.
    EXPECT_EQ(armory_view::tooltip_text("a\n\nb\n\nc\n\nd\n\ne"), "a\n\nb\n\nc");
    EXPECT_EQ(armory_view::tooltip_text("one line 12345"), "one line 12,345");
}

}  // namespace
