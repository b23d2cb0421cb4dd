/*
 * Checks which UI node receives the pointer and the wheel. Pointer builds a world without an app,
 * and its frame() sets cursor, button and wheel, lays the nodes out and then runs the pointer
 * system. Tests read each node's Interaction or scroll offset after such a frame. The last test
 * sends the same kind of input through PendingInput and the plugins of a whole App.
 */
#include <gtest/gtest.h>

#include "engine/input/input_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/ui_layout.hpp"
#include "engine/ui/ui_plugin.hpp"
#include "engine/window/window.hpp"

using namespace engine;

namespace {

// Absolute placement keeps the nodes out of the flow, so tests can overlap them at will.
Node rect(float x, float y, float w, float h) {
    Node n;
    n.position_type = PositionType::Absolute;
    n.left = Val::px(x);
    n.top = Val::px(y);
    n.width = Val::px(w);
    n.height = Val::px(h);
    return n;
}

// A headless world with a primary window entity, the mouse buttons and the wheel.
struct Pointer {
    World world;
    Entity window;
    Pointer(float scale = 1.0f) {
        world.insert_resource(UiViewport{{400, 300}, scale});
        WindowSettings settings;
        settings.resolution.width = 400;
        settings.resolution.height = 300;
        window = world.spawn(settings, PrimaryWindow{});
        world.init_resource<ButtonInput<MouseButton>>();
        world.init_resource<AccumulatedMouseScroll>();
    }
    void frame(std::optional<glm::vec2> cursor, bool down = false, float wheel = 0.0f) {
        world.get_mut<WindowSettings>(window)->cursor_position = cursor;
        auto& buttons = world.resource_mut<ButtonInput<MouseButton>>();
        // Has to come before the button's new state, or a press made in this frame would be
        // cleared along with the old ones.
        buttons.clear();
        down ? buttons.press(MouseButton::Left) : buttons.release(MouseButton::Left);
        world.resource_mut<AccumulatedMouseScroll>().delta = {0.0f, wheel};
        // Layout runs first, so the pointer is tested against this frame's rectangles. The wheel
        // is handled after it, so a new scroll offset moves the children only in the next frame.
        update_ui_layout(world);
        ui_pointer_system(world);
    }
    Interaction state(Entity e) const { return *world.get<Interaction>(e); }
};

}  // namespace

TEST(engine_ui_interaction, the_topmost_node_under_the_cursor_is_hovered_then_pressed_until_release) {
    Pointer p;
    Entity below = p.world.spawn(rect(0, 0, 100, 100), Interaction::None);
    Entity above = p.world.spawn(rect(50, 50, 100, 100), Interaction::None);
    p.frame(glm::vec2(75, 75));
    EXPECT_EQ(p.state(above), Interaction::Hovered);
    EXPECT_EQ(p.state(below), Interaction::None);  // the later root is on top and blocks
    p.frame(glm::vec2(25, 25));
    EXPECT_EQ(p.state(above), Interaction::None);
    EXPECT_EQ(p.state(below), Interaction::Hovered);
    p.frame(glm::vec2(25, 25), true);
    EXPECT_EQ(p.state(below), Interaction::Pressed);
    p.frame(glm::vec2(300, 250), true);  // dragged away while held
    EXPECT_EQ(p.state(below), Interaction::Pressed);
    p.frame(glm::vec2(300, 250), false);
    EXPECT_EQ(p.state(below), Interaction::None);
    // Holding the button while moving onto a node does not press it.
    p.frame(glm::vec2(300, 250), true);
    // The press happened over empty space in the frame before, so the button is merely held when
    // the cursor arrives.
    p.frame(glm::vec2(25, 25), true);
    EXPECT_EQ(p.state(below), Interaction::Hovered);
    p.frame(std::nullopt);
    EXPECT_EQ(p.state(below), Interaction::None);
}

TEST(engine_ui_interaction, z_order_and_focus_policy_decide_who_receives_the_pointer) {
    Pointer p;
    // From the front the order is glass (5), high (3), low (0, as its ZIndex is not global) and
    // cover (-1). glass lets the pointer through, so two nodes are hovered at once, and high stops
    // it before low.
    Entity low = p.world.spawn(rect(0, 0, 100, 100), Interaction::None, ZIndex{1});
    Entity high = p.world.spawn(rect(0, 0, 100, 100), Interaction::None, GlobalZIndex{3});
    Entity glass = p.world.spawn(rect(0, 0, 100, 100), Interaction::None, FocusPolicy::Pass, GlobalZIndex{5});
    Entity cover = p.world.spawn(rect(0, 0, 100, 100), GlobalZIndex{-1});  // below: never reached
    p.frame(glm::vec2(10, 10));
    EXPECT_EQ(p.state(glass), Interaction::Hovered);
    EXPECT_EQ(p.state(high), Interaction::Hovered);
    EXPECT_EQ(p.state(low), Interaction::None);
    (void)cover;

    // A plain node in front passes the pointer; one that blocks stops it.
    Pointer q;
    Entity button = q.world.spawn(rect(0, 0, 100, 100), Interaction::None);
    Entity panel = q.world.spawn(rect(0, 0, 100, 100), GlobalZIndex{1});
    q.frame(glm::vec2(10, 10));
    EXPECT_EQ(q.state(button), Interaction::Hovered);
    // Without a policy the panel, which has no Interaction, lets the pointer through to the button
    // behind it.
    q.world.insert(panel, FocusPolicy::Block);
    q.frame(glm::vec2(10, 10));
    EXPECT_EQ(q.state(button), Interaction::None);
}

