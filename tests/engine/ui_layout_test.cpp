/*
 * Pins down the UI layout by exact pixel rectangles. A test fills a bare World with nodes, sets
 * the viewport through ui_world(), calls update_ui_layout() by hand and reads ComputedNode, whose
 * position is measured from the window's top left and not from the parent. The flexbox rules sit
 * in one table of single-container cases, which spawn_flat() turns into entities and expect_rect()
 * compares child by child. The tests after it cover nested automatic sizes, scaling, scrolling,
 * stacking order, visibility and transforms.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/prelude.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/ui_layout.hpp"

using namespace engine;

namespace {

// Top left corner and size in physical pixels, as ComputedNode stores them.
struct Rect {
    float x, y, w, h;
};

// One container at the window's top left with flat children; each case says
// where every child ends up.
struct FlatCase {
    std::string name;
    Node container;
    // children and expected pair up by index, so both need the same length and order.
    std::vector<Node> children;
    std::vector<Rect> expected;
};

Node sized(float w, float h) {
    Node n;
    n.width = Val::px(w);
    n.height = Val::px(h);
    return n;
}
// The change runs after both sizes are set, so it can replace them. Cases that want an automatic
// size pass 0 and then assign Val::auto_().
Node box(float w, float h, auto&& change) {
    Node n = sized(w, h);
    change(n);
    return n;
}

std::vector<Entity> spawn_flat(World& world, const FlatCase& c) {
    Entity root = world.spawn(c.container);
    std::vector<Entity> children;
    for (const Node& child : c.children) {
        Entity e = world.spawn(child);
        // Children join in list order, which is the order they take in the flow.
        world.add_child(root, e);
        children.push_back(e);
    }
    return children;
}

void expect_rect(const World& world, Entity e, Rect r, const std::string& what) {
    const ComputedNode* node = world.get<ComputedNode>(e);
    // A fatal assertion leaves only this helper, not the calling test. It keeps the reads below
    // from a null pointer.
    ASSERT_NE(node, nullptr) << what;
    // Floats can be compared exactly because the results land on whole pixels: a gap of 200 / 3
    // comes out as 67.
    EXPECT_EQ(node->position.x, r.x) << what;
    EXPECT_EQ(node->position.y, r.y) << what;
    EXPECT_EQ(node->size.x, r.w) << what;
    EXPECT_EQ(node->size.y, r.h) << what;
}

World& ui_world(World& world, float w = 800, float h = 600, float scale = 1.0f) {
    // Without an App nothing else supplies the viewport, which viewport units and the percentages
    // of root nodes are measured against.
    world.insert_resource(UiViewport{{w, h}, scale});
    return world;
}

}  // namespace

TEST(engine_ui_layout, flat_trees_follow_the_flexbox_rules) {
    const std::vector<FlatCase> cases =
        {
            {"row places children side by side",
             sized(300, 100),
             {sized(50, 20), sized(30, 40)},
             {{0, 0, 50, 20}, {50, 0, 30, 40}}},
            {"column stacks them",
             box(300, 100,
                 [](Node& n) {
                     n.flex_direction = FlexDirection::Column;
                     n.align_items = AlignItems::Start;
                 }),
             {sized(50, 20), sized(30, 40)},
             {{0, 0, 50, 20}, {0, 20, 30, 40}}},
            {"row reverse starts at the right",
             box(300, 100, [](Node& n) { n.flex_direction = FlexDirection::RowReverse; }),
             {sized(50, 20), sized(30, 40)},
             {{250, 0, 50, 20}, {220, 0, 30, 40}}},
            {"column reverse starts at the bottom",
             box(300, 100, [](Node& n) { n.flex_direction = FlexDirection::ColumnReverse; }),
             {sized(50, 20), sized(30, 40)},
             {{0, 80, 50, 20}, {0, 40, 30, 40}}},
            {"grow shares free space by factor",
             sized(300, 100),
             {box(0, 10,
                  [](Node& n) {
                      // An empty node with automatic width starts from 0, so all 300 pixels are
                      // free. The factors 1 and 2 split them into 100 and 200.
                      n.width = Val::auto_();
                      n.flex_grow = 1;
                  }),
              box(0, 10,
                  [](Node& n) {
                      n.width = Val::auto_();
                      n.flex_grow = 2;
                  })},
             {{0, 0, 100, 10}, {100, 0, 200, 10}}},
            {"grow starts from the basis",
             sized(300, 100),
             {box(100, 10, [](Node& n) { n.flex_grow = 1; }), box(0, 10,
                                                                  [](Node& n) {
                                                                      // The sibling starts from its width of 100 and this
                                                                      // one from 0, which leaves 200 free. Equal factors
                                                                      // add 100 to each, giving 200 and 100.
                                                                      n.flex_grow = 1;
                                                                      n.flex_basis = Val::px(0);
                                                                  })},
             {{0, 0, 200, 10}, {200, 0, 100, 10}}},
            {"shrink is weighted by basis",
             sized(300, 100),
             {sized(200, 10), sized(200, 10)},
             {{0, 0, 150, 10}, {150, 0, 150, 10}}},
            {"shrink zero keeps its size",
             sized(300, 100),
             {box(200, 10, [](Node& n) { n.flex_shrink = 0; }), sized(200, 10)},
             {{0, 0, 200, 10}, {200, 0, 100, 10}}},
            {"max width freezes a growing item",
             sized(300, 100),
             {box(0, 10,
                  [](Node& n) {
                      // Equal shares would be 150 each. This item stops at 50, and the remaining
                      // 250 goes to its sibling instead of staying empty.
                      n.flex_grow = 1;
                      n.max_width = Val::px(50);
                  }),
              box(0, 10, [](Node& n) { n.flex_grow = 1; })},
             {{0, 0, 50, 10}, {50, 0, 250, 10}}},
            {"min width stops shrinking",
             sized(300, 100),
             {box(200, 10, [](Node& n) { n.min_width = Val::px(180); }), sized(200, 10)},
             {{0, 0, 180, 10}, {180, 0, 120, 10}}},
            {"wrap moves items to a new line",
             box(100, 100,
                 [](Node& n) {
                     // 60 + 60 exceeds the width of 100, so the second child opens a new line,
                     // where the third still fits: 60 + 30 = 90.
                     n.flex_wrap = FlexWrap::Wrap;
                     n.align_content = AlignContent::Start;
                 }),
             {sized(60, 20), sized(60, 30), sized(30, 10)},
             {{0, 0, 60, 20}, {0, 20, 60, 30}, {60, 20, 30, 10}}},
            {"wrap reverse stacks lines from the bottom",
             box(100, 100,
                 [](Node& n) {
                     // Lines are stacked upwards, and FlexStart means the bottom edge here. The
                     // first line, 20 high, sits at y = 80, and the second, 30 high, at y = 50.
                     n.flex_wrap = FlexWrap::WrapReverse;
                     n.align_content = AlignContent::FlexStart;
                 }),
             {sized(60, 20), sized(60, 30)},
             {{0, 80, 60, 20}, {0, 50, 60, 30}}},
            {"justify flex end",
             box(300, 100, [](Node& n) { n.justify_content = JustifyContent::FlexEnd; }),
             {sized(50, 20), sized(50, 20)},
             {{200, 0, 50, 20}, {250, 0, 50, 20}}},
            {"justify end on a reversed row packs to the right",
             box(300, 100,
                 [](Node& n) {
                     // End names the right side even when the row runs backwards. FlexEnd would
                     // follow the row's direction and pack to the left.
                     n.justify_content = JustifyContent::End;
                     n.flex_direction = FlexDirection::RowReverse;
                 }),
             {sized(50, 20), sized(50, 20)},
             {{250, 0, 50, 20}, {200, 0, 50, 20}}},
            {"justify start on a reversed row packs to the left",
             box(300, 100,
                 [](Node& n) {
                     // Packing changes sides but the reversed order stays: the first child is at
                     // 50, right of the second at 0.
                     n.justify_content = JustifyContent::Start;
                     n.flex_direction = FlexDirection::RowReverse;
                 }),
             {sized(50, 20), sized(50, 20)},
             {{50, 0, 50, 20}, {0, 0, 50, 20}}},
            {"justify center",
             box(300, 100, [](Node& n) { n.justify_content = JustifyContent::Center; }),
             {sized(50, 20), sized(50, 20)},
             {{100, 0, 50, 20}, {150, 0, 50, 20}}},
            {"justify space between",
             box(300, 100, [](Node& n) { n.justify_content = JustifyContent::SpaceBetween; }),
             {sized(50, 20), sized(50, 20), sized(50, 20)},
             {{0, 0, 50, 20}, {125, 0, 50, 20}, {250, 0, 50, 20}}},
            {"justify space around",
             box(300, 100, [](Node& n) { n.justify_content = JustifyContent::SpaceAround; }),
             {sized(50, 20), sized(50, 20)},
             {{50, 0, 50, 20}, {200, 0, 50, 20}}},
            {"justify space evenly",
             box(300, 100, [](Node& n) { n.justify_content = JustifyContent::SpaceEvenly; }),
             {sized(50, 20), sized(50, 20)},
             {{67, 0, 50, 20}, {183, 0, 50, 20}}},
            {"justify space between with overflow starts at the start",
             box(100, 100, [](Node& n) { n.justify_content = JustifyContent::SpaceBetween; }),
             {box(80, 20, [](Node& n) { n.flex_shrink = 0; }), box(80, 20, [](Node& n) { n.flex_shrink = 0; })},
             {{0, 0, 80, 20}, {80, 0, 80, 20}}},
            {"align items start, end, center",
             box(300, 100, [](Node& n) { n.align_items = AlignItems::Center; }),
             {sized(50, 20), box(50, 20, [](Node& n) { n.align_self = AlignSelf::FlexStart; }),
              box(50, 20, [](Node& n) { n.align_self = AlignSelf::FlexEnd; }),
              box(50, 20, [](Node& n) { n.align_self = AlignSelf::Start; }),
              box(50, 20, [](Node& n) { n.align_self = AlignSelf::End; })},
             {{0, 40, 50, 20}, {50, 0, 50, 20}, {100, 80, 50, 20}, {150, 0, 50, 20}, {200, 80, 50, 20}}},
            {"justify default packs to the start",
             box(300, 100, [](Node& n) { n.justify_content = JustifyContent::Default; }),
             {sized(50, 20), sized(50, 20)},
             {{0, 0, 50, 20}, {50, 0, 50, 20}}},
            {"justify stretch packs to the start as flex items do not stretch",
             box(300, 100, [](Node& n) { n.justify_content = JustifyContent::Stretch; }),
             {sized(50, 20), sized(50, 20)},
             {{0, 0, 50, 20}, {50, 0, 50, 20}}},
            {"align items baseline lines up the bottoms",
             box(300, 100, [](Node& n) { n.align_items = AlignItems::Baseline; }),
             {box(50, 20, [](Node& n) { n.margin.bottom = Val::px(10); }), sized(50, 40),
              box(50, 10, [](Node& n) { n.align_self = AlignSelf::Center; })},
             {{0, 20, 50, 20}, {50, 0, 50, 40}, {100, 45, 50, 10}}},
            {"baseline margins make the line taller",
             box(100, 100,
                 [](Node& n) {
                     // A node's baseline is its bottom edge, without the margin. The first child
                     // reaches 10 + 20 = 30 above it and the second has 25 of margin below, so the
                     // line is 55 high, although neither child with its margins exceeds 35. The
                     // third child, too wide for this line, starts at y = 55.
                     n.flex_wrap = FlexWrap::Wrap;
                     n.align_content = AlignContent::Start;
                     n.align_items = AlignItems::Baseline;
                 }),
             {box(40, 20, [](Node& n) { n.margin.top = Val::px(10); }),
              box(40, 10, [](Node& n) { n.margin.bottom = Val::px(25); }), sized(60, 10)},
             {{0, 10, 40, 20}, {40, 20, 40, 10}, {0, 55, 60, 10}}},
            {"baseline in a column aligns to the start",
             box(300, 100,
                 [](Node& n) {
                     n.flex_direction = FlexDirection::Column;
                     // A column's cross axis is horizontal, where there is no common bottom edge
                     // to line up, so each child goes to x = 0.
                     n.align_items = AlignItems::Baseline;
                 }),
             {sized(50, 20), sized(30, 20)},
             {{0, 0, 50, 20}, {0, 20, 30, 20}}},
            {"align items default stretches",
             box(300, 100, [](Node& n) { n.align_items = AlignItems::Default; }),
             {box(50, 0, [](Node& n) { n.height = Val::auto_(); })},
             {{0, 0, 50, 100}}},
            {"stretch fills the line unless the cross size is set",
             sized(300, 100),
             {box(50, 0, [](Node& n) { n.height = Val::auto_(); }), sized(50, 20),
              box(50, 0,
                  [](Node& n) {
                      n.height = Val::auto_();
                      n.max_height = Val::px(70);
                  })},
             {{0, 0, 50, 100}, {50, 0, 50, 20}, {100, 0, 50, 70}}},
            {"align content center",
             box(100, 100,
                 [](Node& n) {
                     n.flex_wrap = FlexWrap::Wrap;
                     // Two lines of 20 leave 60 free, and half of it goes above the first: y = 30,
                     // then 50.
                     n.align_content = AlignContent::Center;
                 }),
             {sized(60, 20), sized(60, 20)},
             {{0, 30, 60, 20}, {0, 50, 60, 20}}},
            {"align content end",
             box(100, 100,
                 [](Node& n) {
                     n.flex_wrap = FlexWrap::Wrap;
                     n.align_content = AlignContent::FlexEnd;
                 }),
             {sized(60, 20), sized(60, 20)},
             {{0, 60, 60, 20}, {0, 80, 60, 20}}},
            {"align content end matches flex end without reversing",
             box(100, 100,
                 [](Node& n) {
                     n.flex_wrap = FlexWrap::Wrap;
                     // End would differ from FlexEnd only with reversed wrapping. Here both push
                     // the lines to the bottom.
                     n.align_content = AlignContent::End;
                 }),
             {sized(60, 20), sized(60, 20)},
             {{0, 60, 60, 20}, {0, 80, 60, 20}}},
            {"align content space between",
             box(100, 100,
                 [](Node& n) {
                     n.flex_wrap = FlexWrap::Wrap;
                     n.align_content = AlignContent::SpaceBetween;
                 }),
             {sized(60, 20), sized(60, 20)},
             {{0, 0, 60, 20}, {0, 80, 60, 20}}},
            {"align content space around",
             box(100, 100,
                 [](Node& n) {
                     n.flex_wrap = FlexWrap::Wrap;
                     // Each line gets 30 of the free 60, 15 on either side: the first starts at
                     // 15, the second at 15 + 20 + 30 = 65.
                     n.align_content = AlignContent::SpaceAround;
                 }),
             {sized(60, 20), sized(60, 20)},
             {{0, 15, 60, 20}, {0, 65, 60, 20}}},
            {"align content space evenly",
             box(100, 90,
                 [](Node& n) {
                     n.flex_wrap = FlexWrap::Wrap;
                     // 50 free pixels make three gaps of 16.67, and the second line lies at 16.67
                     // + 20 + 16.67 = 53.33. Rounding comes after the sum: gaps rounded to 17
                     // first would give 54.
                     n.align_content = AlignContent::SpaceEvenly;
                 }),
             {sized(60, 20), sized(60, 20)},
             {{0, 17, 60, 20}, {0, 53, 60, 20}}},
            {"align content stretch grows the lines",
             box(100, 100, [](Node& n) { n.flex_wrap = FlexWrap::Wrap; }),
             {box(60, 0, [](Node& n) { n.height = Val::auto_(); }), sized(60, 20)},
             {{0, 0, 60, 40}, {0, 40, 60, 20}}},
            {"percent sizes of the content box",
             box(200, 100, [](Node& n) { n.padding = UiRect::all(Val::px(10)); }),
             {box(0, 0,
                  [](Node& n) {
                      // The container's size includes its padding, so percentages refer to the 180
                      // x 80 inside it: half is 90 and a quarter is 20.
                      n.width = Val::percent(50);
                      n.height = Val::percent(25);
                  })},
             {{10, 10, 90, 20}}},
            {"viewport units",
             sized(800, 600),
             {box(0, 0,
                  [](Node& n) {
                      n.width = Val::vw(10);
                      n.height = Val::vh(10);
                  }),
              box(0, 0,
                  [](Node& n) {
                      // vmin takes the shorter side of the 800 x 600 viewport, 10% of 600 = 60,
                      // and vmax the longer one, 5% of 800 = 40.
                      n.width = Val::vmin(10);
                      n.height = Val::vmax(5);
                  })},
             {{0, 0, 80, 60}, {80, 0, 60, 40}}},
            {"min and max on the size",
             sized(300, 100),
             {box(10, 10, [](Node& n) { n.min_width = Val::px(40); }), box(90, 300,
                                                                           [](Node& n) {
                                                                               n.max_width = Val::px(60);
                                                                               n.max_height = Val::px(50);
                                                                           })},
             {{0, 0, 40, 10}, {40, 0, 60, 50}}},
            {"margins and padding",
             box(300, 100,
                 [](Node& n) {
                     // UiRect::px takes left, right, top, bottom. The first child starts at 2
                     // border + 5 padding + 3 margin = 10 across and 2 + 7 + 1 = 10 down. The
                     // second follows at 10 + 50 + 4 = 64 and, with no margin, at y = 9.
                     n.padding = UiRect::px(5, 0, 7, 0);
                     n.border = UiRect::all(Val::px(2));
                     n.align_items = AlignItems::Start;
                 }),
             {box(50, 20, [](Node& n) { n.margin = UiRect::px(3, 4, 1, 0); }), sized(10, 10)},
             {{10, 10, 50, 20}, {64, 9, 10, 10}}},
            {"reversed rows keep each margin on its own side",
             box(300, 100,
                 [](Node& n) {
                     // Margins keep their physical sides: the right margin of 10 puts the first
                     // child at 300 - 10 - 50 = 240. Mirrored margins would have put it at 250.
                     n.flex_direction = FlexDirection::RowReverse;
                     n.align_items = AlignItems::Start;
                 }),
             {box(50, 20, [](Node& n) { n.margin = UiRect::px(0, 10, 0, 0); }),
              box(50, 20, [](Node& n) { n.margin = UiRect::px(5, 0, 0, 0); })},
             {{240, 0, 50, 20}, {190, 0, 50, 20}}},
            {"automatic margins take the free space and centre across",
             sized(300, 100),
             {box(50, 20, [](Node& n) { n.margin = UiRect::all(Val::auto_()); }),
              box(50, 20, [](Node& n) { n.margin.left = Val::auto_(); })},
             {{67, 40, 50, 20}, {250, 0, 50, 20}}},
            {"gaps between items and lines",
             box(100, 100,
                 [](Node& n) {
                     // 40 + 10 + 40 = 90 fits into 100, and a third child with its gap would need
                     // 140. It wraps, and the row gap puts it at 20 + 5 = 25.
                     n.flex_wrap = FlexWrap::Wrap;
                     n.column_gap = Val::px(10);
                     n.row_gap = Val::px(5);
                     n.align_content = AlignContent::Start;
                 }),
             {sized(40, 20), sized(40, 20), sized(40, 20)},
             {{0, 0, 40, 20}, {50, 0, 40, 20}, {0, 25, 40, 20}}},
            {"display none takes no room",
             sized(300, 100),
             {sized(50, 20), box(50, 20, [](Node& n) { n.display = Display::None; }), sized(50, 20)},
             {{0, 0, 50, 20}, {0, 0, 0, 0}, {50, 0, 50, 20}}},
            {"absolute children leave the flow",
             box(300, 100, [](Node& n) { n.border = UiRect::all(Val::px(5)); }),
             {box(50, 20,
                  [](Node& n) {
                      // Offsets count from inside the container's border of 5, an area of 290 x
                      // 90. The right edge at 295 less 10 less the width of 50 gives x = 235, and
                      // 95 - 20 gives y = 75.
                      n.position_type = PositionType::Absolute;
                      n.right = Val::px(10);
                      n.bottom = Val::px(0);
                  }),
              box(0, 0,
                  [](Node& n) {
                      // Both side offsets are 0 and the width is automatic, so the node spans the
                      // full 290. 10% and 50% of 90 give 9 and 45, hence y = 5 + 9 = 14.
                      n.position_type = PositionType::Absolute;
                      n.left = Val::px(0);
                      n.right = Val::px(0);
                      n.top = Val::percent(10);
                      n.height = Val::percent(50);
                      // Needed because box() set the width to 0, and a set width would win over
                      // the two offsets.
                      n.width = Val::auto_();
                  }),
              sized(20, 20)},
             {{235, 75, 50, 20}, {5, 14, 290, 45}, {5, 5, 20, 20}}},
        };
    for (const FlatCase& c : cases) {
        // A new world for each case, as the roots of earlier cases would stay in the layout.
        World world;
        ui_world(world);
        std::vector<Entity> children = spawn_flat(world, c);
        update_ui_layout(world);
        ASSERT_EQ(children.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < children.size(); ++i)
            expect_rect(world, children[i], c.expected[i], c.name + " #" + std::to_string(i));
    }
}

TEST(engine_ui_layout, auto_sized_containers_wrap_their_content) {
    World world;
    ui_world(world);
    Node outer;
    outer.padding = UiRect::all(Val::px(4));
    outer.flex_direction = FlexDirection::Column;
    outer.left = Val::px(100);
    outer.top = Val::px(50);
    Entity root = world.spawn(outer);
    // A default node is a row that wraps its content: 30 + 40 = 70 wide and as high as its tallest
    // child, 25.
    Entity row = world.spawn(Node{});
    Entity a = world.spawn(sized(30, 10));
    Entity b = world.spawn(sized(40, 25));
    Entity below = world.spawn(sized(20, 5));
    world.add_child(root, row);
    world.add_child(row, a);
    world.add_child(row, b);
    world.add_child(root, below);
    // The column is as wide as its widest child, 70, plus 4 of padding on both sides, and 25 + 5 +
    // 8 = 38 high. left and top move it although it is not absolute, and its children move along.
    update_ui_layout(world);
    expect_rect(world, root, {100, 50, 78, 38}, "outer");
    expect_rect(world, row, {104, 54, 70, 25}, "row");
    expect_rect(world, b, {134, 54, 40, 25}, "b");
    expect_rect(world, below, {104, 79, 20, 5}, "below the row");
}

TEST(engine_ui_layout, scale_factor_and_interface_scale_multiply_pixel_lengths) {
    World world;
    ui_world(world, 400, 300, 2.0f);
    // Pixel lengths are multiplied by both factors, 2 * 1.5 = 3, so 100 becomes 300. Without this
    // resource, as in the other tests, the interface scale counts as 1.
    world.insert_resource(UiScale{1.5f});
    // The percentage ignores the interface scale: half of 300 logical pixels at window scale 2 is
    // 300. With the factor 3 it would be 450.
    Entity root = world.spawn(box(100, 0, [](Node& n) { n.height = Val::percent(50); }));
    update_ui_layout(world);
    expect_rect(world, root, {0, 0, 300, 300}, "root");
    EXPECT_FLOAT_EQ(world.get<ComputedNode>(root)->logical_size().x, 100.0f);
}

TEST(engine_ui_layout, scrolling_moves_the_children_within_the_content) {
    World world;
    ui_world(world);
    Entity list = world.spawn(box(100, 100,
                                  [](Node& n) {
                                      n.flex_direction = FlexDirection::Column;
                                      n.overflow = Overflow::scroll_y();
                                  }),
                              ScrollPosition{{0.0f, 30.0f}});
    std::vector<Entity> rows;
    for (int i = 0; i < 5; ++i) {
        // Five rows of 40 would otherwise shrink to 20 each to fit the list, and there would be
        // nothing to scroll.
        Entity row = world.spawn(box(100, 40, [](Node& n) { n.flex_shrink = 0; }));
        world.add_child(list, row);
        rows.push_back(row);
    }
    update_ui_layout(world);
    expect_rect(world, rows[0], {0, -30, 100, 40}, "first row scrolled up");
    // The content keeps its full height of 5 * 40 = 200, whatever the offset.
    EXPECT_EQ(world.get<ComputedNode>(list)->content_size, glm::vec2(100, 200));
    // Children of a scrolling node carry the clip of that node's box: the first row starts at -30
    // but shows only from 0.
    const CalculatedClip* clip = world.get<CalculatedClip>(rows[0]);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->min.y, 0.0f);
    EXPECT_EQ(clip->max.y, 100.0f);

    world.get_mut<ScrollPosition>(list)->offset.y = 500.0f;  // past the end
    update_ui_layout(world);
    // Layout writes the limited offset back: content 200 less the list's 100. The last row then
    // moves from 160 to 60.
    EXPECT_EQ(world.get<ScrollPosition>(list)->offset.y, 100.0f);
    expect_rect(world, rows[4], {0, 60, 100, 40}, "last row at the bottom");
}

TEST(engine_ui_layout, stack_orders_by_global_layer_then_sibling_z_index) {
    World world;
    ui_world(world);
    Entity back = world.spawn(sized(10, 10));
    Entity top_layer = world.spawn(sized(10, 10), GlobalZIndex{5});
    Entity a = world.spawn(sized(5, 5), ZIndex{2});
    Entity b = world.spawn(sized(5, 5));
    // A child of `back`, yet its global index lifts it out of the parent's place and above
    // top_layer.
    Entity lifted = world.spawn(sized(5, 5), GlobalZIndex{10});
    Entity hidden = world.spawn(box(5, 5, [](Node& n) { n.display = Display::None; }));
    Entity under_hidden = world.spawn(sized(5, 5));
    for (Entity child : {a, b, lifted, hidden}) world.add_child(back, child);
    world.add_child(hidden, under_hidden);
    update_ui_layout(world);
    // Back to front. a comes after b in spite of being added first, since its ZIndex is 2. hidden
    // and its child are left out altogether.
    const std::vector<Entity> expected = {back, b, a, top_layer, lifted};
    EXPECT_EQ(world.resource<UiStack>().entities, expected);
    EXPECT_FALSE(world.get<ComputedNode>(hidden)->displayed);
    EXPECT_FALSE(world.get<ComputedNode>(under_hidden)->displayed);
    EXPECT_EQ(world.get<ComputedNode>(under_hidden)->size, glm::vec2(0.0f));
}

TEST(engine_ui_layout, visibility_is_inherited_and_transforms_move_the_subtree) {
    World world;
    ui_world(world);
    Entity root = world.spawn(sized(100, 100), Visibility::Hidden, UiTransform{{10.0f, 0.0f}, {2.0f, 2.0f}});
    Entity child = world.spawn(sized(20, 20));
    // An explicit Visible overrides the hidden parent, while the child with no setting inherits
    // it.
    Entity shown = world.spawn(sized(20, 20), Visibility::Visible);
    world.add_child(root, child);
    world.add_child(root, shown);
    update_ui_layout(world);
    EXPECT_FALSE(world.get<InheritedVisibility>(child)->visible);
    EXPECT_TRUE(world.get<InheritedVisibility>(shown)->visible);
    // Scaled about the root's centre (50, 50), then moved 10 to the right:
    // the child's centre (10, 10) goes to 50 + 2 * (10 - 50) + 10 = -20, and -30.
    EXPECT_EQ(world.get<UiGlobalTransform>(root)->translation, glm::vec2(60, 50));
    EXPECT_EQ(world.get<UiGlobalTransform>(child)->translation, glm::vec2(-20, -30));
    // The child's size of 20 doubles to 40 by the root's scale, so the rectangle reaches 20 to
    // each side of the centre (-20, -30).
    UiScreenRect rect = screen_rect(*world.get<ComputedNode>(child), world.get<UiGlobalTransform>(child));
    EXPECT_EQ(rect.min, glm::vec2(-40, -50));
    EXPECT_EQ(rect.max, glm::vec2(0, -10));
}
