/*
 * Lays out every interface tree and writes the results back onto its entities. update_ui_layout
 * finds the roots, gather mirrors them into one FlexTree with callbacks that measure text and
 * images, and after a root is computed Writer walks it to store boxes, transforms, visibility,
 * clips and arranged text. stack_subtree then builds the draw order, which has to come last
 * because it numbers the ComputedNode components Writer stored. Shaped text lives in a world
 * resource between calls, stamped with a frame count so that stale entries can be dropped.
 */
#include "engine/ui/ui_layout.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "engine/assets/image.hpp"
#include "engine/query.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/flex_layout.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_draw.hpp"
#include "engine/world.hpp"

namespace engine {

// A missing resource counts as 1. A scale factor of 2 with an interface scale of 1.5 gives 3
// pixels per unit.
float ui_pixel_scale(const World& world) {
    const UiViewport* viewport = world.get_resource<UiViewport>();
    const UiScale* scale = world.get_resource<UiScale>();
    return (viewport ? viewport->scale_factor : 1.0f) * (scale ? scale->value : 1.0f);
}

// With a transform, translation is the box's centre. The absolute scale keeps min below max for
// mirrored nodes: centre x 100, width 40 and scale -2 give 60 to 140.
UiScreenRect screen_rect(const ComputedNode& node, const UiGlobalTransform* transform) {
    if (transform == nullptr) return {node.position, node.position + node.size};
    const glm::vec2 half = node.size * glm::abs(transform->scale) * 0.5f;
    return {transform->translation - half, transform->translation + half};
}

namespace {

// gather appends to both vectors right after adding a node to the tree, with a null text where
// there is none, so that a tree id indexes all three.
struct Gathered {
    FlexTree tree;
    std::vector<Entity> entities;                          // by tree id
    std::vector<std::shared_ptr<const ShapedText>> texts;  // by tree id, for text nodes
};

// Shaped text of each text node, kept while its text, scale and fonts stay,
// so that a label is shaped once rather than for every measurement of every frame.
struct TextShapeCache {
    struct Entry {
        Text text;
        float scale = 0.0f;
        std::vector<const FontFace*> faces;
        std::shared_ptr<const ShapedText> shaped;
        std::uint64_t frame = 0;
    };
    std::unordered_map<Entity, Entry> entries;
    // Raised by update_ui_layout before gathering; get stamps the entries it hands out with it.
    std::uint64_t frame = 0;

