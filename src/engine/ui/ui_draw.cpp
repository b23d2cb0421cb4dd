/*
 * Turns laid-out interface nodes into one flat list of coloured or textured quads.
 * build_ui_draw_list walks the UiStack in order, skips nodes that are hidden or belong to another
 * target, and has the helpers append the rest to the list. Every quad passes through
 * NodeDraw::quad, which applies the node's transform and then its clip, so the helpers work in
 * layout pixels while the list holds window pixels. Drawing text also asks the glyph atlas for its
 * entries, which can rasterise new glyphs, so the atlas pixels are up to date for a list only once
 * it is built. opaque_rects then reads a finished list.
 */
#include "engine/ui/ui_draw.hpp"

#include <algorithm>
#include <cmath>

#include "engine/assets/asset_store.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_layout.hpp"
#include "engine/world.hpp"

namespace engine {

namespace {

// Made for one node and used at once: it only borrows the list and the components. A null
// transform leaves positions as laid out, and a null clip cuts nothing.
struct NodeDraw {
    UiDrawList& out;
    const ComputedNode& node;
    const UiGlobalTransform* transform;
    const CalculatedClip* clip;

    // Layout pixels to window pixels through the node's interface transform.
    glm::vec2 place(glm::vec2 p) const {
        // Scaling is about the node's centre, which lands on the translation. With centre (100,
        // 50), translation (200, 50) and scale 2, the point (110, 50) goes to (220, 50).
        if (transform == nullptr) return p;
        return transform->translation + (p - node.center()) * transform->scale;
    }

    // Takes corners in layout pixels. The clip is compared after place(), so it must be in window
    // pixels.
    void quad(glm::vec2 min, glm::vec2 max, glm::vec4 color, UiTextureKind texture = UiTextureKind::None,
              AssetId image = {}, glm::vec2 uv_min = glm::vec2(0.0f), glm::vec2 uv_max = glm::vec2(1.0f)) {
        if (color.a <= 0.0f) return;
        glm::vec2 a = place(min);
        glm::vec2 b = place(max);
        // A negative scale mirrors the quad: keep min below max and swap the texture with it.
        if (a.x > b.x) {
            std::swap(a.x, b.x);
            std::swap(uv_min.x, uv_max.x);
        }
        if (a.y > b.y) {
            std::swap(a.y, b.y);
            std::swap(uv_min.y, uv_max.y);
        }
        // Dropping quads without area lets callers pass empty strips, and keeps the division by
        // the span below from dividing by zero.
        if (b.x <= a.x || b.y <= a.y) return;
        if (clip != nullptr) {
            const glm::vec2 lo = glm::max(a, clip->min);
            const glm::vec2 hi = glm::min(b, clip->max);
            if (hi.x <= lo.x || hi.y <= lo.y) return;
            // The texture coordinates follow the cut.
            const glm::vec2 span = b - a;
            const glm::vec2 uv_span = uv_max - uv_min;
            // A quad from x 0 to 100 with texture 0 to 1, clipped to 25..50, keeps texture 0.25 to
            // 0.5. A mirrored quad has a negative uv_span, and the same sum holds.
            const glm::vec2 new_uv_min = uv_min + (lo - a) / span * uv_span;
            const glm::vec2 new_uv_max = uv_min + (hi - a) / span * uv_span;
            a = lo;
            b = hi;
            uv_min = new_uv_min;
            uv_max = new_uv_max;
        }
        out.quads.push_back(UiQuad{a, b, uv_min, uv_max, color, texture, image});
    }
};

// The source rectangle is in texels, the whole image when none is set. Unless sliced, it is
// stretched over the node's box as one quad.
void draw_image(NodeDraw& draw, const ImageNode& image, const Image& pixels, float pixel_scale) {
    const glm::vec2 texture_size{static_cast<float>(pixels.width), static_cast<float>(pixels.height)};
    TexelRect source = image.rect.value_or(TexelRect{glm::vec2(0.0f), texture_size});
    const glm::vec4 tint = image.color.to_linear();
    const glm::vec2 min = draw.node.position;
    const glm::vec2 max = draw.node.position + draw.node.size;
    auto uv = [&](glm::vec2 texel) {
        glm::vec2 t = texel / texture_size;
        return t;
    };
    auto flip = [&](glm::vec2& a, glm::vec2& b) {
        if (image.flip_x) std::swap(a.x, b.x);
        if (image.flip_y) std::swap(a.y, b.y);
    };
    if (image.image_mode.kind != NodeImageModeKind::Sliced) {
        glm::vec2 a = uv(source.min);
        glm::vec2 b = uv(source.max);
        flip(a, b);
        draw.quad(min, max, tint, UiTextureKind::Image, image.image.id, a, b);
        return;
    }
    const TextureSlicer& slicer = image.image_mode.slicer;
    const glm::vec4 border = slicer.border;
    // Corners grow with the pixel scale up to their limit, then shrink until opposite borders fit
    // the box. With borders of 20 and 20, a scale of 2 and a box 60 wide, the scale falls to 1.5:
    // each corner is 30 wide and the middle column is empty, so quad() drops it.
    float scale = std::min(pixel_scale, slicer.max_corner_scale);
    const glm::vec2 size = max - min;
    if (border.x + border.y > 0.0f) scale = std::min(scale, size.x / (border.x + border.y));
    if (border.z + border.w > 0.0f) scale = std::min(scale, size.y / (border.z + border.w));
    // Cuts on screen use the scaled border, cuts in the texture the plain one in texels. The
    // border holds left, right, top, bottom.
    const float xs[4] = {min.x, min.x + border.x * scale, max.x - border.y * scale, max.x};
    const float ys[4] = {min.y, min.y + border.z * scale, max.y - border.w * scale, max.y};
    const float us[4] = {source.min.x, source.min.x + border.x, source.max.x - border.y, source.max.x};
    const float vs[4] = {source.min.y, source.min.y + border.z, source.max.y - border.w, source.max.y};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Flipping mirrors which slice goes where.
            const int sc = image.flip_x ? 2 - column : column;
            const int sr = image.flip_y ? 2 - row : row;
            glm::vec2 a = uv({us[sc], vs[sr]});
            glm::vec2 b = uv({us[sc + 1], vs[sr + 1]});
            // Choosing the opposite slice is only half of a flip; the slice's own texels must be
            // reversed too.
            flip(a, b);
            draw.quad({xs[column], ys[row]}, {xs[column + 1], ys[row + 1]}, tint, UiTextureKind::Image, image.image.id,
                      a, b);
        }
    }
}

