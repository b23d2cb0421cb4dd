/*
 * Lays out a tree of boxes by flexbox rules, starting from a root placed against the viewport. The
 * recursion runs through compute: in Size mode it only answers how large a node would be and
 * caches the answer, in Layout mode it also writes results. For a container, compute_flex runs a
 * fixed sequence: items with their main sizes, lines, flexing, cross sizes, alignment, placement.
 * The steps hand on Box, Item and Line values and share nodes_ and context_, which compute_root
 * sets before lengths are resolved. Unknown lengths travel as NaN.
 */
#include "engine/ui/flex_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace engine {

namespace {

// NaN stands for a length that is not settled, or for a limit that is not set. It spreads through
// arithmetic and is unequal to itself, so test it with defined() and compare it with same_float(),
// not with ==.
constexpr float UNDEFINED = std::numeric_limits<float>::quiet_NaN();
constexpr float INFINITE = std::numeric_limits<float>::infinity();

bool defined(float v) { return !std::isnan(v); }
float or_zero(float v) { return defined(v) ? v : 0.0f; }
// max/min that ignore an undefined bound.
float clamp_size(float v, float min_v, float max_v) {
    // An undefined size stays undefined: a limit alone does not settle a size.
    if (!defined(v)) return v;
    if (defined(max_v)) v = std::min(v, max_v);
    // The minimum is applied last and so wins a conflict: 50 with a maximum of 40 and a minimum of
    // 60 gives 60.
    if (defined(min_v)) v = std::max(v, min_v);
    return v;
}
bool is_row(FlexDirection d) { return d == FlexDirection::Row || d == FlexDirection::RowReverse; }
bool is_reverse(FlexDirection d) { return d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse; }

// Only definite room shrinks, and not below zero: 100 less 30 leaves 70, 20 less 30 leaves 0.
// Indefinite kinds such as min-content pass through unchanged.
AvailableSpace shrink_by(AvailableSpace space, float amount) {
    if (space.is_definite()) space.value = std::max(0.0f, space.value - amount);
    return space;
}

// Cache keys hold UNDEFINED for open sides, and NaN == NaN is false; without the first test such
// an entry would not be found again.
bool same_float(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// How free space is handed out among `count` pieces (the lines of align-content,
// the items of justify-content): where the first starts and what goes between.
enum class Spread : std::uint8_t { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly };
// Both values come on top of the regular gap, which the callers add themselves as they advance
// their cursor.
struct Spacing {
    float start = 0.0f;
    float between = 0.0f;
};
// With 60 free and 3 pieces, SpaceBetween gives a start of 0 and 30 between, SpaceAround 10 and
// 20, SpaceEvenly 15 and 15. End and Center keep a negative `free`, so their pieces begin before
// the start edge: -20 centred starts at -10.
Spacing spread(Spread mode, float free, float count) {
    // The spaced modes never overlap their pieces; the others may overflow.
    const bool spaced = mode == Spread::SpaceBetween || mode == Spread::SpaceAround || mode == Spread::SpaceEvenly;
    if (spaced && free < 0.0f) free = 0.0f;
    switch (mode) {
        case Spread::Start: return {};
        case Spread::End: return {free, 0.0f};
        case Spread::Center: return {free / 2.0f, 0.0f};
        // A single piece has no neighbour to be spaced from; the test avoids dividing by zero and
        // leaves the piece at the start.
        case Spread::SpaceBetween: return {0.0f, count > 1.0f ? free / (count - 1.0f) : 0.0f};
        case Spread::SpaceAround: return {free / count / 2.0f, free / count};
        case Spread::SpaceEvenly: return {free / (count + 1.0f), free / (count + 1.0f)};
    }
    return {};
}

// Stretch falls to the default, since align_lines has by then added the free space to the lines
// themselves and nothing remains to be spread.
Spread spread_of(AlignContent mode) {
    switch (mode) {
        case AlignContent::End:
        case AlignContent::FlexEnd: return Spread::End;
        case AlignContent::Center: return Spread::Center;
        case AlignContent::SpaceBetween: return Spread::SpaceBetween;
        case AlignContent::SpaceAround: return Spread::SpaceAround;
        case AlignContent::SpaceEvenly: return Spread::SpaceEvenly;
        default: return Spread::Start;
    }
}

// Expects a value that went through resolve_justify. A plain End has no case here and would land
// at the start.
Spread spread_of(JustifyContent mode) {
    switch (mode) {
        case JustifyContent::FlexEnd: return Spread::End;
        case JustifyContent::Center: return Spread::Center;
        case JustifyContent::SpaceBetween: return Spread::SpaceBetween;
        case JustifyContent::SpaceAround: return Spread::SpaceAround;
        case JustifyContent::SpaceEvenly: return Spread::SpaceEvenly;
        default: return Spread::Start;
    }
}

}  // namespace

// One box under layout: what it resolves of its own style and, as a flex
// container, its main and cross axes.
struct FlexTree::Box {
    Id id;
    // Points at the style inside nodes_, so the entry has to stay in place for as long as the box
    // is used.
    const Node* style;
    // Ordered left, right, top, bottom, so x + y is the horizontal sum and z + w the vertical one.
    glm::vec4 padding, border;
    float pb_w, pb_h;  // padding and border across each axis
    // Limits of the border box. The minimums are at least the padding and border; an undefined
    // maximum means no limit.
    float min_w, min_h, max_w, max_h;
    float width, height;  // the border box where it is already settled
    // Content-box sizes, undefined where the side is not settled. Percentages of the children
    // resolve against these.
    float inner_w_known, inner_h_known;
    AvailableSpace inner_avail_w, inner_avail_h;

    // The fields from here on are filled by resolve_axes. Until then they are zero, and zero
    // counts as a known size, so nothing may read them earlier, main_of and cross_of included.
    bool row, wrap, reverse_main, reverse_cross;
    float inner_main_known, inner_cross_known;
    AvailableSpace avail_main, avail_cross;
    float gap_main, gap_cross;

    float main_of(glm::vec2 v) const { return row ? v.x : v.y; }
    float cross_of(glm::vec2 v) const { return row ? v.y : v.x; }
    glm::vec2 inner_known() const { return {inner_w_known, inner_h_known}; }
    // Stretched in a single line of known size: the line decides, not the content.
    bool stretches_to_known_line(AlignSelf align) const {
        return align == AlignSelf::Stretch && !wrap && defined(inner_cross_known);
    }
};

struct FlexTree::Item {
    Id id;
    // Start and end follow the flow, not the screen: in a reversed row the main start is the right
    // margin.
    float margin_main_start, margin_main_end, margin_cross_start, margin_cross_end;
    // Border-box sizes from the style, undefined where only the content can tell.
    float size_main, size_cross;
    float min_main, max_main, min_cross, max_cross;
    float pb_main;  // its own padding and border along the main axis
    // Three stages of the main size: the basis before limits, the hypothetical size after limits,
    // and the target after growing or shrinking.
    float basis, hypo_main, target_main;
    float hypo_cross, target_cross;
    float offset_main, offset_cross;
    // How far the limits moved the target in the current round: positive when a minimum raised it,
    // negative when a maximum cut it.
    float violation;
    bool frozen;
    AlignSelf align;
    glm::vec4 margin;  // left, right, top, bottom as laid out
    bool auto_main_start, auto_main_end, auto_cross_start, auto_cross_end;