    std::shared_ptr<const ShapedText> get(Entity entity, const Text& text, float scale, const Assets<Font>& fonts,
                                          const Font* fallback) {
        // Faces are resolved on each call, so a change in the fonts behind an unchanged text is
        // noticed by the comparison below.
        std::vector<const FontFace*> faces = resolved_faces(text, fonts, fallback);
        Entry& entry = entries[entity];
        if (!entry.shaped || entry.scale != scale || entry.faces != faces || !(entry.text == text)) {
            entry.text = text;
            entry.scale = scale;
            entry.faces = std::move(faces);
            // Replacing the pointer leaves the earlier shaped text alive for whoever still shares
            // it.
            entry.shaped = shape_text(text, fonts, fallback, scale);
        }
        entry.frame = frame;
        return entry.shaped;
    }
    // Forgets the nodes that were not laid out this frame.
    void prune() {
        // Has to run after all roots are gathered, or labels not reached yet would lose their
        // entries.
        std::erase_if(entries, [this](const auto& item) { return item.second.frame != frame; });
    }
};

bool is_ui_node(const World& world, Entity entity) { return world.has<Node>(entity); }

// Adds the entity and its Node descendants, parents before children, and returns its tree id. A
// child without a Node ends the descent; a Node further below it is picked up as a root by
// update_ui_layout.
FlexTree::Id gather(World& world, Gathered& into, TextShapeCache& cache, Entity entity, float scale,
                    const Assets<Font>* fonts, const Font* fallback) {
    MeasureFunction measure;
    std::shared_ptr<const ShapedText> shaped;
    if (const Text* text = world.get<Text>(entity); text != nullptr && fonts != nullptr) {
        shaped = cache.get(entity, *text, scale, *fonts, fallback);
        // The callback keeps a pointer to the Text component, which must therefore stay in place
        // until the root has been computed. The shaped text is held through shared ownership.
        measure = [text, shaped](const MeasureRequest& request) {
            if (text->shrink_to_fit) {
                // As wide as its lines when there is room, else the room it has, down to nothing.
                float width = arrange_text(*shaped, *text, std::nullopt).size.x;
                // A known width wins, then a definite limit. For text 120 wide, a limit of 80
                // gives 80 and a limit of 200 keeps 120.
                if (request.known_width) width = *request.known_width;
                else if (request.available_width.is_definite()) width = std::min(width, request.available_width.value);
                else if (request.available_width.kind == AvailableSpace::Kind::MinContent) width = 0.0f;
                const TextLayoutInfo info = fit_text(*shaped, *text, width);
                return glm::vec2(std::ceil(info.size.x), std::ceil(info.size.y));
            }
            // Left empty when neither a width nor a minimum is asked for, which arranges the lines
            // without a limit.
            std::optional<float> width;
            if (request.known_width) width = *request.known_width;
            else if (request.available_width.is_definite()) width = request.available_width.value;
            else if (request.available_width.kind == AvailableSpace::Kind::MinContent) width = 0.0f;
            TextLayoutInfo info = arrange_text(*shaped, *text, width);
            // A little slack, so that a box measured to fit a line keeps it on one line.
            return glm::vec2(std::ceil(info.size.x), std::ceil(info.size.y));
        };
    }
    const ImageNode* image = world.get<ImageNode>(entity);
    const Assets<Image>* images = world.get_resource<Assets<Image>>();
    // Text takes precedence over an image on the same entity. Images set to Stretch or Sliced add
    // no size of their own.
    if (!measure && image && images && image->image_mode.kind == NodeImageModeKind::Auto) {
        if (const Image* pixels = images->get(image->image)) {
            // An image sizes its node like a picture: its texels, keeping the aspect.
            glm::vec2 texels{static_cast<float>(pixels->width), static_cast<float>(pixels->height)};
            // The absolute value accepts a rectangle whose corners are given in reverse.
            if (image->rect) texels = glm::abs(image->rect->max - image->rect->min);
            const glm::vec2 natural = texels * scale;
            measure = [natural](const MeasureRequest& request) {
                // A known width is tried before a known height. A natural size of 200 by 100 with
                // a known width of 50 gives 50 by 25. The checks on natural avoid dividing by zero
                // for an empty image.
                if (request.known_width && natural.x > 0.0f)
                    return glm::vec2(*request.known_width, *request.known_width * natural.y / natural.x);
                if (request.known_height && natural.y > 0.0f)
                    return glm::vec2(*request.known_height * natural.x / natural.y, *request.known_height);
                return natural;
            };
        }
    }
    const FlexTree::Id id = into.tree.add(*world.get<Node>(entity), std::move(measure));
    into.entities.push_back(entity);
    into.texts.push_back(std::move(shaped));
    for (Entity child : world.children_of(entity)) {
        if (!is_ui_node(world, child)) continue;
        const FlexTree::Id child_id = gather(world, into, cache, child, scale, fonts, fallback);
        into.tree.add_child(id, child_id);
    }
    return id;
}

// Scales first, then offsets, in layout pixels; there is no rotation.
struct Affine {
    glm::vec2 scale{1.0f};
    glm::vec2 offset{0.0f};
    glm::vec2 apply(glm::vec2 p) const { return p * scale + offset; }
};

// The starting bounds are wide enough to act as no limit. `active` records whether some ancestor
// clips, which decides if a CalculatedClip is stored.
struct Clip {
    glm::vec2 min{-1e30f};
    glm::vec2 max{1e30f};
    bool active = false;
};

// These comparisons let Writer::store recognise unchanged values. They have to be declared above
// that template for its requires check to find them.
bool operator==(const UiGlobalTransform& a, const UiGlobalTransform& b) {
    return a.translation == b.translation && a.scale == b.scale;
}
bool operator==(const InheritedVisibility& a, const InheritedVisibility& b) { return a.visible == b.visible; }
bool operator==(const CalculatedClip& a, const CalculatedClip& b) { return a.min == b.min && a.max == b.max; }

// Made once per root, since scale and target differ between roots.
struct Writer {
    World& world;
    const Gathered& gathered;
    float scale;
    std::optional<ComputedUiTarget> target;