// Top and bottom run the full width and the sides fit between them, so a translucent border does
// not blend twice at the corners.
void draw_border(NodeDraw& draw, const BorderColor& colors) {
    const glm::vec2 min = draw.node.position;
    const glm::vec2 max = draw.node.position + draw.node.size;
    const glm::vec4 b = draw.node.border;  // left, right, top, bottom
    draw.quad(min, {max.x, min.y + b.z}, colors.top.to_linear());
    draw.quad({min.x, max.y - b.w}, max, colors.bottom.to_linear());
    draw.quad({min.x, min.y + b.z}, {min.x + b.x, max.y - b.w}, colors.left.to_linear());
    draw.quad({max.x - b.y, min.y + b.z}, {max.x, max.y - b.w}, colors.right.to_linear());
}

// The ring lies outside the node's box. With a left edge at 0, an offset of 2 and a width of 3,
// the left strip covers -5 to -2. The top and bottom strips own the corners.
void draw_outline(NodeDraw& draw, const Outline& outline) {
    const float w = draw.node.outline_width;
    const float o = draw.node.outline_offset;
    const glm::vec2 min = draw.node.position - glm::vec2(o);
    const glm::vec2 max = draw.node.position + draw.node.size + glm::vec2(o);
    const glm::vec4 c = outline.color.to_linear();
    draw.quad(min - glm::vec2(w), {max.x + w, min.y}, c);
    draw.quad({min.x - w, max.y}, max + glm::vec2(w), c);
    draw.quad({min.x - w, min.y}, {min.x, max.y}, c);
    draw.quad({max.x, min.y}, {max.x + w, max.y}, c);
}