    float outer_hypo_main() const { return hypo_main + margin_main_start + margin_main_end; }
    float outer_target_main() const { return target_main + margin_main_start + margin_main_end; }
    float outer_hypo_cross() const { return hypo_cross + margin_cross_start + margin_cross_end; }
    float outer_target_cross() const { return target_cross + margin_cross_start + margin_cross_end; }
    // The cross size that fills a line of the given cross size.
    float stretched_cross(float line_cross) const {
        // For a line of 100 with margins of 10 and 5 the item gets 85, or 60 if that is its
        // maximum. It may therefore end up not filling the line.
        return clamp_size(line_cross - margin_cross_start - margin_cross_end, min_cross, max_cross);
    }
    // An item's baseline is the bottom of its border box (text reports none
    // of its own).
    float baseline_distance(bool reverse_cross) const {
        // Measured from the line's cross start. Under wrap-reverse that start is the bottom, so
        // only the margin lies between it and the bottom of the box.
        return reverse_cross ? margin_cross_start : margin_cross_start + hypo_cross;
    }
    // An automatic cross margin decides the position itself, so such an item must not influence
    // the shared baseline either.
    bool on_baseline() const { return align == AlignSelf::Baseline && !auto_cross_start && !auto_cross_end; }
};

struct FlexTree::Line {
    std::size_t first, last;  // [first, last) of the items
    float cross = 0.0f;
    float baseline = 0.0f;  // where its baseline items line up, from its cross start
    float offset = 0.0f;    // its cross start within the content box
};

// The returned id is the index into nodes_, so it stays meaningful until clear() and is what
// add_child and compute_root expect.
FlexTree::Id FlexTree::add(const Node& style, MeasureFunction measure) {
    nodes_.push_back(Entry{style, std::move(measure), {}, {}, {}, 0, 0});
    return static_cast<Id>(nodes_.size() - 1);
}

// The order of these calls is the order of placement, because collect_items walks the children as
// they were added. Both ids must come from add() since the last clear().
void FlexTree::add_child(Id parent, Id child) { nodes_[parent].children.push_back(child); }

void FlexTree::clear() { nodes_.clear(); }

// Turns a style value into a length. Pixels are multiplied by the context's scale, while viewport
// units are taken from the viewport as it stands: 50 Vw of an 800 wide viewport is 400. Auto, and
// a percentage without a known base, give UNDEFINED, which lets callers fall back to another
// source or to zero.
float FlexTree::resolve(Val value, float percent_base) const {
    switch (value.unit) {
        case Val::Unit::Auto: return UNDEFINED;
        case Val::Unit::Px: return value.value * context_.scale;
        case Val::Unit::Percent: return defined(percent_base) ? percent_base * value.value / 100.0f : UNDEFINED;
        case Val::Unit::Vw: return context_.viewport.x * value.value / 100.0f;
        case Val::Unit::Vh: return context_.viewport.y * value.value / 100.0f;
        case Val::Unit::VMin: return std::min(context_.viewport.x, context_.viewport.y) * value.value / 100.0f;
        case Val::Unit::VMax: return std::max(context_.viewport.x, context_.viewport.y) * value.value / 100.0f;
    }
    return UNDEFINED;
}

// Padding, border and margin percentages all refer to the containing block's width.
glm::vec4 FlexTree::resolve_rect(const UiRect& rect, float percent_base) const {
    return {or_zero(resolve(rect.left, percent_base)), or_zero(resolve(rect.right, percent_base)),
            or_zero(resolve(rect.top, percent_base)), or_zero(resolve(rect.bottom, percent_base))};
}

void FlexTree::compute_root(Id root, const LayoutContext& context) {
    // The context comes first because resolve() reads scale and viewport from it. The caches are
    // emptied because sizes from an earlier run may rest on another viewport or scale.
    context_ = context;
    for (Entry& entry : nodes_) entry.cache_used = entry.cache_next = 0;
    // The root is handled like an absolute child of a borderless parent as large as the viewport,
    // whatever its own position type says. Without insets it sits at its margin from the origin.
    layout_absolute_child(root, context.viewport, glm::vec4(0.0f), glm::vec4(0.0f));
}

glm::vec2 FlexTree::compute(Id id, float known_w, float known_h, glm::vec2 parent_size, AvailableSpace avail_w,
                            AvailableSpace avail_h, Mode mode) {
    Entry& entry = nodes_[id];
    // One layout pass can ask for an item's basis, its minimum and its cross size, and each
    // question may recurse through the subtree. The cache cuts repeated questions short; a hit
    // needs the four stored inputs to match exactly. Layout calls bypass it, since they have
    // results to write.
    if (mode == Mode::Size) {
        // Both sides are returned as given, without applying the node's own limits.
        if (defined(known_w) && defined(known_h)) return {known_w, known_h};
        for (std::uint8_t i = 0; i < entry.cache_used; ++i) {
            const CacheEntry& c = entry.cache[i];
            if (same_float(c.known_w, known_w) && same_float(c.known_h, known_h) && c.avail_w == avail_w &&
                c.avail_h == avail_h)
                return c.size;
        }
    }
    glm::vec2 size = compute_flex(id, known_w, known_h, parent_size, avail_w, avail_h, mode);
    if (mode == Mode::Size) {
        // Looked up anew by id, so the write does not depend on `entry` still being valid after
        // the recursion.
        Entry& again = nodes_[id];
        again.cache[again.cache_next] = CacheEntry{known_w, known_h, avail_w, avail_h, size};
        // The four slots are filled in turn and then overwritten oldest first: after slot 3 the
        // index returns to 0, while cache_used stops at 4.
        again.cache_next = static_cast<std::uint8_t>((again.cache_next + 1) % 4);
        again.cache_used = std::min<std::uint8_t>(4, again.cache_used + 1);
    }
    return size;
}

glm::vec2 FlexTree::compute_flex(Id id, float known_w, float known_h, glm::vec2 parent_size, AvailableSpace avail_w,
                                 AvailableSpace avail_h, Mode mode) {
    Box box = resolve_box(id, known_w, known_h, parent_size, avail_w, avail_h);
    // With both sides settled by the caller or the style, a question about size needs no visit to
    // the descendants. A Layout call goes on, because the children still have to be placed.
    if (mode == Mode::Size && defined(box.width) && defined(box.height)) return {box.width, box.height};

    // Written before the exits for childless nodes, so leaves and empty boxes get them too.
    // Location and size are left to whoever asked for the layout: place_items or
    // layout_absolute_child. A Size call must not touch results, since the sizes it tries are not
    // final.
    if (mode == Mode::Layout) {
        Result& own = nodes_[id].result;
        own.border = box.border;
        own.padding = box.padding;
    }
    // A measure function is called only on a node without children.
    if (nodes_[id].children.empty()) return nodes_[id].measure ? measure_leaf(box, mode) : size_empty_box(box, mode);

    // The order below matters. Lines are formed from hypothetical main sizes, flexing then works
    // within a line, and cross sizes are measured only at the final main sizes, because the height
    // of wrapped text depends on the width it was given.
    resolve_axes(box);
    std::vector<Item> items = collect_items(box);
    std::vector<Line> lines = break_into_lines(box, items);
    const float inner_main = container_main_size(box, items, lines);
    for (const Line& line : lines) resolve_flexible_lengths(box, items, line, inner_main);
    hypothetical_cross_sizes(box, items);
    line_cross_sizes(box, items, lines);
    const float inner_cross = container_cross_size(box, lines);
    // A single line is as thick as the container, whatever its items.
    if (!box.wrap) lines[0].cross = inner_cross;

    // The inner sizes follow the container's axes and describe its content box. In a column the
    // main size is the height, hence the swap; adding padding and border gives the border box.
    const float outer_w = (box.row ? inner_main : inner_cross) + box.pb_w;
    const float outer_h = (box.row ? inner_cross : inner_main) + box.pb_h;
    if (mode == Mode::Size) return {outer_w, outer_h};

    // Lines go first: align_lines may thicken them, and align_items_in_line stretches items to
    // that thickness and adds the line's offset.
    align_lines(box, lines, inner_cross);
    const JustifyContent justify = resolve_justify(box);
    for (const Line& line : lines) {
        justify_line(box, items, line, inner_main, justify);
        align_items_in_line(box, items, line);
    }
    place_items(box, items, inner_main, inner_cross);
    // Absolute children need the final outer size and have no influence on it, so they come after
    // the flow.
    layout_absolute_children(box, {outer_w, outer_h});
    // Hidden subtrees get empty results.
    for (Id child : nodes_[id].children)
        if (nodes_[child].style.display == Display::None) nodes_[child].result = Result{};
    return {outer_w, outer_h};
}

// The node's padding, border and limits, and its own border-box size where
// it is already settled.
FlexTree::Box FlexTree::resolve_box(Id id, float known_w, float known_h, glm::vec2 parent_size, AvailableSpace avail_w,
                                    AvailableSpace avail_h) const {
    const Node& style = nodes_[id].style;
    Box box{};
    box.id = id;
    box.style = &style;
    box.padding = resolve_rect(style.padding, parent_size.x);
    box.border = resolve_rect(style.border, parent_size.x);
    box.pb_w = box.padding.x + box.padding.y + box.border.x + box.border.y;
    box.pb_h = box.padding.z + box.padding.w + box.border.z + box.border.w;

    // Sizes here are those of the border box, so padding and border form the floor: a width of 10
    // with 16 of padding and border becomes 16 and leaves a content width of 0.
    box.min_w = std::max(box.pb_w, or_zero(resolve(style.min_width, parent_size.x)));
    box.min_h = std::max(box.pb_h, or_zero(resolve(style.min_height, parent_size.y)));
    box.max_w = resolve(style.max_width, parent_size.x);
    box.max_h = resolve(style.max_height, parent_size.y);
    // A size given by the caller replaces the style's and is not limited again. When place_items
    // calls, the size has already been through the item's limits.
    float width = defined(known_w) ? known_w : clamp_size(resolve(style.width, parent_size.x), box.min_w, box.max_w);
    float height = defined(known_h) ? known_h : clamp_size(resolve(style.height, parent_size.y), box.min_h, box.max_h);
    // The ratio is width over height: a width of 200 at a ratio of 2 gives a height of 100. It
    // only fills in a missing side; with both sides settled, or neither, it changes nothing.
    if (style.aspect_ratio && *style.aspect_ratio > 0.0f) {
        if (defined(width) && !defined(height)) height = clamp_size(width / *style.aspect_ratio, box.min_h, box.max_h);
        if (defined(height) && !defined(width)) width = clamp_size(height * *style.aspect_ratio, box.min_w, box.max_w);
    }
    box.width = width;
    box.height = height;

    box.inner_w_known = defined(width) ? width - box.pb_w : UNDEFINED;
    box.inner_h_known = defined(height) ? height - box.pb_h : UNDEFINED;
    // A settled side offers its own content size as room, whatever was available outside. An open
    // side passes on the outer room less padding and border.
    box.inner_avail_w = defined(width) ? AvailableSpace::definite(box.inner_w_known) : shrink_by(avail_w, box.pb_w);
    box.inner_avail_h = defined(height) ? AvailableSpace::definite(box.inner_h_known) : shrink_by(avail_h, box.pb_h);
    return box;
}

// An empty box is as large as its padding and border.
glm::vec2 FlexTree::size_empty_box(const Box& box, Mode mode) {
    if (mode == Mode::Layout)
        nodes_[box.id].result.content_size = glm::vec2(box.padding.x + box.padding.y, box.padding.z + box.padding.w);
    // The limits still apply: 16 of padding and border with a minimum width of 40 gives 40.
    return {defined(box.width) ? box.width : clamp_size(box.pb_w, box.min_w, box.max_w),
            defined(box.height) ? box.height : clamp_size(box.pb_h, box.min_h, box.max_h)};
}

// A leaf with its own content (text): ask it.
glm::vec2 FlexTree::measure_leaf(const Box& box, Mode mode) {
    const MeasureFunction& measure = nodes_[box.id].measure;
    // A side is passed as known only when it is settled. The room is passed for both sides in
    // either case, already without padding and border.
    MeasureRequest request;
    if (defined(box.inner_w_known)) request.known_width = box.inner_w_known;
    if (defined(box.inner_h_known)) request.known_height = box.inner_h_known;
    request.available_width = box.inner_avail_w;
    request.available_height = box.inner_avail_h;
    glm::vec2 content = measure(request);
    // The measured content is a content-box size, so padding and border are added before the
    // limits of the border box are applied.
    const float w = defined(box.width) ? box.width : clamp_size(content.x + box.pb_w, box.min_w, box.max_w);
    // Held narrower by its maximum width, the content wraps: its height is that of the width it gets.
    if (!defined(box.width) && !defined(box.height) && w - box.pb_w < content.x) {
        // With content 300 wide, 20 of padding and border and a maximum width of 200, w is 200 and
        // the content is measured again at a known width of 180.
        request.known_width = std::max(0.0f, w - box.pb_w);
        content = measure(request);
    }
    // Has to follow the second measurement, otherwise the height would belong to the unwrapped
    // content.
    const float h = defined(box.height) ? box.height : clamp_size(content.y + box.pb_h, box.min_h, box.max_h);
    if (mode == Mode::Layout) nodes_[box.id].result.content_size = content;
    return {w, h};
}

// The container's main and cross axes, the room along them and the gaps.
void FlexTree::resolve_axes(Box& box) const {
    const Node& style = *box.style;
    box.row = is_row(style.flex_direction);
    box.wrap = style.flex_wrap != FlexWrap::NoWrap;
    box.reverse_main = is_reverse(style.flex_direction);
    box.reverse_cross = style.flex_wrap == FlexWrap::WrapReverse;
    box.inner_main_known = box.row ? box.inner_w_known : box.inner_h_known;
    box.inner_cross_known = box.row ? box.inner_h_known : box.inner_w_known;
    box.avail_main = box.row ? box.inner_avail_w : box.inner_avail_h;
    box.avail_cross = box.row ? box.inner_avail_h : box.inner_avail_w;
    // The column gap separates boxes standing side by side, so it is the item gap of a row but the
    // line gap of a column. A percentage of a size that is still unknown counts as 0.
    box.gap_main = or_zero(resolve(box.row ? style.column_gap : style.row_gap, box.inner_main_known));
    box.gap_cross = or_zero(resolve(box.row ? style.row_gap : style.column_gap, box.inner_cross_known));
}

// The children in the flow, in their order, each with its hypothetical main size.
std::vector<FlexTree::Item> FlexTree::collect_items(const Box& box) {
    std::vector<Item> items;
    items.reserve(nodes_[box.id].children.size());
    for (Id child : nodes_[box.id].children) {
        const Node& cs = nodes_[child].style;
        // Hidden and absolute children get no item and so take no room, no gap and no share of
        // free space. Positions in `items` can thus differ from positions among the children;
        // Item::id leads back to the node.
        if (cs.display == Display::None || cs.position_type == PositionType::Absolute) continue;
        items.push_back(make_item(box, child));
    }
    return items;
}

FlexTree::Item FlexTree::make_item(const Box& box, Id child) {
    Item item{};
    item.id = child;
    // Margins, sizes and alignment have to be in place first, because stretched_cross,
    // flex_base_size and min_main_size read them from the item.
    resolve_item_margins(box, item);
    resolve_item_sizes(box, item);
    item.align = resolve_align_self(box, nodes_[child].style);

    // The cross size the item will have when stretched in a single line,
    // so that its content is measured at that size.
    float measure_cross = item.size_cross;
    if (!defined(measure_cross) && box.stretches_to_known_line(item.align))
        measure_cross = item.stretched_cross(box.inner_cross_known);
    item.basis = flex_base_size(box, item, measure_cross);
    item.min_main = min_main_size(box, item, measure_cross);
    // The basis itself stays unlimited, since resolve_flexible_lengths distributes space from it
    // and compares it with the limited size to see which way a limit pushed.
    item.hypo_main = clamp_size(item.basis, item.min_main, item.max_main);
    return item;
}

// Start and end follow the direction the items are placed in, which the
// reverse directions turn around.
void FlexTree::resolve_item_margins(const Box& box, Item& item) const {
    const Node& cs = nodes_[item.id].style;
    const bool row = box.row;
    const float inner_w_known = box.inner_w_known;
    const bool flip_main = box.reverse_main;
    const bool flip_cross = box.reverse_cross;
    // Items are laid out as if the flow ran forward, and place_items mirrors them at the end. The
    // margins must therefore be swapped beforehand: in a reversed row the right margin comes
    // first.
    const Val& main_start =
        row ? (flip_main ? cs.margin.right : cs.margin.left) : (flip_main ? cs.margin.bottom : cs.margin.top);
    const Val& main_end =
        row ? (flip_main ? cs.margin.left : cs.margin.right) : (flip_main ? cs.margin.top : cs.margin.bottom);
    const Val& cross_start =
        row ? (flip_cross ? cs.margin.bottom : cs.margin.top) : (flip_cross ? cs.margin.right : cs.margin.left);
    const Val& cross_end =
        row ? (flip_cross ? cs.margin.top : cs.margin.bottom) : (flip_cross ? cs.margin.left : cs.margin.right);
    // Percentages refer to the container's content width on all four sides. An automatic margin
    // counts as 0 here and receives free room later, in justify_line or align_items_in_line.
    item.margin_main_start = or_zero(resolve(main_start, inner_w_known));
    item.margin_main_end = or_zero(resolve(main_end, inner_w_known));
    item.margin_cross_start = or_zero(resolve(cross_start, inner_w_known));
    item.margin_cross_end = or_zero(resolve(cross_end, inner_w_known));
    item.auto_main_start = main_start.is_auto();
    item.auto_main_end = main_end.is_auto();
    item.auto_cross_start = cross_start.is_auto();
    item.auto_cross_end = cross_end.is_auto();
    // Kept by side rather than by flow, for the extent computed in place_items; automatic margins
    // stay 0 in it.
    item.margin = resolve_rect(cs.margin, inner_w_known);
}

// The item's own size and limits along both axes, from its style.
void FlexTree::resolve_item_sizes(const Box& box, Item& item) const {
    const Node& cs = nodes_[item.id].style;
    const bool row = box.row;
    const float inner_w_known = box.inner_w_known;
    const float inner_h_known = box.inner_h_known;
    const glm::vec4 child_padding = resolve_rect(cs.padding, inner_w_known);
    const glm::vec4 child_border = resolve_rect(cs.border, inner_w_known);
    const float child_pb_w = child_padding.x + child_padding.y + child_border.x + child_border.y;
    const float child_pb_h = child_padding.z + child_padding.w + child_border.z + child_border.w;
    float size_w = resolve(cs.width, inner_w_known);
    float size_h = resolve(cs.height, inner_h_known);
    if (cs.aspect_ratio && *cs.aspect_ratio > 0.0f) {
        if (defined(size_w) && !defined(size_h)) size_h = size_w / *cs.aspect_ratio;
        if (defined(size_h) && !defined(size_w)) size_w = size_h * *cs.aspect_ratio;
    }
    const float min_w_child = resolve(cs.min_width, inner_w_known);
    const float min_h_child = resolve(cs.min_height, inner_h_known);
    item.size_main = row ? size_w : size_h;
    item.size_cross = row ? size_h : size_w;
    item.max_main = resolve(row ? cs.max_width : cs.max_height, row ? inner_w_known : inner_h_known);
    item.max_cross = resolve(row ? cs.max_height : cs.max_width, row ? inner_h_known : inner_w_known);
    // Padding and border are the floor, so a stretched item cannot get a negative content size.
    // The main minimum is not stored here, because an automatic one requires measuring the
    // content; min_main_size does that.
    item.min_cross = std::max(or_zero(row ? min_h_child : min_w_child), row ? child_pb_h : child_pb_w);
    item.pb_main = row ? child_pb_w : child_pb_h;
    item.size_main =
        clamp_size(item.size_main, std::max(item.pb_main, or_zero(row ? min_w_child : min_h_child)), item.max_main);
    item.size_cross = clamp_size(item.size_cross, item.min_cross, item.max_cross);
}

AlignSelf FlexTree::resolve_align_self(const Box& box, const Node& child_style) const {
    AlignSelf align = child_style.align_self;
    // Auto defers to the container's align_items, whose unset value means Stretch.
    if (align == AlignSelf::Auto) {
        switch (box.style->align_items) {
            case AlignItems::Default:
            case AlignItems::Stretch: align = AlignSelf::Stretch; break;
            case AlignItems::Start: align = AlignSelf::Start; break;
            case AlignItems::End: align = AlignSelf::End; break;
            case AlignItems::FlexStart: align = AlignSelf::FlexStart; break;
            case AlignItems::FlexEnd: align = AlignSelf::FlexEnd; break;
            case AlignItems::Center: align = AlignSelf::Center; break;
            case AlignItems::Baseline: align = AlignSelf::Baseline; break;
        }
    }
    // Baselines run along rows; in a column an item aligns to the start.
    if (align == AlignSelf::Baseline && !box.row) align = AlignSelf::FlexStart;
    return align;
}

// The main size the item's content asks for in the given room.
float FlexTree::measure_item_main(const Box& box, const Item& item, float known_cross, AvailableSpace main_space) {
    const AvailableSpace child_avail_cross =
        shrink_by(box.avail_cross, item.margin_cross_start + item.margin_cross_end);
    // Only the cross side is passed as known, and even that may be UNDEFINED; the main side is the
    // question being asked.
    const float kw = box.row ? UNDEFINED : known_cross;
    const float kh = box.row ? known_cross : UNDEFINED;
    const glm::vec2 s = compute(item.id, kw, kh, box.inner_known(), box.row ? main_space : child_avail_cross,
                                box.row ? child_avail_cross : main_space, Mode::Size);
    return box.main_of(s);
}

float FlexTree::flex_base_size(const Box& box, const Item& item, float measure_cross) {
    // Three sources in falling priority: flex_basis, the item's own main size, its content. A
    // percentage basis in a container of unknown size is undefined and falls through just as Auto
    // does. A basis below the item's padding and border is raised to them: 0 with 12 of padding
    // gives 12.
    float basis = resolve(nodes_[item.id].style.flex_basis, box.inner_main_known);
    if (defined(basis)) basis = std::max(basis, item.pb_main);
    if (!defined(basis)) basis = item.size_main;
    if (!defined(basis))
        basis = measure_item_main(box, item, measure_cross,
                                  shrink_by(box.avail_main, item.margin_main_start + item.margin_main_end));
    return basis;
}

// The automatic minimum: an item does not shrink below its content unless it
// clips its overflow.
float FlexTree::min_main_size(const Box& box, const Item& item, float measure_cross) {
    const Node& cs = nodes_[item.id].style;
    const Val min_main_style = box.row ? cs.min_width : cs.min_height;
    const OverflowAxis overflow_main = box.row ? cs.overflow.x : cs.overflow.y;
    float min_main = resolve(min_main_style, box.inner_main_known);
    // Only an unset minimum is automatic. An explicit one, even 0, replaces it and lets the item
    // shrink below its content.
    if (min_main_style.is_auto()) {
        min_main = item.pb_main;
        // A node with neither children nor a measure function has no content to protect, so its
        // padding and border remain the minimum.
        if (!clips(overflow_main) && (!nodes_[item.id].children.empty() || nodes_[item.id].measure)) {
            float content_min = measure_item_main(box, item, measure_cross, AvailableSpace::min_content());
            // The content may not hold an item above its own size or maximum: content of 120 in an
            // item 80 wide gives a minimum of 80.
            if (defined(item.size_main)) content_min = std::min(content_min, item.size_main);
            if (defined(item.max_main)) content_min = std::min(content_min, item.max_main);
            min_main = std::max(min_main, content_min);
        }
    }
    // A percentage that could not be resolved counts as 0 here, which leaves the padding and
    // border as the minimum.
    return std::max(or_zero(min_main), item.pb_main);
}

// A single line, or as many as wrapping the hypothetical main sizes into the
// room takes.
std::vector<FlexTree::Line> FlexTree::break_into_lines(const Box& box, const std::vector<Item>& items) {
    std::vector<Line> lines;
    // Under min-content the limit is 0, so a wrapping container breaks wherever its items take up
    // room. Other indefinite kinds set no limit, and the items stay on one line.
    const float limit = box.avail_main.is_definite()
                            ? box.avail_main.value
                            : (box.avail_main.kind == AvailableSpace::Kind::MinContent ? 0.0f : INFINITE);
    std::size_t first = 0;
    float used = 0.0f;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const float outer = items[i].outer_hypo_main();
        // With three items of 100, a gap of 10 and a limit of 220, two fit at 210 and the third
        // would need 320, so it opens a new line. `i > first` keeps an item wider than the limit
        // on a line of its own instead of producing an empty one. The small tolerance stops
        // rounding from pushing out an item that fits exactly.
        if (box.wrap && i > first && used + box.gap_main + outer > limit + 0.001f) {
            lines.push_back(Line{first, i});
            first = i;
            used = 0.0f;
        }
        used += (i > first ? box.gap_main : 0.0f) + outer;
    }
    // Without items this still yields one empty line, which compute_flex relies on when it sets
    // lines[0].
    if (first < items.size() || lines.empty()) lines.push_back(Line{first, items.size()});
    return lines;
}