    // Stores the results for one node, then for its children. `parent_origin` is the parent's
    // unrounded corner less its scroll, before visual transforms; `clip` and `visible` are what
    // the ancestors pass down.
    void write(FlexTree::Id id, glm::vec2 parent_origin, const Affine& parent_affine, const Clip& clip, bool visible,
               bool parent_displayed = true) {
        const Entity entity = gathered.entities[id];
        const FlexTree::Result& r = gathered.tree.result(id);
        const Node& style = gathered.tree.style(id);
        // Under a node with display none the whole subtree is gone.
        const bool displayed = parent_displayed && style.display != Display::None;

        // Rounded edges, so that neighbours share their pixel boundary.
        const glm::vec2 exact = parent_origin + r.location;
        // Both edges are rounded and the size is their difference. A box from 10.4 to 30.7 becomes
        // 10 to 31, and a neighbour starting at 30.7 starts at 31 as well. Rounding the width 20.3
        // by itself would leave a gap of one pixel.
        const glm::vec2 position = glm::round(exact);
        const glm::vec2 size = glm::round(exact + r.size) - position;

        ComputedNode computed;
        // Nodes that are not displayed are still written, collapsed to zero size, so that no box
        // from an earlier layout remains.
        computed.position = displayed ? position : parent_origin;
        computed.size = displayed ? size : glm::vec2(0.0f);
        computed.content_size = r.content_size;
        computed.border = r.border;
        computed.padding = r.padding;
        computed.inverse_scale_factor = 1.0f / scale;
        computed.displayed = displayed;
        if (const Outline* outline = world.get<Outline>(entity)) {
            // An outline width or offset in a unit other than Px counts as 0.
            computed.outline_width = outline->width.unit == Val::Unit::Px ? outline->width.value * scale : 0.0f;
            computed.outline_offset = outline->offset.unit == Val::Unit::Px ? outline->offset.value * scale : 0.0f;
        }
        // Keeps the last draw index, so that the new value differs just where the layout did;
        // update_ui_layout corrects the index afterwards.
        if (const ComputedNode* old = world.get<ComputedNode>(entity)) computed.stack_index = old->stack_index;

        // The node's own visual transform, about its centre.
        Affine affine = parent_affine;
        if (const UiTransform* t = world.get<UiTransform>(entity)) {
            // Subtracting center * scale holds the centre still. With centre 100 and scale 2 the
            // offset is -100, so 100 stays at 100 and 110 moves to 120. The translation is in
            // interface units and is scaled to pixels.
            const glm::vec2 center = position + size * 0.5f;
            Affine local{t->scale, center - center * t->scale + t->translation * scale};
            // The node's own transform applies first and the parent's second, so the local offset
            // has to pass through the parent.
            affine = Affine{parent_affine.scale * local.scale, parent_affine.apply(local.offset)};
        }
        const UiGlobalTransform global{affine.apply(position + size * 0.5f), affine.scale};

        const Visibility* own = world.get<Visibility>(entity);
        // An explicit Visible shows a node even under a hidden ancestor, and its children inherit
        // that.
        const bool now_visible =
            own == nullptr || *own == Visibility::Inherited ? visible : *own == Visibility::Visible;

        store(entity, computed);
        store(entity, global);
        store(entity, InheritedVisibility{now_visible});
        // A target from an earlier layout is removed once the root draws to the window again.
        if (target) store(entity, *target);
        else if (world.has<ComputedUiTarget>(entity)) world.remove<ComputedUiTarget>(entity);
        // This is the clip from the ancestors; the node's own overflow limits its children, not
        // itself.
        if (clip.active) store(entity, CalculatedClip{clip.min, clip.max});
        else if (world.has<CalculatedClip>(entity)) world.remove<CalculatedClip>(entity);
        if (const Text* text = world.get<Text>(entity); text != nullptr && gathered.texts[id] && displayed) {
            // Text is arranged again for the final width, as measuring may have tried others. A
            // box 200 wide with borders of 2 and padding of 8 on both sides leaves 180.
            const float content_width = size.x - r.border.x - r.border.y - r.padding.x - r.padding.y;
            store(entity, text->shrink_to_fit ? fit_text(*gathered.texts[id], *text, content_width)
                                              : arrange_text(*gathered.texts[id], *text, content_width, content_width));
        }

        // What the children are clipped to: this node's padding box on each clipping axis.
        Clip child_clip = clip;
        const UiScreenRect rect = screen_rect(computed, &global);
        const glm::vec2 pad_min = rect.min + glm::vec2(r.border.x, r.border.z) * affine.scale;
        const glm::vec2 pad_max = rect.max - glm::vec2(r.border.y, r.border.w) * affine.scale;
        // Each clipping axis narrows the inherited range, so nested clips intersect; the other
        // axis keeps the ancestors' limits.
        if (clips(style.overflow.x)) {
            child_clip.min.x = std::max(child_clip.min.x, pad_min.x);
            child_clip.max.x = std::min(child_clip.max.x, pad_max.x);
            child_clip.active = true;
        }
        if (clips(style.overflow.y)) {
            child_clip.min.y = std::max(child_clip.min.y, pad_min.y);
            child_clip.max.y = std::min(child_clip.max.y, pad_max.y);
            child_clip.active = true;
        }

        // Scrolling moves the children; the offset stays within the content.
        glm::vec2 scroll{0.0f};
        if (const ScrollPosition* position_of_scroll = world.get<ScrollPosition>(entity)) {
            const glm::vec2 view = size - glm::vec2(r.border.x + r.border.y, r.border.z + r.border.w);
            // Sizes are in pixels, but the offset is stored in interface units. Content of 500 in
            // a view of 300 at scale 2 scrolls by at most 100 units, which is 200 pixels. Content
            // that fits gives 0.
            const glm::vec2 max_scroll = glm::max(glm::vec2(0.0f), r.content_size - view) / scale;
            glm::vec2 offset = glm::clamp(position_of_scroll->offset, glm::vec2(0.0f), max_scroll);
            if (style.overflow.x != OverflowAxis::Scroll) offset.x = 0.0f;
            if (style.overflow.y != OverflowAxis::Scroll) offset.y = 0.0f;
            // The clamped offset is written back, so a position past the end doesn't linger after
            // the content shrinks.
            if (offset != position_of_scroll->offset) world.get_mut<ScrollPosition>(entity)->offset = offset;
            scroll = offset * scale;
        }
        // Children start from the unrounded corner, so rounding errors don't add up with depth.
        for (FlexTree::Id child : gathered.tree.children(id))
            write(child, exact - scroll, affine, child_clip, now_visible, displayed);
    }