TEST(engine_ui_interaction, hidden_clipped_and_transformed_nodes_follow_what_is_drawn) {
    Pointer p(2.0f);  // cursor in logical units, layout in pixels
    Node clipping = rect(0, 0, 50, 50);
    clipping.overflow = Overflow::clip();
    Entity frame = p.world.spawn(clipping);
    Entity inside = p.world.spawn(rect(0, 0, 100, 100), Interaction::None);
    p.world.add_child(frame, inside);
    // The cursor at 40 is pixel 80, within the clip that ends at pixel 100. At 60 it is pixel 120,
    // still on the child, which reaches to 200, but outside the clip. An unscaled cursor would hit
    // both times.
    p.frame(glm::vec2(40, 40));
    EXPECT_EQ(p.state(inside), Interaction::Hovered);
    p.frame(glm::vec2(60, 60));  // on the child, but clipped away
    EXPECT_EQ(p.state(inside), Interaction::None);

    Entity hidden = p.world.spawn(rect(100, 0, 50, 50), Interaction::None, Visibility::Hidden);
    p.frame(glm::vec2(110, 10));
    EXPECT_EQ(p.state(hidden), Interaction::None);

    // The box covers pixels 200 to 240 across, and the offset of 50 is scaled as well, which moves
    // it to 300 to 340. The cursor at 155 is pixel 310 and hits, while 105 points to where the box
    // was laid out.
    Entity moved = p.world.spawn(rect(100, 100, 20, 20), Interaction::None, UiTransform{{50.0f, 0.0f}, {1.0f, 1.0f}});
    p.frame(glm::vec2(155, 110));
    EXPECT_EQ(p.state(moved), Interaction::Hovered);
    p.frame(glm::vec2(105, 110));
    EXPECT_EQ(p.state(moved), Interaction::None);
}

TEST(engine_ui_interaction, the_wheel_scrolls_the_scrolling_node_under_the_cursor) {
    Pointer p;
    Node list = rect(0, 0, 100, 100);
    list.flex_direction = FlexDirection::Column;
    list.overflow = Overflow::scroll_y();
    Entity scroller = p.world.spawn(list);
    Entity row = Entity::placeholder();
    for (int i = 0; i < 5; ++i) {
        Node n;
        n.height = Val::px(40);
        // Otherwise the five rows would shrink to fit the list and leave nothing to scroll.
        n.flex_shrink = 0;
        row = p.world.spawn(n, Interaction::None);  // blocking rows still let the list scroll
        p.world.add_child(scroller, row);
    }
    p.frame(glm::vec2(50, 50));
    // A line is worth 20 pixels here. Twenty more lines would pass the limit, which is the content
    // height of 200 less the list's 100.
    p.frame(glm::vec2(50, 50), false, -2.0f);  // two lines towards the user
    EXPECT_EQ(p.world.get<ScrollPosition>(scroller)->offset.y, 40.0f);
    p.frame(glm::vec2(50, 50), false, -20.0f);
    EXPECT_EQ(p.world.get<ScrollPosition>(scroller)->offset.y, 100.0f);  // the end of the content
    // This frame's layout applies the offset set by the last one: the last row moves from 160 to
    // 60.
    p.frame(glm::vec2(50, 50));
    EXPECT_EQ(p.world.get<ComputedNode>(row)->position.y, 60.0f);
    p.frame(glm::vec2(250, 50), false, 3.0f);  // not over the list
    EXPECT_EQ(p.world.get<ScrollPosition>(scroller)->offset.y, 100.0f);
}

TEST(engine_ui_interaction, queued_input_reaches_the_nodes_through_the_app) {
    App app;
    app.add_plugins(InputPlugin{}, UiPlugin{});
    WindowSettings settings;
    settings.resolution = WindowResolution{300, 200, 2.0f, 1.0f};  // scale factor 2
    app.world().spawn(settings, PrimaryWindow{});
    Entity button = app.world().spawn(rect(10, 10, 50, 20), Interaction::None);
    app.update();  // laid out
    EXPECT_EQ(app.world().get<ComputedNode>(button)->position, glm::vec2(20, 20));
    // The cursor is given in logical units. The button covers 10 to 60 by 10 to 30 of them, so
    // (30, 15) is inside. Read as pixels, y = 15 would lie above the button's top at 20.
    app.world().resource_mut<PendingInput>().move_cursor({30, 15});
    app.world().resource_mut<PendingInput>().press_mouse(MouseButton::Left);
    app.update();
    EXPECT_EQ(*app.world().get<Interaction>(button), Interaction::Pressed);
    // No new cursor position is queued, so the last one still holds and the button falls back to
    // hovered.
    app.world().resource_mut<PendingInput>().release_mouse(MouseButton::Left);
    app.update();
    EXPECT_EQ(*app.world().get<Interaction>(button), Interaction::Hovered);
    app.world().resource_mut<PendingInput>().move_cursor({100, 100});
    app.update();
    EXPECT_EQ(*app.world().get<Interaction>(button), Interaction::None);
}