// The content box's main size: the known one, or that of the longest line.
float FlexTree::container_main_size(const Box& box, const std::vector<Item>& items, const std::vector<Line>& lines) {
    if (defined(box.inner_main_known)) return box.inner_main_known;
    float longest = 0.0f;
    for (const Line& line : lines) {
        float sum = 0.0f;
        for (std::size_t i = line.first; i < line.last; ++i)
            sum += items[i].outer_hypo_main() + (i > line.first ? box.gap_main : 0.0f);
        longest = std::max(longest, sum);
    }
    const float pb_main = box.row ? box.pb_w : box.pb_h;
    // The limits hold for the border box, so padding and border are added before and removed
    // after: 80 of items with 20 of padding and border and a minimum of 120 gives an inner size of
    // 100.
    const float outer = clamp_size(longest + pb_main, box.row ? box.min_w : box.min_h, box.row ? box.max_w : box.max_h);
    return outer - pb_main;
}

// The items of one line grow or shrink into its free space, freezing those
// that reach a limit, until none is left unfrozen.
void FlexTree::resolve_flexible_lengths(const Box& box, std::vector<Item>& items, const Line& line,
                                        float inner_main) const {
    const std::size_t first = line.first;
    const std::size_t last = line.last;
    float sum_hypo = 0.0f;
    for (std::size_t i = first; i < last; ++i) sum_hypo += items[i].outer_hypo_main();
    const float gaps = box.gap_main * static_cast<float>(last > first ? last - first - 1 : 0);
    // Decided once, from the limited sizes, and kept for the whole loop, even if freezing later
    // changes the sign of the free space.
    const bool growing = sum_hypo + gaps < inner_main;
    for (std::size_t i = first; i < last; ++i) {
        Item& item = items[i];
        item.target_main = item.hypo_main;
        const float factor = growing ? nodes_[item.id].style.flex_grow : nodes_[item.id].style.flex_shrink;
        // Frozen from the start are items without a factor and items that a limit has already
        // pushed against the direction. A basis of 200 cut to 150 by its maximum, for example, has
        // nothing to gain from growing.
        item.frozen =
            factor <= 0.0f || (growing && item.basis > item.hypo_main) || (!growing && item.basis < item.hypo_main);
    }
    // A round freezes either everything still open or the items on one side of their limits, so
    // the loop normally ends once the items are used up. The cap bounds it whatever the numbers
    // are; the targets of the last round then stand.
    for (int round = 0; round < 32; ++round) {
        float used = gaps;
        float factors = 0.0f;
        float scaled_shrink = 0.0f;
        bool any_unfrozen = false;
        for (std::size_t i = first; i < last; ++i) {
            const Item& item = items[i];
            const Node& cs = nodes_[item.id].style;
            // Frozen items count with their final size, the others with their basis. Space a
            // frozen item could not use is thus shared out again among the rest.
            if (item.frozen) {
                used += item.outer_target_main();
            } else {
                any_unfrozen = true;
                used += item.basis + item.margin_main_start + item.margin_main_end;
                factors += growing ? cs.flex_grow : cs.flex_shrink;
                scaled_shrink += cs.flex_shrink * item.basis;
            }
        }
        if (!any_unfrozen) break;
        float free = inner_main - used;
        // Factors that sum to less than 1 claim only that part of the space: a lone item with a
        // grow factor of 0.5 and 100 free grows by 50 and leaves the rest empty.
        if (factors < 1.0f) {
            const float scaled = free * factors;
            if (std::abs(scaled) < std::abs(free)) free = scaled;
        }
        float total_violation = 0.0f;
        for (std::size_t i = first; i < last; ++i) {
            Item& item = items[i];
            if (item.frozen) continue;
            const Node& cs = nodes_[item.id].style;
            float target = item.basis;
            // Growing follows the factors alone: with 100 free, two items of basis 100 and factors
            // 1 and 3 become 125 and 175.
            if (growing && factors > 0.0f) {
                target = item.basis + free * cs.flex_grow / factors;
            } else if (!growing && scaled_shrink > 0.0f) {
                // Shrinking is weighted by the basis, so large items give up more. Bases of 100
                // and 300 with equal factors in a room of 300 become 75 and 225.
                target = item.basis + free * (cs.flex_shrink * item.basis) / scaled_shrink;
            }
            const float clamped = clamp_size(target, item.min_main, item.max_main);
            item.violation = clamped - target;
            total_violation += item.violation;
            item.target_main = clamped;
        }
        for (std::size_t i = first; i < last; ++i) {
            Item& item = items[i];
            if (item.frozen) continue;
            // Only the side that dominates is frozen. If a maximum of 150 holds the item meant to
            // reach 175, the sum is -25 and that item alone freezes; the next round has 50 free
            // and takes its neighbour from 100 to 150. With a sum of 0 the targets fit, and all
            // remaining items freeze.
            if (total_violation == 0.0f || (total_violation > 0.0f && item.violation > 0.0f) ||
                (total_violation < 0.0f && item.violation < 0.0f))
                item.frozen = true;
        }
    }
}

