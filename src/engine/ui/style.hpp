#pragma once
// Interface nodes: an entity with a `Node` (its style) takes part in the
// interface tree; its parent–child links are the engine's hierarchy. Layout
// writes a `ComputedNode` on every node: sizes and positions in physical
// pixels of the window, readable by systems and tests after PostUpdate.

#include <cstdint>
#include <optional>

#include <glm/vec2.hpp>

#include "engine/render/color.hpp"

namespace engine {

// A length: automatic, logical pixels (scaled by the window's scale factor
// and the interface scale), a percentage of the parent's content box, or a
// percentage of the window (viewport units).
struct Val {
    enum class Unit : std::uint8_t { Auto, Px, Percent, Vw, Vh, VMin, VMax };
    Unit unit = Unit::Auto;
    float value = 0.0f;

    static constexpr Val auto_() { return {}; }
    static constexpr Val px(float v) { return {Unit::Px, v}; }
    static constexpr Val percent(float v) { return {Unit::Percent, v}; }
    static constexpr Val vw(float v) { return {Unit::Vw, v}; }
    static constexpr Val vh(float v) { return {Unit::Vh, v}; }
    static constexpr Val vmin(float v) { return {Unit::VMin, v}; }
    static constexpr Val vmax(float v) { return {Unit::VMax, v}; }
    constexpr bool is_auto() const { return unit == Unit::Auto; }
    friend constexpr bool operator==(const Val&, const Val&) = default;
};

// Four sides of a box (margin, padding, border widths, insets).
struct UiRect {
    Val left = Val::px(0);
    Val right = Val::px(0);
    Val top = Val::px(0);
    Val bottom = Val::px(0);

    static constexpr UiRect all(Val v) { return {v, v, v, v}; }
    static constexpr UiRect axes(Val horizontal, Val vertical) { return {horizontal, horizontal, vertical, vertical}; }
    static constexpr UiRect px(float left, float right, float top, float bottom) {
        return {Val::px(left), Val::px(right), Val::px(top), Val::px(bottom)};
    }
    friend constexpr bool operator==(const UiRect&, const UiRect&) = default;
};

enum class Display : std::uint8_t { Flex, None };
enum class PositionType : std::uint8_t { Relative, Absolute };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
// `Start`/`End` follow the reading direction; `FlexStart`/`FlexEnd` follow the
// flex direction (they swap sides for the reverse directions).
enum class JustifyContent : std::uint8_t {
    Default,
    Start,
    End,
    FlexStart,
    FlexEnd,
    Center,
    Stretch,
    SpaceBetween,
    SpaceEvenly,
    SpaceAround
};
enum class AlignItems : std::uint8_t { Default, Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class AlignSelf : std::uint8_t { Auto, Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class AlignContent : std::uint8_t {
    Default,
    Start,
    End,
    FlexStart,
    FlexEnd,
    Center,
    Stretch,
    SpaceBetween,
    SpaceEvenly,
    SpaceAround
};
enum class OverflowAxis : std::uint8_t { Visible, Clip, Hidden, Scroll };

struct Overflow {
    OverflowAxis x = OverflowAxis::Visible;
    OverflowAxis y = OverflowAxis::Visible;

