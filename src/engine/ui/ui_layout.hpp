#pragma once
// The interface tree in the world: every entity with a `Node` whose parent
// has none is a root laid out in the window. `update_ui_layout` runs the
// flex layout over the tree and writes ComputedNode, UiGlobalTransform,
// CalculatedClip, InheritedVisibility, TextLayoutInfo and the UiStack.

#include <vector>

#include <glm/common.hpp>
#include <glm/vec2.hpp>

#include "engine/assets/handle.hpp"
#include "engine/entity.hpp"
#include "engine/ui/style.hpp"

namespace engine {

class World;

// The window the interface lays out in. The UI plugin copies it from the
// primary window each frame; without a window (tests) it is set by hand.
struct UiViewport {
    glm::vec2 logical_size{1280.0f, 720.0f};
    float scale_factor = 1.0f;

    glm::vec2 physical_size() const { return logical_size * scale_factor; }
};

// Every displayed node, back to front: roots in the order of their global
// layer, each subtree depth first with siblings by ZIndex.
struct UiStack {
    std::vector<Entity> entities;
};

// On a root: lay the tree out in this camera's target and draw it there after
// the camera's scene. Roots without one belong to the window.
struct UiTargetCamera {
    Entity camera;
};

// Put by layout on the nodes of a tree drawn into an image (a camera's
// target) rather than the window; the window's pointer does not reach them.
struct ComputedUiTarget {
    AssetId image;
    glm::vec2 size{0.0f};  // pixels
    friend bool operator==(const ComputedUiTarget&, const ComputedUiTarget&) = default;
};

// Pixels per logical px in the window: its scale factor times the interface scale.
float ui_pixel_scale(const World& world);

void update_ui_layout(World& world);

// The node's border box after interface transforms: min and max corners in pixels.
struct UiScreenRect {
    glm::vec2 min{0.0f};
    glm::vec2 max{0.0f};
    bool contains(glm::vec2 p) const { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }
};
UiScreenRect screen_rect(const ComputedNode& node, const UiGlobalTransform* transform);

}  // namespace engine