// Each item's cross size before stretching: its own, the single line's, or
// that of its content at its final main size.
void FlexTree::hypothetical_cross_sizes(const Box& box, std::vector<Item>& items) {
    for (Item& item : items) {
        // Already limited in resolve_item_sizes, so nothing has to be measured.
        if (defined(item.size_cross)) {
            item.hypo_cross = item.size_cross;
            continue;
        }
        if (box.stretches_to_known_line(item.align)) {
            item.hypo_cross = item.stretched_cross(box.inner_cross_known);
            continue;
        }
        // The flexed main size is passed as known, so text wraps at the width it really gets and
        // only the cross side is left open.
        const AvailableSpace child_avail_cross =
            shrink_by(box.avail_cross, item.margin_cross_start + item.margin_cross_end);
        const bool row = box.row;
        const glm::vec2 s =
            compute(item.id, row ? item.target_main : UNDEFINED, row ? UNDEFINED : item.target_main, box.inner_known(),
                    row ? AvailableSpace::definite(item.target_main) : child_avail_cross,
                    row ? child_avail_cross : AvailableSpace::definite(item.target_main), Mode::Size);
        item.hypo_cross = clamp_size(box.cross_of(s), item.min_cross, item.max_cross);
    }
}

// A line is as thick as its thickest item; baseline items of a line line up
// on the lowest of their baselines.
void FlexTree::line_cross_sizes(const Box& box, const std::vector<Item>& items, std::vector<Line>& lines) {
    for (Line& line : lines) {
        // The furthest that a baseline item reaches past its own baseline. One item with its
        // baseline at 20 and 10 beyond it, next to another with 35 and 4, needs a line of 35 + 10
        // = 45, more than either takes alone (30 and 39).
        float beyond = 0.0f;
        for (std::size_t i = line.first; i < line.last; ++i) {
            const Item& item = items[i];
            if (item.on_baseline()) {
                line.baseline = std::max(line.baseline, item.baseline_distance(box.reverse_cross));
                beyond = std::max(beyond, item.outer_hypo_cross() - item.baseline_distance(box.reverse_cross));
            } else {
                line.cross = std::max(line.cross, item.outer_hypo_cross());
            }
        }
        line.cross = std::max(line.cross, line.baseline + beyond);
    }
}