    // Leaves an equal component untouched, assigns over a different one and inserts a missing one.
    // A type without == is inserted every time.
    template <class T>
    void store(Entity entity, T value) {
        if constexpr (requires(const T& a) { a == a; }) {
            if (const T* old = world.get<T>(entity)) {
                if (*old == value) return;
                *world.get_mut<T>(entity) = std::move(value);
                return;
            }
        }
        world.insert(entity, std::move(value));
    }
};

// Depth first, siblings by ZIndex (stable), subtrees with a GlobalZIndex left
// out to become layers of their own.
void stack_subtree(const World& world, Entity entity, std::vector<Entity>& out,
                   std::vector<std::pair<std::int32_t, Entity>>& layers, bool is_layer_root) {
    const Node* node = world.get<Node>(entity);
    // Stopping here also drops descendants with a GlobalZIndex, so a hidden subtree adds no
    // layers.
    if (node == nullptr || node->display == Display::None) return;
    // The root of a layer has to skip this check, or it would be put off again each time its turn
    // came and the loop in update_ui_layout would not end.
    if (!is_layer_root) {
        if (const GlobalZIndex* global = world.get<GlobalZIndex>(entity)) {
            layers.emplace_back(global->value, entity);
            return;
        }
    }
    // The parent goes in before its children, so even a child with a negative ZIndex is drawn over
    // it.
    out.push_back(entity);
    const std::span<const Entity> children = world.children_of(entity);
    const bool reordered = std::any_of(children.begin(), children.end(), [&](Entity child) {
        const ZIndex* z = world.get<ZIndex>(child);
        return z != nullptr && z->value != 0;
    });
    // Without a nonzero ZIndex the child order already is the sorted order, so the temporary list
    // is avoided.
    if (!reordered) {
        for (Entity child : children)
            if (world.has<Node>(child)) stack_subtree(world, child, out, layers, false);
        return;
    }
    std::vector<std::pair<std::int32_t, Entity>> sorted;
    for (Entity child : children) {
        if (!world.has<Node>(child)) continue;
        const ZIndex* z = world.get<ZIndex>(child);
        sorted.emplace_back(z ? z->value : 0, child);
    }
    // Children A, B, C with values 0, -1, 0 come out as B, A, C.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [z, child] : sorted) stack_subtree(world, child, out, layers, false);
}

}  // namespace

namespace {

// Where a root is laid out and drawn: the window, or the image a camera draws into.
struct RootPlace {
    // Empty for the window.
    std::optional<ComputedUiTarget> target;
    glm::vec2 viewport{0.0f};
    float scale = 1.0f;
};

// Falls back to the window when the root names no camera, the camera is gone or draws to the
// window, or its image isn't available. An image target uses the camera's scale factor in place of
// the window's.
RootPlace place_of(const World& world, Entity root, const UiViewport& window) {
    const float ui_scale = world.get_resource<UiScale>() ? world.get_resource<UiScale>()->value : 1.0f;
    RootPlace place{std::nullopt, window.physical_size(), window.scale_factor * ui_scale};
    const UiTargetCamera* wanted = world.get<UiTargetCamera>(root);
    const Camera* camera = wanted ? world.get<Camera>(wanted->camera) : nullptr;
    const Assets<Image>* images = world.get_resource<Assets<Image>>();
    if (camera == nullptr || camera->target.is_window() || images == nullptr) return place;
    const Image* image = images->get(*camera->target.image);
    if (image == nullptr) return place;
    const glm::vec2 size{static_cast<float>(image->width), static_cast<float>(image->height)};
    return RootPlace{ComputedUiTarget{camera->target.image->id, size}, size, camera->target.scale_factor * ui_scale};
}

}  // namespace

void update_ui_layout(World& world) {
    const UiViewport viewport = world.get_resource<UiViewport>() ? *world.get_resource<UiViewport>() : UiViewport{};
    const Assets<Font>* fonts = world.get_resource<Assets<Font>>();
    const DefaultFont* default_font = world.get_resource<DefaultFont>();
    const Font* fallback = fonts && default_font ? fonts->get(default_font->handle) : nullptr;

    std::vector<Entity> roots;
    // A node is a root when it has no parent or its parent has no Node, which matches where gather
    // stops descending.
    for (Entity entity : world.query<Entity, With<Node>>()) {
        const Entity parent = world.parent_of(entity);
        if (parent.is_placeholder() || !is_ui_node(world, parent)) roots.push_back(entity);
    }

    Gathered gathered;
    if (const Storage<Node>* nodes = world.storage<Node>()) {
        gathered.tree.reserve(nodes->size());
        gathered.entities.reserve(nodes->size());
        gathered.texts.reserve(nodes->size());
    }
    TextShapeCache& cache = world.init_resource<TextShapeCache>();
    // Has to come before gathering, so that this frame's stamps differ from those of entries
    // nobody asks for again.
    ++cache.frame;
    std::vector<FlexTree::Id> root_ids;
    std::vector<RootPlace> places;
    for (Entity root : roots) {
        places.push_back(place_of(world, root, viewport));
        root_ids.push_back(gather(world, gathered, cache, root, places.back().scale, fonts, fallback));
    }
    cache.prune();
    for (std::size_t i = 0; i < root_ids.size(); ++i) {
        // Results can be read once the root is computed, so each root is solved with its own
        // viewport and scale before it is written.
        gathered.tree.compute_root(root_ids[i], LayoutContext{places[i].viewport, places[i].scale});
        Writer writer{world, gathered, places[i].scale, places[i].target};
        writer.write(root_ids[i], glm::vec2(0.0f), Affine{}, Clip{}, true);
    }

    // Draw order: each global layer stacked on its own, then the layers by
    // their value (roots without one are layer 0), in the order found.
    struct Layer {
        std::int32_t z;
        std::vector<Entity> entities;
    };
    // A work list that grows while it is read: layers found inside a layer are appended and get
    // their own turn. Indexing and copying the entry keep the loop valid when the vector
    // reallocates.
    std::vector<std::pair<std::int32_t, Entity>> pending;
    for (Entity root : roots) {
        const GlobalZIndex* global = world.get<GlobalZIndex>(root);
        pending.emplace_back(global ? global->value : 0, root);
    }
    std::vector<Layer> layers;
    for (std::size_t next = 0; next < pending.size(); ++next) {
        const auto [z, entity] = pending[next];
        Layer layer{z, {}};
        std::vector<std::pair<std::int32_t, Entity>> found;
        stack_subtree(world, entity, layer.entities, found, true);
        layers.push_back(std::move(layer));
        pending.insert(pending.end(), found.begin(), found.end());
    }
    // A root on layer 0 holding a popup on layer 10 yields two layers, with the popup last and so
    // on top. Equal values keep the order in which they were found.
    std::stable_sort(layers.begin(), layers.end(), [](const Layer& a, const Layer& b) { return a.z < b.z; });
    UiStack stack;
    for (const Layer& layer : layers)
        stack.entities.insert(stack.entities.end(), layer.entities.begin(), layer.entities.end());
    for (std::size_t i = 0; i < stack.entities.size(); ++i) {
        ComputedNode* node = world.get_mut<ComputedNode>(stack.entities[i]);
        // Indices are written just where they changed. Nodes left out of the stack, such as those
        // not displayed, keep their old one.
        if (node && node->stack_index != i) node->stack_index = static_cast<std::uint32_t>(i);
    }
    world.insert_resource(std::move(stack));
}

}  // namespace engine
