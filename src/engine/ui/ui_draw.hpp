#pragma once
// What the interface draws: images on nodes (stretched, or nine-sliced with
// a corner-scale limit, from a texel rectangle, tinted), and the list of
// textured quads the whole tree turns into, back to front, clipped and in
// window pixels. Building the list needs no GL, so tests can read it.

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/render/color.hpp"
#include "engine/render/window_rect.hpp"

namespace engine {

class World;
class GlyphAtlas;

// Nine-slice scaling: the borders (in texels) keep their size, scaled by the
// interface's pixel scale but never more than `max_corner_scale`, and never
// so much that opposite corners overlap; edges and centre stretch.
struct TextureSlicer {
    glm::vec4 border{0.0f};  // left, right, top, bottom in texels
    float max_corner_scale = 1.0f;
};

enum class NodeImageModeKind : std::uint8_t { Auto, Stretch, Sliced };
struct NodeImageMode {
    NodeImageModeKind kind = NodeImageModeKind::Auto;  // Auto: stretched, and sizes the node to the image
    TextureSlicer slicer;

    static NodeImageMode stretch() { return {NodeImageModeKind::Stretch, {}}; }
    static NodeImageMode sliced(TextureSlicer slicer) { return {NodeImageModeKind::Sliced, slicer}; }
};

// A part of an image in texels (min inclusive, max exclusive).
struct TexelRect {
    glm::vec2 min{0.0f};
    glm::vec2 max{0.0f};
};

struct ImageNode {
    Handle<Image> image;
    Color color = Color::white();  // multiplies the texels
    std::optional<TexelRect> rect;
    bool flip_x = false;
    bool flip_y = false;
    NodeImageMode image_mode;

    static ImageNode of(Handle<Image> image) {
        ImageNode node;
        node.image = image;
        return node;
    }
};

enum class UiTextureKind : std::uint8_t { None, Image, Glyphs };

struct UiQuad {
    glm::vec2 min{0.0f};  // window pixels, y down
    glm::vec2 max{0.0f};
    glm::vec2 uv_min{0.0f};
    glm::vec2 uv_max{1.0f};
    glm::vec4 color{1.0f};  // linear light, straight alpha
    UiTextureKind texture = UiTextureKind::None;
    AssetId image;
};

struct UiDrawList {
    std::vector<UiQuad> quads;
};

// The quads of every visible node in stack order: background, image,
// border, outline, text shadow, text. Reads the layout's results. `target`
// picks the trees drawn into that image; an invalid id picks the window's.
UiDrawList build_ui_draw_list(World& world, GlyphAtlas& atlas, AssetId target = {});

// The plain quads of a list that cover what lies under them completely.
std::vector<WindowRect> opaque_rects(const UiDrawList& list);

}  // namespace engine