// The content box's cross size: the known one, or that of the lines and
// their gaps.
float FlexTree::container_cross_size(const Box& box, const std::vector<Line>& lines) {
    if (defined(box.inner_cross_known)) return box.inner_cross_known;
    // Gaps lie only between lines. In a container that does not wrap, the limited result also
    // becomes the thickness of its line, which is how items stretch to a minimum height.
    float sum = 0.0f;
    for (std::size_t l = 0; l < lines.size(); ++l) sum += lines[l].cross + (l > 0 ? box.gap_cross : 0.0f);
    const float pb_cross = box.row ? box.pb_h : box.pb_w;
    return clamp_size(sum + pb_cross, box.row ? box.min_h : box.min_w, box.row ? box.max_h : box.max_w) - pb_cross;
}

// The lines along the cross axis (align-content).
void FlexTree::align_lines(const Box& box, std::vector<Line>& lines, float inner_cross) {
    float total = 0.0f;
    for (std::size_t l = 0; l < lines.size(); ++l) total += lines[l].cross + (l > 0 ? box.gap_cross : 0.0f);
    // Without wrapping the line already fills the container, so there is nothing to hand out.
    float free = box.wrap ? inner_cross - total : 0.0f;
    AlignContent mode_content = box.style->align_content;
    if (mode_content == AlignContent::Default) mode_content = AlignContent::Stretch;
    // Offsets count from the cross start, which wrap-reverse puts on the far side until
    // place_items mirrors them. Start and End name fixed sides and so trade places, while
    // FlexStart and FlexEnd follow the flow.
    if (box.reverse_cross && mode_content == AlignContent::Start) mode_content = AlignContent::FlexEnd;
    else if (box.reverse_cross && mode_content == AlignContent::End) mode_content = AlignContent::FlexStart;
    const float n = static_cast<float>(lines.size());
    // Stretched lines share what is left and never shrink.
    if (mode_content == AlignContent::Stretch)
        for (Line& line : lines) line.cross += std::max(free, 0.0f) / n;
    const Spacing spacing = spread(spread_of(mode_content), free, n);
    // In a room of 200, lines of 40 and 60 with a gap of 10 leave 90 free. Centred, they start at
    // 45 and 95; stretched, they grow to 85 and 105 and start at 0 and 95.
    float cursor = spacing.start;
    for (Line& line : lines) {
        line.offset = cursor;
        cursor += line.cross + box.gap_cross + spacing.between;
    }
}