void draw_text(NodeDraw& draw, const Text& text, const TextLayoutInfo& info, GlyphAtlas& atlas, glm::vec2 offset,
               const std::optional<glm::vec4>& override_color) {
    // Glyph origins count from the text box's top left, which lies inside the left and top border
    // and padding.
    const glm::vec2 origin =
        draw.node.position +
        glm::vec2(draw.node.border.x + draw.node.padding.x, draw.node.border.z + draw.node.padding.z) + offset;
    for (const PositionedGlyph& glyph : info.glyphs) {
        if (glyph.face == nullptr) continue;
        // The bearing's y points up from the baseline while window y points down, hence its
        // changed sign below.
        const std::optional<GlyphAtlas::Entry> entry = atlas.glyph(*glyph.face, glyph.glyph, glyph.pixel_size);
        if (!entry) continue;
        // Whole pixels keep the rasterised glyphs sharp.
        const glm::vec2 corner = glm::round(origin + glyph.origin + glm::vec2(entry->bearing.x, -entry->bearing.y));
        // A span index beyond the text's spans gives white instead of reading past the end.
        const glm::vec4 color =
            override_color
                ? *override_color
                : (glyph.span < text.spans.size() ? text.spans[glyph.span].color.to_linear() : glm::vec4(1.0f));
        draw.quad(corner, corner + entry->size, color, UiTextureKind::Glyphs, {}, entry->uv_min, entry->uv_max);
    }
}

}  // namespace

// Image and glyph quads are left out whatever their colour, since their texels may be transparent.
// The rectangles are already clipped, and may overlap.
std::vector<WindowRect> opaque_rects(const UiDrawList& list) {
    std::vector<WindowRect> rects;
    for (const UiQuad& quad : list.quads)
        if (quad.texture == UiTextureKind::None && quad.color.a >= 1.0f && quad.max.x > quad.min.x &&
            quad.max.y > quad.min.y)
            rects.push_back({quad.min, quad.max});
    return rects;
}

UiDrawList build_ui_draw_list(World& world, GlyphAtlas& atlas, AssetId target) {
    UiDrawList list;
    const UiStack* stack = world.get_resource<UiStack>();
    if (stack == nullptr) return list;
    const Assets<Image>* images = world.get_resource<Assets<Image>>();
    for (Entity entity : stack->entities) {
        const ComputedNode* node = world.get<ComputedNode>(entity);
        if (node == nullptr || !node->displayed) continue;
        const ComputedUiTarget* drawn_into = world.get<ComputedUiTarget>(entity);
        // A node without a ComputedUiTarget counts as having the default id, so passing AssetId{}
        // collects those nodes.
        if ((drawn_into ? drawn_into->image : AssetId{}) != target) continue;
        // Physical pixels per logical pixel: an inverse factor of 0.5 gives 2.
        const float pixel_scale = 1.0f / node->inverse_scale_factor;
        // A node without this component counts as visible.
        if (const InheritedVisibility* visible = world.get<InheritedVisibility>(entity); visible && !visible->visible)
            continue;
        NodeDraw draw{list, *node, world.get<UiGlobalTransform>(entity), world.get<CalculatedClip>(entity)};
        if (const BackgroundColor* background = world.get<BackgroundColor>(entity))
            draw.quad(node->position, node->position + node->size, background->color.to_linear());
        if (const ImageNode* image = world.get<ImageNode>(entity); image && images) {
            // While the image is not available only this part is skipped; the node's other parts
            // are still drawn.
            if (const Image* pixels = images->get(image->image)) draw_image(draw, *image, *pixels, pixel_scale);
        }
        if (const BorderColor* border = world.get<BorderColor>(entity)) draw_border(draw, *border);
        if (const Outline* outline = world.get<Outline>(entity)) draw_outline(draw, *outline);
        const Text* text = world.get<Text>(entity);
        const TextLayoutInfo* info = world.get<TextLayoutInfo>(entity);
        if (text && info) {
            // The shadow goes in first so that the text covers it. A logical offset of 4 at scale
            // 2, with text shrunk to 0.5, becomes 4 pixels.
            if (const TextShadow* shadow = world.get<TextShadow>(entity))
                draw_text(draw, *text, *info, atlas, shadow->offset * pixel_scale * info->fitted,
                          shadow->color.to_linear());
            draw_text(draw, *text, *info, atlas, glm::vec2(0.0f), std::nullopt);
        }
    }
    return list;
}

}  // namespace engine