    static constexpr Overflow visible() { return {}; }
    static constexpr Overflow clip() { return {OverflowAxis::Clip, OverflowAxis::Clip}; }
    static constexpr Overflow clip_x() { return {OverflowAxis::Clip, OverflowAxis::Visible}; }
    static constexpr Overflow clip_y() { return {OverflowAxis::Visible, OverflowAxis::Clip}; }
    static constexpr Overflow scroll_y() { return {OverflowAxis::Visible, OverflowAxis::Scroll}; }
    static constexpr Overflow scroll() { return {OverflowAxis::Scroll, OverflowAxis::Scroll}; }
    friend constexpr bool operator==(const Overflow&, const Overflow&) = default;
};

inline constexpr bool clips(OverflowAxis axis) { return axis != OverflowAxis::Visible; }

// The style of an interface node. Sizes are border-box sizes (padding and
// border are inside width and height).
struct Node {
    Display display = Display::Flex;
    PositionType position_type = PositionType::Relative;
    Overflow overflow;
    Val left;
    Val right;
    Val top;
    Val bottom;
    Val width;
    Val height;
    Val min_width;
    Val min_height;
    Val max_width;
    Val max_height;
    std::optional<float> aspect_ratio;  // width / height, used when one side is automatic
    AlignItems align_items = AlignItems::Default;
    JustifyContent justify_content = JustifyContent::Default;
    AlignSelf align_self = AlignSelf::Auto;
    AlignContent align_content = AlignContent::Default;
    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::NoWrap;
    float flex_grow = 0.0f;
    float flex_shrink = 1.0f;
    Val flex_basis;
    UiRect margin;
    UiRect padding;
    UiRect border;
    Val row_gap = Val::px(0);
    Val column_gap = Val::px(0);
};

// What layout found, in physical pixels. `position` is the top-left corner of
// the border box in window coordinates (after scrolling of ancestors, before
// any UiTransform, which UiGlobalTransform carries); `size` is the border box.
struct ComputedNode {
    glm::vec2 position{0.0f};
    glm::vec2 size{0.0f};
    glm::vec2 content_size{0.0f};  // the extent of the children (for scrolling)
    glm::vec4 border{0.0f};        // left, right, top, bottom
    glm::vec4 padding{0.0f};
    float outline_width = 0.0f;
    float outline_offset = 0.0f;
    std::uint32_t stack_index = 0;      // draw order: higher is on top
    float inverse_scale_factor = 1.0f;  // logical pixels per physical pixel
    bool displayed = false;             // false under display none

    glm::vec2 center() const { return position + size * 0.5f; }
    bool contains(glm::vec2 point) const {
        return point.x >= position.x && point.y >= position.y && point.x < position.x + size.x &&
               point.y < position.y + size.y;
    }
    // The size in logical pixels.
    glm::vec2 logical_size() const { return size * inverse_scale_factor; }
    friend bool operator==(const ComputedNode&, const ComputedNode&) = default;
};

// Where the node's drawing and pointer area are clipped to by its ancestors'
// overflow (physical pixels, min and max corners). Absent: not clipped.
struct CalculatedClip {
    glm::vec2 min{0.0f};
    glm::vec2 max{0.0f};
};

// A visual transform of the node and its subtree: a translation in logical
// pixels and a scale about the node's centre. It moves drawing and the
// pointer area, not the layout of siblings.
struct UiTransform {
    glm::vec2 translation{0.0f};
    glm::vec2 scale{1.0f};
};

// The node's placement after every interface transform of it and its
// ancestors: its centre in physical pixels and the accumulated scale.
struct UiGlobalTransform {
    glm::vec2 translation{0.0f};
    glm::vec2 scale{1.0f};
};

// Draw order among siblings (higher on top; equal keeps the child order).
struct ZIndex {
    std::int32_t value = 0;
};
// Lifts the node and its subtree out of the tree's order into a global
// layer; layers draw in ascending order, roots are layer 0.
struct GlobalZIndex {
    std::int32_t value = 0;
};

// The scroll offset of a node whose overflow scrolls, in logical pixels;
// layout keeps it within the content.
struct ScrollPosition {
    glm::vec2 offset{0.0f};
};

// On a scrolling node whose owner moves it: the wheel passes it by.
struct ManualScroll {};

struct BackgroundColor {
    Color color = Color::srgba(0, 0, 0, 0);
};

// The colour of each border side.
struct BorderColor {
    Color left = Color::srgba(0, 0, 0, 0);
    Color right = Color::srgba(0, 0, 0, 0);
    Color top = Color::srgba(0, 0, 0, 0);
    Color bottom = Color::srgba(0, 0, 0, 0);

    static BorderColor all(Color c) { return {c, c, c, c}; }
};

// A line drawn outside the border box, not taking part in layout.
struct Outline {
    Val width = Val::px(1);
    Val offset = Val::px(0);
    Color color = Color::white();
};

// The interface scale (a resource): lengths in px multiply by it and by the
// window's scale factor.
struct UiScale {
    float value = 1.0f;
};

}  // namespace engine