// Justification in the direction the items are placed in: `Start` and `End`
// become the flex sides.
JustifyContent FlexTree::resolve_justify(const Box& box) {
    JustifyContent justify = box.style->justify_content;
    if (justify == JustifyContent::Default || justify == JustifyContent::Stretch) justify = JustifyContent::FlexStart;
    // Mirroring in place_items would put a plain Start on the wrong side of a reversed flow, so it
    // is exchanged for the opposite flex side here. The else chain makes sure a value just
    // exchanged is not turned back.
    if (box.reverse_main && justify == JustifyContent::Start) justify = JustifyContent::FlexEnd;
    else if (box.reverse_main && justify == JustifyContent::End) justify = JustifyContent::FlexStart;
    else if (justify == JustifyContent::Start) justify = JustifyContent::FlexStart;
    else if (justify == JustifyContent::End) justify = JustifyContent::FlexEnd;
    return justify;
}

// The items of a line along the main axis: automatic margins, then
// justification.
void FlexTree::justify_line(const Box& box, std::vector<Item>& items, const Line& line, float inner_main,
                            JustifyContent justify) {
    const std::size_t first = line.first;
    const std::size_t last = line.last;
    const float count = static_cast<float>(last - first);
    float used = 0.0f;
    for (std::size_t i = first; i < last; ++i) used += items[i].outer_target_main() + (i > first ? box.gap_main : 0.0f);
    float free = inner_main - used;
    // Automatic margins take the free space before justification does.
    int auto_margins = 0;
    for (std::size_t i = first; i < last; ++i)
        auto_margins += int(items[i].auto_main_start) + int(items[i].auto_main_end);
    if (auto_margins > 0) {
        // With 60 free and a single automatic margin at an item's start, that margin becomes 60
        // and pushes the item and its followers to the end. When the items overflow, automatic
        // margins stay 0.
        const float share = std::max(0.0f, free) / static_cast<float>(auto_margins);
        for (std::size_t i = first; i < last; ++i) {
            if (items[i].auto_main_start) items[i].margin_main_start += share;
            if (items[i].auto_main_end) items[i].margin_main_end += share;
        }
        // Positive space is now used up by the margins. A negative rest is kept, so that
        // justification still decides on which side the items overflow.
        free = std::min(0.0f, free);
    }
    const Spacing spacing = spread(spread_of(justify), free, count);
    float cursor = spacing.start;
    for (std::size_t i = first; i < last; ++i) {
        Item& item = items[i];
        // The margins must be final by now: the start margin shifts the item, and both are part of
        // the outer size by which the cursor moves on.
        item.offset_main = cursor + item.margin_main_start;
        cursor += item.outer_target_main() + box.gap_main + spacing.between;
    }
}

