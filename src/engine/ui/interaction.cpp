/*
 * Turns one frame's pointer input into `Interaction` values and scroll offsets.
 * `ui_pointer_system` reads the input once into a `UiPointer` and passes that snapshot to both
 * steps, so hovering and scrolling work from the same cursor. Each step walks `UiStack` from its
 * back, where the topmost node sits, and tests nodes with `under_pointer`; a node that is hit and
 * `blocks` ends the walk. The boxes and clips tested are those already stored on the entities, in
 * physical pixels.
 */
#include "engine/ui/interaction.hpp"

#include <algorithm>
#include <vector>

#include "engine/query.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/ui_layout.hpp"
#include "engine/window/window.hpp"
#include "engine/world.hpp"

namespace engine {

UiPointer read_ui_pointer(World& world) {
    UiPointer pointer;
    // Brings the cursor into the physical pixels of the layout: at a factor of 2, (100, 50)
    // becomes (200, 100). Without a `UiViewport` the factor is 1.
    const float scale = world.get_resource<UiViewport>() ? world.get_resource<UiViewport>()->scale_factor : 1.0f;
    for (const WindowSettings& settings : world.query<const WindowSettings&, With<PrimaryWindow>>()) {
        if (settings.cursor_position) pointer.cursor = *settings.cursor_position * scale;
    }
    if (const auto* buttons = world.get_resource<ButtonInput<MouseButton>>()) {
        pointer.pressed = buttons->pressed(MouseButton::Left);
        pointer.just_pressed = buttons->just_pressed(MouseButton::Left);
    }
    if (const auto* scroll = world.get_resource<AccumulatedMouseScroll>()) {
        pointer.scroll_unit = scroll->unit;
        pointer.scroll = scroll->delta;
    }
    return pointer;
}

namespace {

// Whether the pointer can reach the node at this point: displayed, visible,
// inside its box and inside what its ancestors clip to.
bool under_pointer(const World& world, Entity entity, glm::vec2 point) {
    const ComputedNode* node = world.get<ComputedNode>(entity);
    if (node == nullptr || !node->displayed || world.has<ComputedUiTarget>(entity)) return false;
    if (const InheritedVisibility* visible = world.get<InheritedVisibility>(entity); visible && !visible->visible)
        return false;
    if (const CalculatedClip* clip = world.get<CalculatedClip>(entity)) {
        if (point.x < clip->min.x || point.y < clip->min.y || point.x >= clip->max.x || point.y >= clip->max.y)
            return false;
    }
    return screen_rect(*node, world.get<UiGlobalTransform>(entity)).contains(point);
}

// An explicit policy wins over the default, so `Pass` on an interactive node lets the nodes below
// it be hovered as well.
bool blocks(const World& world, Entity entity) {
    if (const FocusPolicy* policy = world.get<FocusPolicy>(entity)) return *policy == FocusPolicy::Block;
    return world.has<Interaction>(entity);
}

// The entity must have an `Interaction`. Comparing first avoids mutable access when nothing
// changes.
void set_interaction(World& world, Entity entity, Interaction value) {
    if (*world.get<Interaction>(entity) != value) *world.get_mut<Interaction>(entity) = value;
}

}  // namespace

void update_interaction(World& world, const UiPointer& pointer) {
    std::vector<Entity> hovered;
    if (pointer.cursor) {
        const UiStack* stack = world.get_resource<UiStack>();
        if (stack != nullptr) {
            for (auto it = stack->entities.rbegin(); it != stack->entities.rend(); ++it) {
                if (!under_pointer(world, *it, *pointer.cursor)) continue;
                if (world.has<Interaction>(*it)) hovered.push_back(*it);
                // Checked after the push, so an interactive node that blocks is itself still
                // hovered.
                if (blocks(world, *it)) break;
            }
        }
    }
    std::sort(hovered.begin(), hovered.end());
    std::vector<Entity> interactive;
    for (Entity entity : world.query<Entity, With<Interaction>>()) interactive.push_back(entity);
    for (Entity entity : interactive) {
        const Interaction current = *world.get<Interaction>(entity);
        const bool over = std::binary_search(hovered.begin(), hovered.end(), entity);
        // A press begins only in the frame the button goes down over the node: dragging a held
        // button onto it gives Hovered. If a new press arrives in this frame, an old one isn't
        // kept and the cursor decides again.
        Interaction next = Interaction::None;
        // A press stays until the button is let go, even when the cursor leaves.
        if (current == Interaction::Pressed && pointer.pressed && !pointer.just_pressed) next = Interaction::Pressed;
        else if (over && pointer.just_pressed) next = Interaction::Pressed;
        else if (over) next = Interaction::Hovered;
        set_interaction(world, entity, next);
    }
}

void scroll_under_pointer(World& world, const UiPointer& pointer) {
    if (!pointer.cursor || pointer.scroll == glm::vec2(0.0f)) return;
    const UiStack* stack = world.get_resource<UiStack>();
    if (stack == nullptr) return;
    const float scale = ui_pixel_scale(world);
    // Wheel lines in logical pixels; pixel deltas arrive in physical pixels.
    const glm::vec2 delta =
        pointer.scroll_unit == MouseScrollUnit::Line ? pointer.scroll * SCROLL_LINE_HEIGHT : pointer.scroll / scale;
    // The node under the pointer, or the nearest of its ancestors, that
    // scrolls along the wheel's axis; nodes that block end the search.
    for (auto it = stack->entities.rbegin(); it != stack->entities.rend(); ++it) {
        if (!under_pointer(world, *it, *pointer.cursor)) continue;
        for (Entity at = *it; !at.is_placeholder() && world.has<Node>(at); at = world.parent_of(at)) {
            const Node* node = world.get<Node>(at);
            const bool scrolls_x = node->overflow.x == OverflowAxis::Scroll && delta.x != 0.0f;
            const bool scrolls_y = node->overflow.y == OverflowAxis::Scroll && delta.y != 0.0f;
            // A node that can't move along the wheel's axis, or has `ManualScroll`, passes the
            // wheel on to its parent.
            if ((!scrolls_x && !scrolls_y) || world.has<ManualScroll>(at)) continue;
            const ComputedNode& computed = *world.get<ComputedNode>(at);
            const glm::vec2 view =
                computed.size - glm::vec2(computed.border.x + computed.border.y, computed.border.z + computed.border.w);
            // With a border box 200 high, 2-pixel borders and 500 of content, the view is 196 and
            // the range 304 pixels, or 152 logical at an inverse scale of 0.5. The floor of zero
            // keeps the clamps below valid when the content is smaller than the view.
            const glm::vec2 max_offset =
                glm::max(glm::vec2(0.0f), computed.content_size - view) * computed.inverse_scale_factor;
            if (!world.has<ScrollPosition>(at)) world.insert(at, ScrollPosition{});
            ScrollPosition& position = *world.get_mut<ScrollPosition>(at);
            // The wheel turned away from the user shows what lies above.
            if (scrolls_x) position.offset.x = std::clamp(position.offset.x - delta.x, 0.0f, max_offset.x);
            if (scrolls_y) position.offset.y = std::clamp(position.offset.y - delta.y, 0.0f, max_offset.y);
            // One node takes the whole step, even if it is already at its limit; the rest isn't
            // handed to an ancestor.
            return;
        }
        if (blocks(world, *it)) return;
    }
}

void ui_pointer_system(World& world) {
    const UiPointer pointer = read_ui_pointer(world);
    update_interaction(world, pointer);
    scroll_under_pointer(world, pointer);
}

}  // namespace engine