// The items of a line across it: stretched, or placed by their alignment or
// automatic margins.
void FlexTree::align_items_in_line(const Box& box, std::vector<Item>& items, const Line& line) const {
    for (std::size_t i = line.first; i < line.last; ++i) {
        Item& item = items[i];
        const Node& cs = nodes_[item.id].style;
        // Only an automatic cross size may stretch. An unresolved percentage is not automatic, and
        // a size derived from the aspect ratio defines size_cross; both keep their hypothetical
        // size.
        const bool cross_auto = (box.row ? cs.height : cs.width).is_auto() && !defined(item.size_cross);
        AlignSelf align = item.align;
        if (box.reverse_cross && align == AlignSelf::Start) align = AlignSelf::FlexEnd;
        else if (box.reverse_cross && align == AlignSelf::End) align = AlignSelf::FlexStart;
        item.target_cross = item.hypo_cross;
        const bool auto_cross = item.auto_cross_start || item.auto_cross_end;
        if (align == AlignSelf::Stretch && cross_auto && !auto_cross)
            item.target_cross = item.stretched_cross(line.cross);
        // Computed after stretching, so a stretched item normally has no room left. If its maximum
        // holds it back, it stays at the start of the line.
        const float room = line.cross - item.outer_target_cross();
        float offset = 0.0f;
        switch (align) {
            case AlignSelf::End:
            case AlignSelf::FlexEnd: offset = room; break;
            case AlignSelf::Center: offset = room / 2.0f; break;
            // Shifts the item until its own baseline meets the line's: with the line's at 35 and
            // the item's at 20, it moves by 15.
            case AlignSelf::Baseline: offset = line.baseline - item.baseline_distance(box.reverse_cross); break;
            default: break;
        }
        // Automatic margins override the alignment: both together centre the item, one at the
        // start pushes it to the far side, one at the end leaves it at the start. An item larger
        // than the line gets no negative share.
        if (auto_cross) {
            const float share = std::max(0.0f, room);
            offset =
                item.auto_cross_start && item.auto_cross_end ? share / 2.0f : (item.auto_cross_start ? share : 0.0f);
        }
        item.offset_cross = line.offset + offset + item.margin_cross_start;
    }
}

// Lays out the children at their final sizes and places them; the content
// size is their extent.
void FlexTree::place_items(const Box& box, std::vector<Item>& items, float inner_main, float inner_cross) {
    const bool row = box.row;
    // Locations are relative to the corner of the container's border box, so the content starts
    // after its left and top border and padding.
    const glm::vec2 content_origin{box.border.x + box.padding.x, box.border.z + box.padding.z};
    const glm::vec2 inner_size = row ? glm::vec2(inner_main, inner_cross) : glm::vec2(inner_cross, inner_main);
    glm::vec2 extent{0.0f};
    for (Item& item : items) {
        // Mirrors the forward layout within the content box: an item of 50 at offset 0 in a room
        // of 200 moves to 150. The size is subtracted as well, because the offset has to name the
        // item's left or top edge again.
        if (box.reverse_main) item.offset_main = inner_main - item.offset_main - item.target_main;
        if (box.reverse_cross) item.offset_cross = inner_cross - item.offset_cross - item.target_cross;
        const glm::vec2 size =
            row ? glm::vec2(item.target_main, item.target_cross) : glm::vec2(item.target_cross, item.target_main);
        const glm::vec2 offset =
            row ? glm::vec2(item.offset_main, item.offset_cross) : glm::vec2(item.offset_cross, item.offset_main);
        // Both sides are passed as known, so the subtree is laid out at exactly the size decided
        // here. The call fills in border, padding and content size; location and size are added
        // below.
        compute(item.id, size.x, size.y, inner_size, AvailableSpace::definite(size.x), AvailableSpace::definite(size.y),
                Mode::Layout);
        Result& r = nodes_[item.id].result;
        r.location = content_origin + offset;
        r.size = size;
        // The right and bottom margins count towards the extent. It starts from zero, so items
        // reaching out to the left or top do not enlarge it.
        extent = glm::max(extent, offset + size + glm::vec2(item.margin.y, item.margin.w));
    }
    // The extent within the padding box: what a scrolling node can show.
    nodes_[box.id].result.content_size =
        extent + glm::vec2(box.padding.x + box.padding.y, box.padding.z + box.padding.w);
}

void FlexTree::layout_absolute_children(const Box& box, glm::vec2 box_size) {
    for (Id child : nodes_[box.id].children) {
        const Node& cs = nodes_[child].style;
        if (cs.display == Display::None || cs.position_type != PositionType::Absolute) continue;
        layout_absolute_child(child, box_size, box.border, box.padding);
    }
}

// An absolutely placed box inside its parent's padding box (or the viewport
// for a root), from its insets, or at the parent's content start without any.
void FlexTree::layout_absolute_child(Id child, glm::vec2 box_size, glm::vec4 border, glm::vec4 parent_padding) {
    const Node& cs = nodes_[child].style;
    // The parent's border box less its border. Insets, margins and percentages below all refer to
    // this block, not to the content box.
    const glm::vec2 block{box_size.x - border.x - border.y, box_size.y - border.z - border.w};
    const glm::vec4 margin = resolve_rect(cs.margin, block.x);
    const float left = resolve(cs.left, block.x);
    const float right = resolve(cs.right, block.x);
    const float top = resolve(cs.top, block.y);
    const float bottom = resolve(cs.bottom, block.y);
    const glm::vec4 padding = resolve_rect(cs.padding, block.x);
    const glm::vec4 own_border = resolve_rect(cs.border, block.x);
    const float pb_w = padding.x + padding.y + own_border.x + own_border.y;
    const float pb_h = padding.z + padding.w + own_border.z + own_border.w;
    const float min_w = std::max(pb_w, or_zero(resolve(cs.min_width, block.x)));
    const float min_h = std::max(pb_h, or_zero(resolve(cs.min_height, block.y)));
    const float max_w = resolve(cs.max_width, block.x);
    const float max_h = resolve(cs.max_height, block.y);

    float width = resolve(cs.width, block.x);
    float height = resolve(cs.height, block.y);
    // Opposite insets settle an open size: in a block 800 wide, a left of 10 and a right of 20
    // without margins give 770. An explicit size takes precedence over this.
    if (!defined(width) && defined(left) && defined(right)) width = block.x - left - right - margin.x - margin.y;
    if (!defined(height) && defined(top) && defined(bottom)) height = block.y - top - bottom - margin.z - margin.w;
    if (cs.aspect_ratio && *cs.aspect_ratio > 0.0f) {
        if (defined(width) && !defined(height)) height = width / *cs.aspect_ratio;
        if (defined(height) && !defined(width)) width = height * *cs.aspect_ratio;
    }
    // The limits come after insets and aspect ratio, so they bind a size from whichever source.
    width = clamp_size(width, min_w, max_w);
    height = clamp_size(height, min_h, max_h);
    // What is still open comes from the content, within the block less the margins. A side already
    // settled is passed as known and comes back unchanged.
    if (!defined(width) || !defined(height)) {
        const glm::vec2 measured = compute(
            child, width, height, block, AvailableSpace::definite(std::max(0.0f, block.x - margin.x - margin.y)),
            AvailableSpace::definite(std::max(0.0f, block.y - margin.z - margin.w)), Mode::Size);
        width = measured.x;
        height = measured.y;
    }
    // Needed even when the sizes were just measured, since only a Layout call writes the results
    // of the subtree.
    compute(child, width, height, block, AvailableSpace::definite(width), AvailableSpace::definite(height),
            Mode::Layout);

    glm::vec2 at;
    // The left inset wins when both are given. From the right, the box's own width and right
    // margin are subtracted: in a borderless block of 800, a width of 100 with a right inset of 20
    // starts at 680. Only without insets does the parent's padding count.
    if (defined(left)) at.x = border.x + left + margin.x;
    else if (defined(right)) at.x = border.x + block.x - right - width - margin.y;
    else at.x = border.x + parent_padding.x + margin.x;
    if (defined(top)) at.y = border.z + top + margin.z;
    else if (defined(bottom)) at.y = border.z + block.y - bottom - height - margin.w;
    else at.y = border.z + parent_padding.z + margin.z;
    // Stored after the Layout call, which has filled in the other parts of the result.
    Result& r = nodes_[child].result;
    r.location = at;
    r.size = {width, height};
}

}  // namespace engine
